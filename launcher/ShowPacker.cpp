/*
 * Checks the parts of a show before packing and writes them into a zip archive. The check
 * functions load the show file through the real loader, collect the media names it uses and
 * compare them with what is to be packed; whatever prevents playing is thrown as LauncherError,
 * while absent media come back as warnings. Names are compared by file name in lower case
 * throughout. writeArchive does not call the checks itself beyond existence and duplicate names,
 * so a caller runs them first.
 */
#include "launcher/ShowPacker.h"

#include "archive/ZipMaster.h"
#include "base/Error.h"
#include "base/Paths.h"
#include "base/Prompt.h"
#include "document/ImageList.h"
#include "document/SlideShow.h"
#include "launcher/Container.h"
#include "launcher/WorkFolder.h"
#include "lazyload/LazyLibraries.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

#include <algorithm>

namespace ShowPacker {

namespace {

bool alreadyCompressed(const QString &name)
{
    static const QSet<QString> types = {QStringLiteral(".jpg"),
                                        QStringLiteral(".jpeg"),
                                        QStringLiteral(".png"),
                                        QStringLiteral(".gif"),
                                        QStringLiteral(".mp3"),
                                        QStringLiteral(".ogg"),
                                        QStringLiteral(".wma"),
                                        QStringLiteral(".avi"),
                                        QStringLiteral(".zip"),
                                        QStringLiteral(".flac")};
    // Decides by the extension alone, in any case: "Photo.JPG" is looked up as ".jpg". The
    // contents are not read.
    return types.contains(Paths::asciiLower(Paths::extension(name)));
}

QString zipErrorText(zip_t *archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

// The show's media names, lower-cased for comparison, in the order first named.
void addMediaName(QStringList &names, QSet<QString> &seen, const QString &path)
{
    // Folders are dropped, so "a/Sun.jpg" and "b/SUN.JPG" count as one name and the first spelling
    // is the one reported. An empty path adds nothing.
    const QString name = Paths::namePart(path).trimmed();
    if (name.isEmpty() || seen.contains(Paths::asciiLower(name)))
        return;
    seen.insert(Paths::asciiLower(name));
    names.append(name);
}

QStringList missingMedia(const QStringList &named, const QStringList &packed)
{
    // Both sides are reduced to lower case before the lookup, but the warning shows the name as
    // the show spells it.
    QSet<QString> have;
    for (const QString &name : packed)
        have.insert(Paths::asciiLower(Paths::namePart(name)));
    QStringList warnings;
    for (const QString &name : named) {
        if (!have.contains(Paths::asciiLower(name)))
            warnings.append(QStringLiteral("the show names \"%1\", which the pack does not hold "
                                           "(it will be missing when the show plays)")
                                .arg(name));
    }
    return warnings;
}

// A work folder removed with everything in it when the scope ends.
struct ScratchFolder
{
    // The path is empty when no folder could be created; users must test it, and removing an empty
    // path does nothing.
    QString path = createWorkFolder(QStringLiteral("lumivue-pack"));
    ~ScratchFolder() { RemoveWorkFolder(path); }
};

} // namespace

QStringList checkShowFile(const QString &showFile)
{
    const QFileInfo info(showFile);
    if (info.isDir())
        throw LauncherError(QStringLiteral("\"%1\" is a folder, not a show file.").arg(showFile));
    if (!info.isFile())
        throw LauncherError(QStringLiteral("Cannot open \"%1\": no such file.").arg(showFile));

    // The loader's messages become the reason of the refusal.
    RecordingPrompt prompt;
    // The show keeps pointers to both lists, so they are declared before it and destroyed after
    // it.
    TImageList thumbnails;
    TSlideList slides;
    TSlideShow show(&slides, &thumbnails);
    // RelocateFiles is a global that outlives this call. It is saved here and put back after the
    // load, also when the loader throws a standard exception, so a check leaves the setting as it
    // found it.
    const bool relocate = RelocateFiles;
    bool loaded = false;
    QString reason;
    try {
        loaded = show.LoadFromFile(showFile);
    } catch (const std::exception &e) {
        reason = Error::textOf(e);
    }
    RelocateFiles = relocate;
    // A recorded message refuses the show even when LoadFromFile returned true. An exception's
    // text takes precedence; otherwise the last message is the reason.
    if (reason.isEmpty() && !prompt.messages.isEmpty())
        reason = prompt.messages.constLast().text;
    if (!loaded || !reason.isEmpty())
        throw LauncherError(
            QStringLiteral("\"%1\" cannot play: %2")
                .arg(showFile,
                     reason.isEmpty() ? QStringLiteral("it is not a show file") : reason));

    QStringList names;
    QSet<QString> seen;
    const auto addBackground = [&](const TBackground &background) {
        if (background.Use_Texture)
            addMediaName(names, seen, background.Texture);
    };
    // The style sheet's background is taken first, then each slide's picture, background texture
    // and sounds, which fixes the order of the warnings. Textures and sounds that are switched off
    // are not collected, so their absence causes no warning.
    addBackground(show.StyleSheet.Background);
    for (int i = 0; i < show.SlideCount(); ++i) {
        const TSlide *slide = show.Slide(i);
        addMediaName(names, seen, slide->FileName);
        addBackground(slide->Background);
        for (const TSlideSound *sound : {&slide->ForeSound, &slide->BackSound}) {
            if (sound->Play_Sound)
                addMediaName(names, seen, sound->FileName);
        }
    }
    return names;
}

QStringList checkArchive(const QString &archive)
{
    const QFileInfo info(archive);
    if (info.isDir())
        throw LauncherError(QStringLiteral("\"%1\" is a folder, not a show archive.").arg(archive));
    if (!info.isFile())
        throw LauncherError(QStringLiteral("Cannot open \"%1\": no such file.").arg(archive));
    if (!TZipMaster::isZipFile(archive))
        throw LauncherError(QStringLiteral("\"%1\" is not a zip archive.").arg(archive));

    ScratchFolder scratch;
    if (scratch.path.isEmpty())
        throw LauncherError(QStringLiteral("Cannot create a temporary folder."));
    // Declared after the scratch folder, so the archive object is destroyed before the folder is
    // removed.
    TZipMaster zip;
    try {
        zip.setZipFileName(archive);
    } catch (const EZipMaster &e) {
        throw LauncherError(e.text());
    }
    if (zip.Count() == 0)
        throw LauncherError(QStringLiteral("The slide show archive holds no files."));
    // Entry 0 must be the show file. Its stored name selects it for extraction, while
    // safeOutputName gives the name to look for on disk.
    const QString first = zip.dirEntry(0).FileName;
    const QString firstName = TZipMaster::safeOutputName(first);
    // The path ends in '/', which chopped(1) takes off: "/tmp/lumivue-pack.a1B2c3/" becomes
    // "/tmp/lumivue-pack.a1B2c3".
    zip.ExtrBaseDir = scratch.path.chopped(1);
    zip.FSpecArgs = QStringList {first};
    zip.Extract();
    if (firstName.isEmpty() || zip.ErrCode != 0)
        throw LauncherError(
            QStringLiteral("The archive's first entry \"%1\" cannot be extracted: %2")
                .arg(first,
                     zip.Message.isEmpty() ? QStringLiteral("it is not a file") : zip.Message));
    const QStringList named = checkShowFile(scratch.path + firstName);
    QStringList entries;
    // Starts at 1 because entry 0 is the show file itself and cannot stand in for a medium.
    for (int i = 1; i < zip.Count(); ++i)
        entries.append(zip.dirEntry(i).FileName);
    return missingMedia(named, entries);
}

QStringList checkShow(const QString &showFile, const QStringList &media)
{
    for (const QString &file : media) {
        const QFileInfo info(file);
        if (info.isDir())
            throw LauncherError(
                QStringLiteral("\"%1\" is a folder; give the media files in it instead.")
                    .arg(file));
        // Tested before isFile, which is false for a device or pipe too and would report it as
        // missing.
        if (Paths::isSpecialFile(file))
            throw LauncherError(QStringLiteral("\"%1\" is not a regular file").arg(file));
        if (!info.isFile())
            throw LauncherError(QStringLiteral("Cannot open \"%1\": no such file.").arg(file));
        if (!info.isReadable())
            throw LauncherError(QStringLiteral("Cannot read \"%1\".").arg(file));
    }
    return missingMedia(checkShowFile(showFile), media);
}

void checkOutput(const QString &output, const QStringList &inputs)
{
    const QFileInfo out(output);
    if (out.isDir())
        throw LauncherError(QStringLiteral("The output \"%1\" is a folder.").arg(output));
    if (!out.exists())
        return;
    // Canonical paths resolve links and "..", so the same file is recognised by whatever path it
    // is given. An output that does not exist yet has returned above, since it cannot be an input.
    const QString target = out.canonicalFilePath();
    for (const QString &input : inputs) {
        const QFileInfo in(input);
        if (in.exists() && in.canonicalFilePath() == target)
            throw LauncherError(
                QStringLiteral("The output \"%1\" is one of the inputs; it is not overwritten.")
                    .arg(output));
    }
}

void writeArchive(const QString &output, const QString &showFile, const QStringList &media)
{
    QStringList files {showFile};
    files += media;

    // Seeded with the name the show file receives in the archive, so a medium of that name is
    // refused as a duplicate. The show file's own name on disk is not entered, because it is not
    // stored.
    QSet<QString> names {Paths::asciiLower(Container::ShowEntryName)};
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &file = files.at(i);
        const QString name = Paths::namePart(file);
        if (name.isEmpty())
            throw LauncherError(QStringLiteral("\"%1\" is not a file name.").arg(file));
        if (!QFile::exists(file))
            throw LauncherError(QStringLiteral("Cannot open \"%1\": no such file.").arg(file));
        // The player finds media by name without regard to case.
        const QString key = Paths::asciiLower(name);
        if (i == 0)
            continue; // stored as Container::ShowEntryName
        if (names.contains(key))
            throw LauncherError(QStringLiteral("Two files are named \"%1\".").arg(name));
        names.insert(key);
    }

