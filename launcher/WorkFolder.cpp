#include "WorkFolder.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fonts registered by AddShowFonts: path → font id.
QHash<QString, int> &registeredFonts()
{
    static QHash<QString, int> fonts;
    return fonts;
}

QStringList fontFiles(const QString &folder)
{
    QDir dir(Paths::pathPart(folder));
    dir.setNameFilters({QStringLiteral("*.ttf")}); // matched without regard to case
    QStringList paths;
    for (const QString &name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (!name.startsWith(u'.'))
            paths.append(Paths::pathPart(folder) + name);
    }
    return paths;
}

bool writableFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    return !path.isEmpty() && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && ::access(native.constData(), W_OK | X_OK) == 0;
}

} // namespace

QString GetTempFolder()
{
    const QString tmp = qEnvironmentVariable("TMPDIR");
    return Paths::withTrailingSlash(writableFolder(tmp) ? tmp : QStringLiteral("/tmp"));
}

QString CreateWorkFolder(const QString &baseName)
{
    QString name = baseName;
    name.replace(u'/', u'_');
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("lumivue"));
    for (const QString &temp : {GetTempFolder(), QStringLiteral("/tmp/")}) {
        QByteArray pattern = QFile::encodeName(temp + name + QStringLiteral(".XXXXXX"));
        if (::mkdtemp(pattern.data())) // mode 0700
            return Paths::withTrailingSlash(QFile::decodeName(pattern));
    }
    return QString();
}

void DeleteFolderFiles(const QString &folder)
{
    const QString path = Paths::pathPart(folder);
    if (path.isEmpty())
        return;
    const QByteArray nativeFolder = QFile::encodeName(path);
    QStringList collected;
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                 | QDir::NoDotAndDotDot,
                                             QDir::Unsorted)) {
        if (name.startsWith(u'.'))
            continue;
        const QByteArray native = nativeFolder + QFile::encodeName(name);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0)
            break; // an entry that cannot be examined ends the enumeration
        if (S_ISDIR(st.st_mode))
            continue;
        if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
            ::chmod(native.constData(), st.st_mode | S_IWUSR); // clear "read-only"
        collected.append(name);
    }
    for (const QString &name : collected)
        ::unlink((nativeFolder + QFile::encodeName(name)).constData()); // never follows a link
}

void AddShowFonts(const QString &folder)
{
    for (const QString &path : fontFiles(folder)) {
        if (registeredFonts().contains(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id >= 0)
            registeredFonts().insert(path, id);
    }
}

void RemoveShowFonts(const QString &folder)
{
    const QString prefix = Paths::pathPart(folder);
    for (auto it = registeredFonts().begin(); it != registeredFonts().end();) {
        if (Paths::pathPart(it.key()) == prefix) {
            QFontDatabase::removeApplicationFont(it.value());
            it = registeredFonts().erase(it);
        } else {
            ++it;
        }
    }
}
