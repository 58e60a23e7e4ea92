/*
 * Splits Windows or Unix paths as plain text, finds the file on a case-sensitive disk that a
 * Windows name means, and tells ordinary files from special ones. The text functions share
 * nameStart() and never touch the disk. findCaseInsensitive() walks the path one component at a
 * time, starting from the known folder where that matches; this folder is the only shared state
 * and has its own mutex.
 */
#include "base/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <mutex>

#include <sys/stat.h>
#include <sys/vfs.h>

namespace Paths {

namespace {
std::mutex knownFolderMutex;
QString knownFolderOnDisk; // guarded by knownFolderMutex
} // namespace

// Returns the index just after the last separator: 8 for "C:\show\a.bmp", 2 for "C:a.bmp", 0
// without one. A path that ends in a separator gives its full length, hence an empty name.
qsizetype nameStart(const QString &path)
{
    for (qsizetype i = path.size(); i > 0; --i) {
        const QChar c = path.at(i - 1);
        if (c == u'\\' || c == u'/' || c == u':')
            return i;
    }
    return 0;
}

QString pathPart(const QString &path)
{
    return path.left(nameStart(path));
}

QString namePart(const QString &path)
{
    return path.mid(nameStart(path));
}

// Cuts at the last dot of the name alone, so a dot in a folder name does not count. "a.tar.gz"
// gives "a.tar", and extension() gives the remaining ".gz" with its dot.
QString baseNameWithoutExtension(const QString &path)
{
    const QString name = namePart(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString extension(const QString &path)
{
    const QString name = namePart(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

QString asciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + 32));
    }
    return out;
}

bool equalsIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// An empty folder becomes "/", the root, which is why findCaseInsensitive() puts "." in place of
// an empty base.
QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString findCaseInsensitive(const QString &windowsName, const QString &baseFolder)
{
    QString name = windowsName;
    // Only the drive is dropped: "C:\Show\a.bmp" becomes the absolute "/Show/a.bmp", while
    // "C:a.bmp" becomes "a.bmp", taken from the base folder.
    if (name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter())
        name = name.mid(2);
    name.replace(u'\\', u'/');
    if (name.isEmpty())
        return QString();

    QString current;
    if (name.startsWith(u'/'))
        current = QStringLiteral("/");
    else
        current = baseFolder.isEmpty() ? QStringLiteral(".") : baseFolder;

    // Under the show's folder the folder itself is taken exactly as it is on disk.
    const QString known = knownFolder();
    if (known.size() > 1 && name.startsWith(u'/')) {
        // The comparison includes the trailing slash, so "/srv/Showcase" does not match
        // "/srv/Show/". For "/SRV/show/a.bmp" the walk starts at "/srv/Show" with "a.bmp" left,
        // and the folders above are not searched.
        if (equalsIgnoringAsciiCase(name.left(known.size()), known)) {
            current = known.chopped(1);
            name = name.mid(known.size());
        } else if (equalsIgnoringAsciiCase(name, known.chopped(1))) {
            return known.chopped(1);
        }
    }

    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == u".")
            continue;
        const QString exact = Paths::withTrailingSlash(current) + part;
        // An exact name wins over one that differs in case. ".." is appended without a lookup, as
        // the listing below leaves it out.
        if (part == u".." || QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        const QDir dir(current);
        // Hidden and system entries are included so that dot files can match. Name order settles
        // which entry is taken when several differ only in case.
        const QStringList entries = dir.entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        QString match;
        for (const QString &entry : entries) {
            if (equalsIgnoringAsciiCase(entry, part)) {
                match = entry;
                break;
            }
        }
        // One missing component fails the whole lookup; no partial path is returned.
        if (match.isEmpty())
            return QString();
        current = Paths::withTrailingSlash(current) + match;
    }
    return current;
}

void setKnownFolder(const QString &folder)
{
    std::lock_guard lock(knownFolderMutex);
    // A relative or empty folder clears the setting. A stored one ends in a slash, which the
    // lookup relies on when it chops the last character.
    knownFolderOnDisk = folder.startsWith(u'/') ? withTrailingSlash(folder) : QString();
}

QString knownFolder()
{
    std::lock_guard lock(knownFolderMutex);
    return knownFolderOnDisk;
}

namespace {

// A file of a kernel file system (/proc, /sys): its contents are made as it is read.
bool onKernelFileSystem(const QByteArray &name)
{
    constexpr long ProcMagic = 0x9fa0;
    constexpr long SysMagic = 0x62656572;
    struct statfs info;
    return ::statfs(name.constData(), &info) == 0
        && (static_cast<long>(info.f_type) == ProcMagic
            || static_cast<long>(info.f_type) == SysMagic);
}

} // namespace

bool isRegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // stat() follows links, so a link to a regular file counts as one. Files in /proc also report
    // themselves as regular, hence the second test.
    return !name.isEmpty() && ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode)
        && !onKernelFileSystem(name);
}

// Not the negation of isRegularFile(): for a directory, an empty path or one that stat() cannot
// reach, both return false.
bool isSpecialFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (name.isEmpty() || ::stat(name.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return !S_ISREG(info.st_mode) || onKernelFileSystem(name);
}

} // namespace Paths
