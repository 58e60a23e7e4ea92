/*
 * Creates, marks, locks and removes the private folders that shows are unpacked into, and
 * registers the fonts found there. createWorkFolder first clears leftovers of ended runs, then
 * makes a folder and holds a lock on it through an open descriptor kept in lockedFolders. That
 * lock is what tells a live folder from a stale one: the kernel drops it when the process ends,
 * however it ends. The two tables are process-wide and have no locking of their own for threads.
 */
#include "launcher/WorkFolder.h"

#include "base/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>

#include <QRegularExpression>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
        // The name filter also lets hidden files through, so names such as ".x.ttf" are dropped
        // here.
        if (!name.startsWith(u'.'))
            paths.append(Paths::pathPart(folder) + name);
    }
    return paths;
}

// Work folders in use by this process: path with trailing '/' → descriptor holding the lock.
QHash<QString, int> &lockedFolders()
{
    static QHash<QString, int> folders;
    return folders;
}

const QByteArray MarkerText
    = QByteArrayLiteral("Lumivue work folder; removed when its run ends.\n");

// Deletes every entry of the open folder 'dirFd' that is not a folder.
void deleteFilesIn(int dirFd)
{
    // closedir closes the descriptor it was given, so the listing works on a duplicate. The
    // caller's dirFd stays open and with it the lock, which both descriptors share.
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    // Names are gathered first and deleted afterwards, so the folder does not change while readdir
    // walks through it.
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // Without following links, a link to a folder counts as a link and is deleted, while its
        // target stays untouched.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            names.append(name);
    }
    ::closedir(dir);
    for (const QByteArray &name : names)
        ::unlinkat(dirFd, name.constData(), 0);
}

void removeStaleIn(const QString &temp)
{
    // Matches the form createWorkFolder gives its names, such as "Holiday.a1B2c3". It is a first
    // sieve; the tests on the opened folder decide.
    static const QRegularExpression pattern(QStringLiteral("^.+\\.[A-Za-z0-9]{6}$"));
    const QByteArray nativeTemp = QFile::encodeName(temp);
    const int tempFd = ::open(nativeTemp.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tempFd < 0)
        return;
    const QStringList candidates
        = QDir(temp).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : candidates) {
        if (!pattern.match(name).hasMatch())
            continue;
        const QByteArray native = QFile::encodeName(name);
        // From here on the folder is handled through its descriptor, so the checks and the
        // deletion apply to the same folder even if the name is changed meanwhile. O_NOFOLLOW
        // refuses a link.
        const int fd
            = ::openat(tempFd, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        struct stat marker;
        const QByteArray markerName = QFile::encodeName(WorkFolderMarker);
        // A folder is stale when it belongs to this user, contains a regular marker file and can
        // be locked at once. LOCK_NB makes the attempt fail instead of waiting when a running
        // process holds the lock. A folder that contains subfolders loses its files, but
        // AT_REMOVEDIR then fails and it stays.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && ::fstatat(fd, markerName.constData(), &marker, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(marker.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            deleteFilesIn(fd);
            ::unlinkat(tempFd, native.constData(), AT_REMOVEDIR);
        }
        ::close(fd); // releases the lock
    }
    ::close(tempFd);
}

bool writableFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // Creating entries in a folder needs both write and search permission.
    return !path.isEmpty() && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && ::access(native.constData(), W_OK | X_OK) == 0;
}

} // namespace

QString GetTempFolder()
{
    const QString tmp = qEnvironmentVariable("TMPDIR");
    return Paths::withTrailingSlash(writableFolder(tmp) ? tmp : QStringLiteral("/tmp"));
}

QString createWorkFolder(const QString &baseName)
{
    RemoveStaleWorkFolders();
    // The name must be a single path component that is not hidden: "a/b" becomes "a_b", ".show"
    // becomes "lumivue.show" and an empty name becomes "lumivue".
    QString name = baseName;
    name.replace(u'/', u'_');
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("lumivue"));
    // /tmp is the second choice when the folder cannot be made or locked in the first.
    for (const QString &temp : {GetTempFolder(), QStringLiteral("/tmp/")}) {
        // mkdtemp replaces the six X in place, so pattern holds the real path afterwards, for
        // example "/tmp/Holiday.a1B2c3".
        QByteArray pattern = QFile::encodeName(temp + name + QStringLiteral(".XXXXXX"));
        if (!::mkdtemp(pattern.data())) // mode 0700
            continue;
        // Locked before the marker exists, so a folder with a marker is never taken for a
        // stale one while its run is alive.
        const int fd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            if (fd >= 0)
                ::close(fd);
            ::rmdir(pattern.constData());
            continue;
        }
        const QByteArray markerName = QFile::encodeName(WorkFolderMarker);
        const int marker = ::openat(
            fd, markerName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A marker that cannot be created does not stop the run; the folder is still usable, but
        // removeStaleIn would pass over it.
        if (marker >= 0) {
            [[maybe_unused]] const ssize_t written
                = ::write(marker, MarkerText.constData(), std::size_t(MarkerText.size()));
            ::close(marker);
        }
        const QString folder = Paths::withTrailingSlash(QFile::decodeName(pattern));
        // The descriptor stays open on purpose, since closing it would release the lock. O_CLOEXEC
        // keeps started programs from inheriting it and holding the lock longer than this process.
        lockedFolders().insert(folder, fd);
        return folder;
    }
    return QString();
}

void RemoveWorkFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
    // rmdir removes only an empty folder, so the files go first; a subfolder makes it fail and the
    // folder remains. The lock is released last, after the deletion.
    DeleteFolderFiles(folder);
    QDir().rmdir(folder);
    const QString key = Paths::withTrailingSlash(folder);
    if (const auto it = lockedFolders().find(key); it != lockedFolders().end()) {
        ::close(it.value());
        lockedFolders().erase(it);
    }
}

void RemoveStaleWorkFolders()
{
    removeStaleIn(GetTempFolder());
}

void DeleteFolderFiles(const QString &folder)
{
    const QString path = Paths::pathPart(folder);
    if (path.isEmpty())
        return;
    const QByteArray nativeFolder = QFile::encodeName(path);
    QStringList collected;
    const QDir dir(path);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Unsorted)) {
        const QByteArray native = nativeFolder + QFile::encodeName(name);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0)
            break; // an entry that cannot be examined ends the enumeration
        if (S_ISDIR(st.st_mode))
            continue;
        // Only regular files are changed; chmod on a link would act on its target.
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
        // A path already registered is skipped, so repeated calls do not load a font twice and
        // each id is released once.
        if (registeredFonts().contains(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        // Qt returns -1 for a font it cannot load; such a file is ignored.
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
            // erase returns the next entry, so the iterator advances by itself only in the other
            // branch.
            it = registeredFonts().erase(it);
        } else {
            ++it;
        }
    }
}
