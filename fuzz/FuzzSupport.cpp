/*
 * Gives the fuzz targets a process-wide Qt application and a scratch folder. initialize() sets up
 * the application, the silent prompt and the scratch folder once; each input then starts from
 * freshFolder(), which empties what the input before it left. entriesIn() and onlyRegularFiles()
 * report what the code under test wrote, and neither follows links found inside the folder. fail()
 * ends the process on a broken expectation.
 */
#include "fuzz/FuzzSupport.h"

#include "base/Prompt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace FuzzSupport {

namespace {

// Answers every message box at once without printing it: the inputs are meant to be refused.
class SilentPrompt : public Prompt
{
protected:
    Answer ask(const QString &, const QString &, Icon, Buttons) override { return AnswerOk; }
};

QString &scratchPath()
{
    static QString path;
    return path;
}

void removeScratch()
{
    // Runs on a normal exit only: fail() aborts, which skips atexit handlers, so after a finding
    // the scratch folder stays.
    if (!scratchPath().isEmpty())
        removeTree(scratchPath());
}

void collect(const QString &root, const QString &prefix, QStringList &out)
{
    const QDir dir(root + u'/' + prefix);
    for (const QFileInfo &info : dir.entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString relative
            = prefix.isEmpty() ? info.fileName() : prefix + u'/' + info.fileName();
        out.append(relative);
        // isDir() looks through a link, so links are tested for as well; one is listed but not
        // entered, and a link to a parent folder cannot cause an endless walk.
        if (info.isDir() && !info.isSymLink())
            collect(root, relative, out);
    }
}

} // namespace

void initialize(int *argc, char ***argv)
{
    // Both variables must be set before the QApplication is made, which picks its platform then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    static QApplication app(*argc, *argv);
    static SilentPrompt prompt;
    Prompt::install(&prompt);
    scratch();
}

QString scratch()
{
    if (scratchPath().isEmpty()) {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/lumivue-fuzz.XXXXXX";
        // mkdtemp() writes the chosen name over the X's in 'pattern', which is why the path is
        // taken from it afterwards.
        if (!::mkdtemp(pattern.data()))
            fail("cannot create the scratch folder");
        scratchPath() = QFile::decodeName(pattern);
        // Registered after the static path was first used, so at exit the handler runs before that
        // string is destroyed.
        std::atexit(removeScratch);
    }
    return scratchPath();
}

QString freshFolder(const QString &name)
{
    const QString path = scratch() + u'/' + name;
    removeTree(path);
    if (!QDir().mkpath(path))
        fail("cannot create a folder", {path});
    return path;
}

void removeTree(const QString &folder)
{
    const QFileInfo info(folder);
    // The link test comes first because exists() looks at a link's target and is false for a
    // dangling one, which would then be left behind.
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        QFile::remove(folder);
        return;
    }
    if (!info.exists())
        return;
    // A folder the code under test left without write access is still removed.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        removeTree(folder + u'/' + name);
    QDir().rmdir(folder);
}

void writeFile(const QString &path, const std::uint8_t *data, std::size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        fail("cannot write the input file", {path});
}

QStringList entriesIn(const QString &folder)
{
    QStringList out;
    collect(folder, QString(), out);
    return out;
}

bool onlyRegularFiles(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st;
        // lstat() looks at the link itself, so a link to a regular file still gives false. An
        // empty folder gives true.
        if (::lstat(QFile::encodeName(folder + u'/' + name).constData(), &st) != 0
            || !S_ISREG(st.st_mode))
            return false;
    }
    return true;
}

void fail(const char *what, const QStringList &details)
{
    std::fprintf(stderr, "FUZZ FINDING: %s\n", what);
    for (const QString &line : details)
        std::fprintf(stderr, "  %s\n", line.toLocal8Bit().constData());
    std::abort();
}

} // namespace FuzzSupport
