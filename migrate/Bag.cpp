/*
 * Writes the tag files of a BagIt bag around a payload that already lies under data/, and checks
 * such a bag. write hashes the payload first, then writes the tag files and last hashes those from
 * disk for the tag manifest, so the bag must not change while it runs. verify collects problems
 * instead of stopping at the first, except when the folder or bagit.txt cannot be opened. Both
 * share filesUnder, sha256Of and the path encoding, so a change to one of these affects writing
 * and checking alike.
 */
#include "migrate/Bag.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace Bag {

namespace {

const QString Declaration
    = QStringLiteral("BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n");

// The files under 'folder', as paths relative to 'base' with '/', sorted.
QStringList filesUnder(const QString &base, const QString &folder)
{
    QStringList files;
    // Dot files are payload too; without QDir::Hidden they would be in neither the manifest nor
    // the Payload-Oxum.
    QDirIterator it(folder,
                    QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(base).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// QSaveFile puts the text in place only at commit, which also reports a failed write; after a
// failure an older file is still as it was.
bool writeText(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

// An empty file list also gives an empty manifest, so callers test 'error', not the result.
QString manifestOf(const QString &bag, const QStringList &files, QString &error)
{
    QString manifest;
    for (const QString &file : files) {
        const QString sum = sha256Of(QDir(bag).filePath(file));
        if (sum.isEmpty()) {
            error = QStringLiteral("cannot read %1").arg(QDir(bag).filePath(file));
            return QString();
        }
        manifest += sum + QStringLiteral("  ") + encodePath(file) + u'\n';
    }
    return manifest;
}

// The manifest's lines as path -> checksum; 'problems' gets the lines that are not "SUM  PATH".
QHash<QString, QString> readManifest(const QString &path, QStringList &problems)
{
    QHash<QString, QString> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problems.append(QStringLiteral("%1: missing").arg(QFileInfo(path).fileName()));
        return entries;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // A SHA-256 sum has 64 hex digits, so the first space of a good line is at index 64.
        const qsizetype space = line.indexOf(u' ');
        if (space != 64) {
            problems.append(QStringLiteral("%1: a line that is no checksum and path: %2")
                                .arg(QFileInfo(path).fileName(), line));
            continue;
        }
        // The sum is lowered because sha256Of returns lower case and the comparison is exact.
        // trimmed() takes off the separating blanks and a carriage return at the line's end. A
        // path listed twice keeps the later sum.
        entries.insert(decodePath(line.mid(space).trimmed()), line.left(space).toLower());
    }
    return entries;
}

// Checks both ways: an entry must match a file, and a file of 'expectedFiles' must have an entry.
// When the manifest is missing the map is empty, so the expected files are reported as well.
void checkManifest(const QString &bag,
                   const QString &name,
                   const QStringList &expectedFiles,
                   QStringList &problems)
{
    const QHash<QString, QString> entries = readManifest(QDir(bag).filePath(name), problems);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Tested before the path is used, so such an entry is reported without hashing what it
        // points to.
        if (it.key().contains(QStringLiteral("..")) || QDir::isAbsolutePath(it.key())) {
            problems.append(QStringLiteral("%1: a path outside the bag: %2").arg(name, it.key()));
            continue;
        }
        const QString file = QDir(bag).filePath(it.key());
        if (!QFileInfo(file).isFile()) {
            problems.append(QStringLiteral("%1: missing file %2").arg(name, it.key()));
            continue;
        }
        // An unreadable file has an empty sum and so counts as differing.
        if (sha256Of(file) != it.value())
            problems.append(QStringLiteral("%1: checksum differs: %2").arg(name, it.key()));
    }
    for (const QString &file : expectedFiles)
        if (!entries.contains(file))
            problems.append(QStringLiteral("%1: not in the manifest: %2").arg(name, file));
}

} // namespace

QString sha256Of(const QString &path)
{
    QFile file(path);
    // An empty file still has a 64-digit sum, so an empty result means a failed read.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString encodePath(const QString &path)
{
    QString out = path;
    // '%' goes first: done last, it would turn the %0A made from a line feed into %250A.
    out.replace(u'%', QStringLiteral("%25"));
    out.replace(u'\n', QStringLiteral("%0A"));
    out.replace(u'\r', QStringLiteral("%0D"));
    return out;
}

QString decodePath(const QString &path)
{
    QString out = path;
    out.replace(QStringLiteral("%0A"), QStringLiteral("\n"), Qt::CaseInsensitive);
    out.replace(QStringLiteral("%0D"), QStringLiteral("\r"), Qt::CaseInsensitive);
    // '%25' goes last: a file really named "a%0A" is stored as "a%250A", and decoding '%25' first
    // would leave "%0A" to become a line feed.
    out.replace(QStringLiteral("%25"), QStringLiteral("%"));
    return out;
}

QString write(const QString &bag, const QList<std::pair<QString, QString>> &info)
{
    const QString data = QDir(bag).filePath(QStringLiteral("data"));
    const QStringList payload = filesUnder(bag, data);
    qint64 bytes = 0;
    for (const QString &file : payload)
        bytes += QFileInfo(QDir(bag).filePath(file)).size();
    QString error;
    const QString manifest = manifestOf(bag, payload, error);
    if (!error.isEmpty())
        return error;

    QString bagInfo;
    for (const auto &[label, value] : info) {
        QString v = value;
        v.replace(u'\n', QStringLiteral("\n  ")); // a value continues on indented lines
        bagInfo += label + QStringLiteral(": ") + v + u'\n';
    }
    bagInfo += QStringLiteral("Bagging-Date: %1\n")
                   .arg(QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
    // Total bytes and number of files: two files of 100 and 50 bytes give "150.2".
    bagInfo += QStringLiteral("Payload-Oxum: %1.%2\n").arg(bytes).arg(payload.size());

    const QList<std::pair<QString, QString>> tags = {
        {QStringLiteral("bagit.txt"), Declaration},
        {QStringLiteral("bag-info.txt"), bagInfo},
        {QStringLiteral("manifest-sha256.txt"), manifest},
    };
    QStringList tagFiles;
    for (const auto &[name, text] : tags) {
        if (!writeText(QDir(bag).filePath(name), text))
            return QStringLiteral("cannot write %1").arg(QDir(bag).filePath(name));
        tagFiles.append(name);
    }
    // Read back from disk, so the three tag files must be written by now.
    const QString tagManifest = manifestOf(bag, tagFiles, error);
    if (!error.isEmpty())
        return error;
    if (!writeText(QDir(bag).filePath(QStringLiteral("tagmanifest-sha256.txt")), tagManifest))
        return QStringLiteral("cannot write the tag manifest of %1").arg(bag);
    return QString();
}

QStringList verify(const QString &bag)
{
    QStringList problems;
    if (!QFileInfo(bag).isDir())
        return {QStringLiteral("%1 is not a folder").arg(bag)};
    QFile declaration(QDir(bag).filePath(QStringLiteral("bagit.txt")));
    if (!declaration.open(QIODevice::ReadOnly))
        return {QStringLiteral("bagit.txt: missing: %1 is not a bag").arg(bag)};
    if (!QString::fromUtf8(declaration.readAll()).startsWith(QStringLiteral("BagIt-Version: ")))
        problems.append(QStringLiteral("bagit.txt: no BagIt-Version"));

    const QStringList payload = filesUnder(bag, QDir(bag).filePath(QStringLiteral("data")));
    checkManifest(bag, QStringLiteral("manifest-sha256.txt"), payload, problems);

    QFile info(QDir(bag).filePath(QStringLiteral("bag-info.txt")));
    // Neither an absent bag-info.txt nor an absent Payload-Oxum line is reported; 13 is the length
    // of "Payload-Oxum:".
    if (info.open(QIODevice::ReadOnly)) {
        qint64 bytes = 0;
        for (const QString &file : payload)
            bytes += QFileInfo(QDir(bag).filePath(file)).size();
        const QString expected = QStringLiteral("%1.%2").arg(bytes).arg(payload.size());
        for (const QString &line : QString::fromUtf8(info.readAll()).split(u'\n'))
            if (line.startsWith(QStringLiteral("Payload-Oxum:"))
                && line.mid(13).trimmed() != expected)
                problems.append(QStringLiteral("bag-info.txt: Payload-Oxum %1, the payload is %2")
                                    .arg(line.mid(13).trimmed(), expected));
    }
    QStringList tagFiles;
    // Tag manifests are left out because they do not list themselves.
    for (const QString &name : QDir(bag).entryList(QDir::Files | QDir::Hidden))
        if (name != u"tagmanifest-sha256.txt" && !name.startsWith(QStringLiteral("tagmanifest-")))
            tagFiles.append(name);
    if (QFile::exists(QDir(bag).filePath(QStringLiteral("tagmanifest-sha256.txt"))))
        checkManifest(bag, QStringLiteral("tagmanifest-sha256.txt"), tagFiles, problems);
    return problems;
}

} // namespace Bag