    std::string missing;
    // The zip library is loaded on demand, so this has to succeed before the first libzip call
    // below. It also comes before the old output is removed: if the library is absent, that file
    // stays.
    if (!LazyLibraries::load("zip", missing))
        throw LauncherError(QStringLiteral("Cannot create \"%1\": %2")
                                .arg(output, QString::fromStdString(missing)));
    QFile::remove(output);
    int error = 0;
    zip_t *archive
        = zip_open(QFile::encodeName(output).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_error_t z;
        zip_error_init_with_code(&z, error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&z));
        zip_error_fini(&z);
        throw LauncherError(QStringLiteral("Cannot create \"%1\": %2").arg(output, reason));
    }
    // Adding a file only registers it; libzip reads the contents in zip_close. The input files
    // must therefore stay in place until then, and a read error can still appear there.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &file = files.at(i);
        zip_source_t *source = zip_source_file(archive, QFile::encodeName(file).constData(), 0, -1);
        const QByteArray name
            = (i == 0 ? Container::ShowEntryName : Paths::namePart(file)).toUtf8();
        const zip_int64_t index
            = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_GUESS) : -1;
        // A successful zip_file_add takes over the source, but after a failure it still belongs to
        // this code and must be freed. The error text is fetched before zip_discard because the
        // archive object owns it.
        if (index < 0) {
            if (source)
                zip_source_free(source);
            const QString reason = zipErrorText(archive);
            zip_discard(archive);
            throw LauncherError(QStringLiteral("Cannot add \"%1\": %2").arg(file, reason));
        }
        zip_file_set_mtime(
            archive, static_cast<zip_uint64_t>(index), static_cast<time_t>(entryTime()), 0);
        zip_set_file_compression(archive,
                                 static_cast<zip_uint64_t>(index),
                                 alreadyCompressed(file) ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 0);
    }
    // A failed zip_close leaves the archive open, so it is discarded here; nothing half-written
    // stays at the output path.
    if (zip_close(archive) != 0) {
        const QString reason = zipErrorText(archive);
        zip_discard(archive);
        QFile::remove(output);
        throw LauncherError(QStringLiteral("Cannot write \"%1\": %2").arg(output, reason));
    }
}

qint64 entryTime()
{
    constexpr qint64 Fixed = 946728000; // 2000-01-01 12:00:00 UTC
    constexpr qint64 Earliest = 315662400; // 1980-01-02 12:00:00 UTC: a DOS time in every zone
    bool ok = false;
    const qint64 given = qEnvironmentVariable("SOURCE_DATE_EPOCH").trimmed().toLongLong(&ok);
    // An unset variable or one that is not a whole number fails the conversion and gives the fixed
    // time.
    if (!ok)
        return Fixed;
    // "0" is raised to 315662400, 1700000000 stays as it is, and 5000000000 is lowered to
    // 4102444800.
    return std::clamp<qint64>(given, Earliest, qint64(4102444800)); // up to 2100
}

QByteArray placeholderUnzipLibrary()
{
    return QByteArrayLiteral("Lumivue: the unzip library is built into the player.\n");
}

} // namespace ShowPacker
