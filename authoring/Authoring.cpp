/*
 * Turns slide shows into editable folders and back. extract() loads a show, puts its media, its
 * thumbnails and a JSON document into a folder; build() reads such a document, resolves its media
 * paths and writes a show file, a show archive or a free-standing program; newShow() composes a
 * show from pictures and writes it in one of those forms or as a document. build() and newShow()
 * meet in writeDocument(), which expects a show whose media paths resolveMedia() has already made
 * absolute. Failures surface as AuthoringError, while lesser problems collect in a list of
 * warnings handed back to the caller. Output goes to a temporary name first and is renamed when
 * complete, except that extracting into an existing folder fills that folder in place.
 */
#include "authoring/Authoring.h"

#include "archive/ZipMaster.h"
#include "authoring/AuthoringError.h"
#include "authoring/ShowJson.h"
#include "base/Cp1252.h"
#include "base/Paths.h"
#include "base/Prompt.h"
#include "document/ImageList.h"
#include "document/ShowWriter.h"
#include "document/SlideShow.h"
#include "launcher/Container.h"
#include "launcher/ProgramImage.h"
#include "launcher/ShowPacker.h"
#include "launcher/ShowSource.h"
#include "render/LoadPictureUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Authoring {

namespace {

const QString ShowEntryName = QStringLiteral("LMVUFSS.BLD");
const QString DocumentName = QStringLiteral("show.json");
// extract() writes this folder beside the document and build() looks for it there, so both sides
// depend on the same name.
const QString ThumbnailFolder = QStringLiteral("thumbnails");
constexpr int ThumbnailSide = 60;

// The number is padded to at least three digits: 7 gives "007.png" and 1000 gives "1000.png".
// extract() names images by their position in the image list, and writeDocument() rebuilds the
// same name from a slide's thumbnail index, so the format must stay the same on both sides.
QString thumbnailName(int index)
{
    return QStringLiteral("%1.png").arg(index, 3, 10, QLatin1Char('0'));
}

enum class OutputKind { ShowFile, Archive, FreeStanding, Json };

// Chooses the format from the last path component alone, so a dot in a folder name does not count:
// "/a.b/show" has no extension and becomes a free-standing show. Letter case is ignored. Json can
// be returned just when 'jsonAllowed' is true; otherwise ".json" is refused like any unknown
// extension.
OutputKind outputKind(const QString &output, bool jsonAllowed)
{
    const QString name = QFileInfo(output).fileName();
    const QString extension
        = name.contains(u'.') ? Paths::asciiLower(Paths::extension(name)) : QString();
    if (extension == u".sho")
        return OutputKind::ShowFile;
    if (extension == u".zip")
        return OutputKind::Archive;
    if (extension.isEmpty() || extension == u".exe")
        return OutputKind::FreeStanding;
    if (jsonAllowed && extension == u".json")
        return OutputKind::Json;
    throw AuthoringError(
        QStringLiteral("cannot tell what to write from the name \"%1\": use .sho (show file), "
                       ".zip (show archive), .exe or no extension (free-standing show)%2")
            .arg(output, jsonAllowed ? QStringLiteral(" or .json (the document)") : QString()));
}

QString canonical(const QString &path)
{
    // canonicalFilePath() returns an empty string for a path that does not exist, which is normal
    // for an output not written yet; the absolute path then stands in, without links resolved.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

// An output written under a temporary name in its own folder and renamed over the real name
// only when everything has been written, so a failure leaves nothing (and no half file) behind.
class PendingOutput
{
public:
    // The folder checks come before the temporary file is created, so a refused output leaves
    // nothing to remove. The temporary file lies in the output's own folder because rename(2)
    // cannot move a file across file systems.
    explicit PendingOutput(const QString &output)
        : m_output(QFileInfo(output).absoluteFilePath())
    {
        const QFileInfo info(m_output);
        if (info.isDir())
            throw AuthoringError(QStringLiteral("\"%1\" is a folder").arg(output));
        if (!QFileInfo(info.absolutePath()).isDir())
            throw AuthoringError(QStringLiteral("no folder \"%1\" to write \"%2\" into")
                                     .arg(QDir::toNativeSeparators(info.absolutePath()), output));
        QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                            + QStringLiteral(".XXXXXX.part"));
        // 'temp' is destroyed at the end of this constructor and would take the file with it; from
        // here on the destructor of PendingOutput is responsible for removing it.
        temp.setAutoRemove(false);
        if (!temp.open())
            throw AuthoringError(QStringLiteral("cannot write into \"%1\": %2")
                                     .arg(info.absolutePath(), temp.errorString()));
        m_temp = temp.fileName();
    }
    ~PendingOutput()
    {
        // Runs during unwinding too, so an exception thrown between construction and commit()
        // removes the partial output while an older file at the real name stays untouched.
        if (!m_done)
            QFile::remove(m_temp);
    }
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    QString temp() const { return m_temp; }

    // Replaces the whole content of the temporary file. The flush pushes Qt's buffer out so that a
    // full disk is reported here and not lost when the file closes. Errors name the real output,
    // since the temporary name would mean nothing to the user.
    void write(const QByteArray &bytes) const
    {
        QFile file(m_temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size() || !file.flush())
            throw AuthoringError(
                QStringLiteral("cannot write \"%1\": %2").arg(m_output, file.errorString()));
    }

    // rename(2) replaces an existing output in one step. When it fails, m_done stays false and the
    // destructor still removes the temporary file.
    void commit()
    {
        if (std::rename(QFile::encodeName(m_temp).constData(),
                        QFile::encodeName(m_output).constData())
            != 0)
            throw AuthoringError(QStringLiteral("cannot write \"%1\": %2")
                                     .arg(m_output, QString::fromLocal8Bit(std::strerror(errno))));
        m_done = true;
    }

private:
    QString m_output;
    QString m_temp;
    bool m_done = false;
};

// Refuses an output that is one of the inputs, as pack does.
void checkOutput(const QString &output, const QStringList &inputs)
{
    // The check itself is shared with the launcher's packer; its exception is translated so that
    // callers here deal with a single error type.
    try {
        ShowPacker::checkOutput(output, inputs);
    } catch (const LauncherError &e) {
        throw AuthoringError(e.text());
    }
}

// --- thumbnails ---

QImage framed(const QImage &picture)
{
    // An opaque black canvas, so transparent parts of a picture show black. The picture is scaled
    // to fit and centred: 400 x 300 becomes 60 x 45 and is drawn at (0, 7), the odd pixel going
    // below. A null picture leaves the plain black square.
    QImage out(ThumbnailSide, ThumbnailSide, QImage::Format_RGB32);
    out.fill(Qt::black);
    if (picture.isNull())
        return out;
    const QImage scaled = picture.scaled(
        ThumbnailSide, ThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&out);
    painter.drawImage(
        (ThumbnailSide - scaled.width()) / 2, (ThumbnailSide - scaled.height()) / 2, scaled);
    return out;
}

// The rotation's numeric value is taken as a count of quarter turns, so 2 turns the image by 180
// degrees. Values beyond r270 leave the image as it is.
QImage turned(const QImage &image, TRotation rotation)
{
    if (rotation == r0 || rotation > r270)
        return image;
    return image.transformed(QTransform().rotate(90.0 * int(rotation)));
}

// A slide's thumbnail made from its picture: the picture turned as the slide turns it and
// fitted into 60 x 60 on black. Black alone when the picture cannot be loaded.
QImage thumbnailOf(const TSlide &slide, QStringList &warnings)
{
    // No warning is added for an empty name or a missing file, in contrast to a file that exists
    // but cannot be decoded.
    if (slide.FileName.isEmpty() || !QFileInfo(slide.FileName).isFile())
        return framed(QImage());
    TPicture picture;
    QString message;
    const TLoadStatus status
        = LoadPicture(slide.FileName, picture, message, QSize(ThumbnailSide, ThumbnailSide));
    if (status != lsLoaded || !picture.hasGraphic()) {
        warnings.append(QStringLiteral("cannot read the picture \"%1\" for its thumbnail%2")
                            .arg(slide.FileName,
                                 message.isEmpty() ? QString() : QStringLiteral(": ") + message));
        return framed(QImage());
    }
    return framed(turned(picture.Image, slide.Rotation));
}

// --- media ---

struct MediaReference
{
    QString field;
    // Points into the show itself: writing through it changes the show. The pointer is good as
    // long as the slide it belongs to exists.
    QString *path;
    // Whether the show uses the file, taken from the matching Use_Texture or Play_Sound flag at
    // the time the list is built; a slide's picture counts as used in any case.
    bool required;
};

// Lists the style sheet's texture first, then for each slide its picture, texture, foreground
// sound and background sound. Empty paths are listed too, so callers skip them. The order decides
// the order of the packed files and, when two names clash, which file is kept and which is
// reported.
std::vector<MediaReference> mediaReferences(TSlideShow &show)
{
    std::vector<MediaReference> refs;
    TBackground &sheet = show.StyleSheet.Background;
    refs.push_back(
        {QStringLiteral("StyleSheet.Background.Texture"), &sheet.Texture, sheet.Use_Texture});
    for (int i = 0; i < show.SlideCount(); ++i) {
        TSlide &s = *show.Slide(i);
        const QString at = QStringLiteral("Slides[%1].").arg(i);
        refs.push_back({at + QStringLiteral("FileName"), &s.FileName, true});
        refs.push_back({at + QStringLiteral("Background.Texture"),
                        &s.Background.Texture,
                        s.Background.Use_Texture});
        refs.push_back({at + QStringLiteral("ForeSound.FileName"),
                        &s.ForeSound.FileName,
                        s.ForeSound.Play_Sound});
        refs.push_back({at + QStringLiteral("BackSound.FileName"),
                        &s.BackSound.FileName,
                        s.BackSound.Play_Sound});
    }
    return refs;
}

// Finds every file the show names (relative names under 'base', without regard to case),
// replaces each path by the file's absolute path and returns the files once each, in the order
// the show names them. A missing file that the show uses is an error, one it does not use a
// warning. The player finds the files by name, so two different files may not share one.
QStringList
resolveMedia(TSlideShow &show, const QString &base, const QString &source, QStringList &warnings)
{
    QStringList files;
    QHash<QString, QString> byName; // lower-case name -> canonical path
    for (const MediaReference &ref : mediaReferences(show)) {
        // An empty name means no file is set, which is valid even for a required reference: a
        // slide may have no picture.
        if (Paths::namePart(*ref.path).isEmpty())
            continue;
        const QString found = Paths::findCaseInsensitive(*ref.path, base);
        if (found.isEmpty() || !QFileInfo(found).isFile()) {
            const QString text
                = QStringLiteral("%1: %2: no such file: %3").arg(source, ref.field, *ref.path);
            if (ref.required)
                throw AuthoringError(text);
            // The path is left as the document gave it, so the name survives into the output
            // although no file is packed for it.
            warnings.append(text + QStringLiteral(" (not used by the show; kept as a name)"));
            continue;
        }
        *ref.path = QFileInfo(found).absoluteFilePath();
        const QString key = Paths::asciiLower(Paths::namePart(found));
        const QString path = canonical(found);
        // A new name is recorded and its file listed. The same name with the same canonical path
        // is a repeated use and adds nothing. The same name with another path is a clash:
        // "/a/Beach.jpg" and "/b/beach.jpg" both have the key "beach.jpg" and are refused.
        const auto it = byName.constFind(key);
        if (it == byName.constEnd()) {
            byName.insert(key, path);
            files.append(*ref.path);
        } else if (*it != path) {
            throw AuthoringError(QStringLiteral("%1: %2: \"%3\" and \"%4\" have the same name; the "
                                                "show finds its files by name, so rename one")
                                     .arg(source, ref.field, *it, path));
        }
    }
    return files;
}

// Show files hold Windows-1252 text: the texts that lose characters on the way are named.
void checkTexts(const TSlideShow &show, const QString &source, QStringList &warnings)
{
    // Converts the text to Windows-1252 and back; any difference means that something was lost.
    // The text itself is not altered and the write goes on, so this yields a warning and no error.
    auto check = [&](const QString &text, const QString &field) {
        if (cp1252ToUnicode(unicodeToCp1252(text)) != text)
            warnings.append(QStringLiteral("%1: %2: characters a show file cannot hold are written "
                                           "as '?'")
                                .arg(source, field));
    };
    auto caption = [&](const TCaption &c, const QString &at) {
        for (qsizetype i = 0; i < c.Lines.size(); ++i)
            check(c.Lines.at(i), at + QStringLiteral(".Lines[%1]").arg(i));
        check(c.Font.Name, at + QStringLiteral(".Font.Name"));
    };
    caption(show.StyleSheet.Caption, QStringLiteral("StyleSheet.Caption"));
    for (std::size_t i = 0; i < show.StyleSheet.FixedCaptions.size(); ++i)
        caption(show.StyleSheet.FixedCaptions[i],
                QStringLiteral("StyleSheet.FixedCaptions[%1]").arg(i));
    for (int i = 0; i < show.SlideCount(); ++i) {
        const TSlide &s = *show.Slide(i);
        const QString at = QStringLiteral("Slides[%1]").arg(i);
        caption(s.Caption, at + QStringLiteral(".Caption"));
        // Just the name part of a media path is tested, so a folder with characters outside
        // Windows-1252 raises no warning.
        check(Paths::namePart(s.FileName), at + QStringLiteral(".FileName"));
        check(Paths::namePart(s.Background.Texture), at + QStringLiteral(".Background.Texture"));
        check(Paths::namePart(s.ForeSound.FileName), at + QStringLiteral(".ForeSound.FileName"));
        check(Paths::namePart(s.BackSound.FileName), at + QStringLiteral(".BackSound.FileName"));
    }
}

// Writes a resolved document to 'output'.
QStringList writeDocument(ShowJson::Document &document,
                          const QString &source,
                          const QStringList &media,
                          const QString &thumbnailFolder,
                          const QString &output,
                          const QString &player,
                          const QStringList &inputs,
                          QStringList warnings)
{
    // The document form is not allowed here, so below this point anything that is not a show file
    // is an archive or a free-standing program.
    const OutputKind kind = outputKind(output, false);
    const QString target = canonical(output);
    QStringList allInputs = inputs + media;
    // The player is read for a free-standing show alone; listing it as an input keeps the output
    // from replacing the program it is made from.
    if (kind == OutputKind::FreeStanding)
        allInputs.append(player);
    checkOutput(output, allInputs);

    TSlideShow &show = *document.show;
    checkTexts(show, source, warnings);
    std::vector<QImage> thumbnails(std::size_t(show.SlideCount()));
    for (int i = 0; i < show.SlideCount(); ++i) {
        // Three cases follow. No value, also used when the list is shorter than the show, means a
        // thumbnail is made if the slide names a picture. A negative value means no thumbnail, and
        // the slide's image stays null. Zero or more names a file in the thumbnail folder, with
        // the picture as the fallback when that file is missing.
        const std::optional<int> index = std::size_t(i) < document.thumbnailIndex.size()
            ? document.thumbnailIndex[std::size_t(i)]
            : std::nullopt;
        const TSlide &slide = *show.Slide(i);
        if (index && *index < 0)
            continue;
        const QString given = index && !thumbnailFolder.isEmpty()
            ? QDir(thumbnailFolder).filePath(thumbnailName(*index))
            : QString();
        if (!given.isEmpty() && QFileInfo(given).isFile()) {
            QImage image(given);
            // A missing thumbnail file is replaced by one made from the picture, but one that
            // exists and cannot be read is an error, so a damaged hand-made thumbnail is not
            // swapped unnoticed.
            if (image.isNull())
                throw AuthoringError(QStringLiteral("cannot read the thumbnail \"%1\"").arg(given));
            // An image of the right size keeps its pixels and just changes format; any other size
            // is fitted onto black. The slide's rotation is not applied, since a given thumbnail
            // is taken as finished.
            thumbnails[std::size_t(i)] = image.size() == QSize(ThumbnailSide, ThumbnailSide)
                ? image.convertToFormat(QImage::Format_RGB32)
                : framed(image);
        } else if (index || !slide.FileName.isEmpty()) {
            // Also reached with an index but no picture, in which case the thumbnail is a black
            // square.
            thumbnails[std::size_t(i)] = thumbnailOf(slide, warnings);
        }
    }
    const QByteArray bytes = ShowWriter::write(ShowWriter::describe(show, thumbnails, true));

    PendingOutput out(output);
    try {
        if (kind == OutputKind::ShowFile) {
            out.write(bytes);
            const QString folder = QFileInfo(target).absolutePath();
            // A show file does not contain its media, so each file lying in another folder is
            // named for the user to copy. The other two kinds pack the media and need no such
            // warning.
            for (const QString &file : media)
                if (QFileInfo(canonical(file)).absolutePath() != folder)
                    warnings.append(QStringLiteral("the show file finds its files beside it: copy "
                                                   "\"%1\" into \"%2\"")
                                        .arg(file, folder));
        } else {
            // Holds the intermediate files and is deleted with its content at the end of this
            // branch, so everything taken from it must have reached out.temp() by then.
            QTemporaryDir work;
            if (!work.isValid())
                throw AuthoringError(QStringLiteral("cannot create a temporary folder"));
            const QString showFile = work.filePath(ShowEntryName);
            QSaveFile file(showFile);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
                || !file.commit())
                throw AuthoringError(QStringLiteral("cannot write a temporary file"));
            // An archive is written straight to the output's temporary file. A free-standing show
            // needs one more step: the archive is built in the work folder and then joined to the
            // player program.
            if (kind == OutputKind::Archive) {
                ShowPacker::writeArchive(out.temp(), showFile, media);
            } else {
                const QString archive = work.filePath(Container::ArchiveName);
                ShowPacker::writeArchive(archive, showFile, media);
                QString warning;
                const QString program = ProgramImage::showProgram(
                    ProgramImage::Runtime::Portable, false, player, work.path() + u'/', &warning);
                if (!warning.isEmpty())
                    warnings.append(warning);
                Container::write(
                    out.temp(), program, ShowPacker::placeholderUnzipLibrary(), archive);
            }
        }
    } catch (const LauncherError &e) {
        // Leaving this way destroys 'out' without a commit, which removes its temporary file.
        throw AuthoringError(e.text());
    }
    out.commit();
    return warnings;
}

// --- extraction ---

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place on commit(); if the function
    // throws before that, the old file at 'path' remains.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AuthoringError(
            QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString()));
}

// Copies 'source' into 'folder' as 'name': written under a temporary name and renamed, so a
// link planted at the name is replaced, never followed.
void copyInto(const QString &source, const QString &folder, const QString &name)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw AuthoringError(
            QStringLiteral("cannot read \"%1\": %2").arg(source, in.errorString()));
    QSaveFile out(QDir(folder).filePath(name));
    // With the fallback on, QSaveFile would open the target itself when it cannot create a
    // temporary file, and would then write through a link at that name.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        throw AuthoringError(
            QStringLiteral("cannot write \"%1\": %2").arg(out.fileName(), out.errorString()));
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            throw AuthoringError(
                QStringLiteral("cannot read \"%1\": %2").arg(source, in.errorString()));
        if (n == 0)
            break;
        // A short write counts as a failure. Throwing here leaves 'out' uncommitted, so its
        // destructor discards the partial copy.
        if (out.write(buffer, n) != n)
            throw AuthoringError(
                QStringLiteral("cannot write \"%1\": %2").arg(out.fileName(), out.errorString()));
    }
    if (!out.commit())
        throw AuthoringError(
            QStringLiteral("cannot write \"%1\": %2").arg(out.fileName(), out.errorString()));
}

// A name that is free in 'taken' (lower case), "name (2).ext" and so on when it is not.
QString freeName(const QString &name, const QSet<QString> &taken)
{
    // The number goes before the extension: with "beach.jpg" taken, "Beach.jpg" becomes "Beach
    // (2).jpg", then "Beach (3).jpg" if that is taken as well. The caller must add the result to
    // 'taken' in lower case, or the next call may return it again.
    if (!taken.contains(Paths::asciiLower(name)))
        return name;
    const QString extension = Paths::extension(name);
    const QString stem = name.left(name.size() - extension.size());
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
        if (!taken.contains(Paths::asciiLower(candidate)))
            return candidate;
    }
}

} // namespace

namespace {
QStringList extractFrom(ShowSource &source,
                        const QString &showFile,
                        const RecordingPrompt &prompt,
                        const QString &file,
                        const QString &folder);
} // namespace

QStringList extract(const QString &file, const QString &folder, bool force)
{
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir())
        throw AuthoringError(QStringLiteral("\"%1\" exists and is not a folder").arg(folder));
    // Hidden and system entries count, so a folder holding nothing but a dot file is not empty. A
    // folder that does not exist passes both checks and is created by extractFrom().
    if (folderInfo.isDir() && !force
        && !QDir(folder)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty())
        throw AuthoringError(
            QStringLiteral("\"%1\" is not empty (add --force to write into it)").arg(folder));
    if (!QFileInfo::exists(file))
        throw AuthoringError(QStringLiteral("no such file: %1").arg(file));
    if (const QString notAShow = ShowSource::notAShowMessage(file); !notAShow.isEmpty())
        throw AuthoringError(notAShow);

    // Messages of the show loader become the error text.
    RecordingPrompt prompt;
    ShowSource source;
    QString showFile;
    try {
        showFile = source.open(file);
    } catch (const Error &e) { // LauncherError or EZipMaster
        throw AuthoringError(Prompt::withFolderAliases(e.text()));
    }
    // Files of the private folder the show is unpacked into are named by the show they came
    // from: the folder is gone once the command ends.
    try {
        QStringList warnings = extractFrom(source, showFile, prompt, file, folder);
        // Rewritten in place through the reference; errors from the same call get the same
        // treatment below, so neither kind of text shows a path that is about to disappear.
        for (QString &warning : warnings)
            warning = Prompt::withFolderAliases(warning);
        return warnings;
    } catch (const AuthoringError &e) {
        throw AuthoringError(Prompt::withFolderAliases(e.text()));
    }
}

namespace {

QStringList extractFrom(ShowSource &source,
                        const QString &showFile,
                        const RecordingPrompt &prompt,
                        const QString &file,
                        const QString &folder)
{
    QStringList warnings;
    const QFileInfo folderInfo(folder);
    // Declared before the show, which is given a pointer to it, so that it is destroyed after the
    // show. Loading the show fills it with the stored thumbnails.
    TImageList thumbnails;
    TSlideShow show(nullptr, &thumbnails);
    bool loaded = false;
    try {
        loaded = show.LoadFromFile(showFile);
    } catch (const std::exception &e) {
        throw AuthoringError(QStringLiteral("%1: %2").arg(file, Error::textOf(e)));
    }
    // Any recorded message counts as a failure, even if LoadFromFile() returned true; the first
    // one becomes the error text.
    if (!loaded || !prompt.messages.isEmpty())
        throw AuthoringError(prompt.messages.isEmpty() ? QStringLiteral("cannot load %1").arg(file)
                                                       : prompt.messages.first().text);
    const QString showFolder = ShowFolder;

    // A new folder is filled under a temporary name beside it and renamed at the end.
    std::unique_ptr<QTemporaryDir> fresh;
    // From here on files are written to 'target', which is either the existing folder or the
    // temporary one. If a later step throws, the temporary folder is removed with its content,
    // whereas files already written into an existing folder stay there.
    QString target = folderInfo.absoluteFilePath();
    if (!folderInfo.exists()) {
        const QString parent = folderInfo.absolutePath();
        if (!QDir().mkpath(parent))
            throw AuthoringError(QStringLiteral("cannot create \"%1\"").arg(parent));
        fresh = std::make_unique<QTemporaryDir>(
            parent + QStringLiteral("/.") + folderInfo.fileName() + QStringLiteral(".XXXXXX.part"));
        if (!fresh->isValid())
            throw AuthoringError(QStringLiteral("cannot create a folder in \"%1\"").arg(parent));
        target = fresh->path();
    }

    // The files the show names, each under the name it is written as.
    std::vector<MediaReference> refs = mediaReferences(show);
    // Keyed by the complete path and not by the name, because in the loose-file case two paths
    // with the same name can end up under different names. The JSON writer looks paths up here at
    // the end.
    QHash<QString, QString> written; // path as the show holds it -> name in the folder
    QSet<QString> taken;
    // With an archive, the media are extracted in one run that uses the names as masks; without
    // one, they are loose files that are searched for and copied one by one.
    if (TZipMaster *archive = source.archive()) {
        QStringList wanted;
        for (const MediaReference &ref : refs) {
            const QString name = Paths::namePart(*ref.path);
            if (!name.isEmpty())
                wanted.append(name);
        }
        // No reference names the fonts an archive carries, so they are asked for by mask.
        wanted.append(QStringLiteral("*.ttf"));
        // The archive object belongs to 'source', so its target folder is borrowed for this run
        // and put back before the result is examined.
        const QString previous = archive->ExtrBaseDir;
        archive->ExtrBaseDir = target;
        archive->FSpecArgs = wanted;
        archive->Extract();
        archive->ExtrBaseDir = previous;
        // A show without media or fonts matches nothing, which is no error. Names that were asked
        // for but not found are reported one by one in the loop below.
        if (archive->ErrCode != 0 && archive->ErrCode != TZipMaster::ErrNothingToDo)
            throw AuthoringError(
                QStringLiteral("cannot extract from %1: %2").arg(file, archive->Message));
        for (const MediaReference &ref : refs) {
            const QString name = Paths::namePart(*ref.path);
            if (name.isEmpty() || written.contains(*ref.path))
                continue;
            // Names such as ".." give an empty output name and are not looked up, since extraction
            // skips them as well.
            const QString found = TZipMaster::safeOutputName(name).isEmpty()
                ? QString()
                : Paths::findCaseInsensitive(name, target);
            if (found.isEmpty() || !QFileInfo(found).isFile()) {
                warnings.append(QStringLiteral("%1: %2 names \"%3\", which the show does not hold")
                                    .arg(file, ref.field, name));
                continue;
            }
            // The name is taken from the disk, so the document gets the archive's spelling: a show
            // that says "BEACH.JPG" for the entry "beach.jpg" ends up with "beach.jpg".
            written.insert(*ref.path, QFileInfo(found).fileName());
        }
    } else {
        QHash<QString, QString> bySource; // canonical source -> name written
        for (const MediaReference &ref : refs) {
            const QString name = Paths::namePart(*ref.path);
            if (name.isEmpty() || written.contains(*ref.path))
                continue;
            // The path is tried as the show holds it first; if it leads to no file, the bare name
            // is looked for in the show's own folder, which covers shows moved together with their
            // files.
            QString found = Paths::findCaseInsensitive(*ref.path);
            if (found.isEmpty() || !QFileInfo(found).isFile())
                found = Paths::findCaseInsensitive(name, showFolder);
            if (found.isEmpty() || !QFileInfo(found).isFile()) {
                warnings.append(
                    QStringLiteral("%1: %2: no such file: %3").arg(file, ref.field, *ref.path));
                continue;
            }
            const QString key = canonical(found);
            // A source reached through several paths is copied once, and later paths share its
            // name. Different sources with equal names are kept apart by freeName(), so the second
            // "a.jpg" is written as "a (2).jpg".
            QString out = bySource.value(key);
            if (out.isEmpty()) {
                out = TZipMaster::safeOutputName(QFileInfo(found).fileName());
                if (out.isEmpty())
                    continue;
                out = freeName(out, taken);
                copyInto(found, target, out);
                taken.insert(Paths::asciiLower(out));
                bySource.insert(key, out);
            }
            written.insert(*ref.path, out);
        }
    }

    if (thumbnails.Count() > 0) {
        const QString thumbs = QDir(target).filePath(ThumbnailFolder);
        if (!QDir().mkpath(thumbs))
            throw AuthoringError(QStringLiteral("cannot create \"%1\"").arg(thumbs));
        // The file number is the position in the image list, the same number that a slide's
        // thumbnail index refers to when the document is built again.
        for (int i = 0; i < thumbnails.Count(); ++i) {
            const QString out = QDir(thumbs).filePath(thumbnailName(i));
            QSaveFile save(out);
            if (!save.open(QIODevice::WriteOnly) || !thumbnails.image(i).save(&save, "PNG")
                || !save.commit())
                throw AuthoringError(QStringLiteral("cannot write \"%1\"").arg(out));
        }
    }

    const QString showPath = show.FileName;
    // Maps each path the show holds to what the document says. A file written above gets its name
    // in the folder, so "/pics/Beach.jpg" may become "Beach (2).jpg"; a file that was not found
    // keeps its bare name, and an empty path stays empty.
    const QString json = ShowJson::write(show, [&](const QString &path) -> QString {
        if (path == showPath)
            return Paths::namePart(path);
        const QString name = Paths::namePart(path);
        if (name.isEmpty())
            return QString();
        return written.value(path, name);
    });
    // Written after the media and thumbnails it refers to, so an extraction that fails earlier
    // does not put a new document into the folder.
    writeFileAtomically(QDir(target).filePath(DocumentName), json.toUtf8() + '\n');

    if (fresh) {
        if (std::rename(QFile::encodeName(target).constData(),
                        QFile::encodeName(folderInfo.absoluteFilePath()).constData())
            != 0)
            throw AuthoringError(QStringLiteral("cannot create \"%1\": %2")
                                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        // The folder now lives under its final name, so there is nothing left for the temporary
        // object to delete. It is switched off after the rename so that a failed rename still
        // cleans up.
        fresh->setAutoRemove(false);
        // QTemporaryDir creates its folder for the owner alone; this opens it to others for
        // reading and entering (rwxr-xr-x).
        QFile::setPermissions(folderInfo.absoluteFilePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::ExeOther);
    }
    return warnings;
}

} // namespace

QStringList build(const QString &jsonFile, const QString &output, const QString &player)
{
    // Called for its exception alone: an output name that cannot be used, ".json" included, is
    // refused before any input is read.
    outputKind(output, false);
    QFile file(jsonFile);
    if (!file.open(QIODevice::ReadOnly))
        throw AuthoringError(
            QStringLiteral("cannot open \"%1\": %2").arg(jsonFile, file.errorString()));
    ShowJson::Document document = ShowJson::read(file.readAll(), jsonFile);
    // Relative media names and the thumbnail folder are looked up beside the document, whatever
    // the current directory is.
    const QString base = QFileInfo(jsonFile).absolutePath();
    QStringList warnings;
    const QStringList media = resolveMedia(*document.show, base, jsonFile, warnings);
    return writeDocument(document,
                         jsonFile,
                         media,
                         QDir(base).filePath(ThumbnailFolder),
                         output,
                         player,
                         {jsonFile},
                         warnings);
}

// Orders names as a person would, with "img2" before "img10". Runs of digits are compared by value
// and everything else character by character without regard to case. No number is converted, so
// the length of a run cannot cause an overflow.
bool naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Compare the runs as numbers: without leading zeros, the longer is larger.
            qsizetype si = i, sj = j;
            // Stops before the last digit, so "000" is reduced to "0" and not to nothing.
            while (si + 1 < ei && a.at(si) == u'0')
                ++si;
            while (sj + 1 < ej && b.at(sj) == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            // Both runs have the same length here, so comparing them as text gives their numeric
            // order.
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded(), cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // At least one name is used up at this point, so the shorter remainder belongs to the name
    // that is a prefix of the other: "img" comes before "img2".
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // Reached when the names differ in case or leading zeros at most. The plain comparison still
    // puts them in a fixed order: "img007" comes before "img7".
    return a < b;
}

QStringList newShow(const NewShowOptions &options, const QString &output, const QString &player)
{
    const OutputKind kind = outputKind(output, true);
    QStringList warnings;

    // The pictures: files as given, the loadable pictures of each folder.
    struct Picture
    {
        QString path;
        QSize size;
    };
    std::vector<Picture> pictures;
    // Decides whether a file is a usable picture by loading it, and delivers its size. The picture
    // is requested at thumbnail size, so the source's own dimensions are preferred over those of
    // the loaded image.
    auto load = [](const QString &path, QSize &size) {
        TPicture picture;
        QString message;
        const TLoadStatus status
            = LoadPicture(path, picture, message, QSize(ThumbnailSide, ThumbnailSide));
        if (status != lsLoaded || !picture.hasGraphic())
            return false;
        size = picture.SourceSize.isValid() && !picture.SourceSize.isEmpty() ? picture.SourceSize
                                                                             : picture.Image.size();
        return true;
    };
    if (options.inputs.isEmpty())
        throw AuthoringError(QStringLiteral("new needs at least one picture or folder"));
    for (const QString &input : options.inputs) {
        const QFileInfo info(input);
        if (info.isDir()) {
            const QDir dir(input);
            int found = 0;
            // Subfolders are not searched, and files that do not load are passed over without a
            // warning, since a folder may hold anything. A file named directly must load, or the
            // command fails.
            for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Readable)) {
                QSize size;
                if (load(entry.absoluteFilePath(), size)) {
                    pictures.push_back({entry.absoluteFilePath(), size});
                    ++found;
                }
            }
            if (found == 0)
                warnings.append(QStringLiteral("no pictures in \"%1\"").arg(input));
        } else if (info.isFile()) {
            QSize size;
            if (!load(info.absoluteFilePath(), size))
                throw AuthoringError(
                    QStringLiteral("\"%1\" is not a picture that can be shown").arg(input));
            pictures.push_back({info.absoluteFilePath(), size});
        } else {
            throw AuthoringError(QStringLiteral("no such file or folder: %1").arg(input));
        }
    }
    if (pictures.empty())
        throw AuthoringError(QStringLiteral("no pictures to make a show of"));
    // Sorts all pictures together by file name, so the order of the arguments is not kept. Equal
    // names from different folders are ordered by path.
    std::stable_sort(pictures.begin(), pictures.end(), [](const Picture &a, const Picture &b) {
        const QString na = QFileInfo(a.path).fileName(), nb = QFileInfo(b.path).fileName();
        if (naturalLess(na, nb))
            return true;
        if (naturalLess(nb, na))
            return false;
        return a.path < b.path;
    });
    QString music;
    if (!options.music.isEmpty()) {
        if (!QFileInfo(options.music).isFile())
            throw AuthoringError(QStringLiteral("no such file: %1").arg(options.music));
        music = QFileInfo(options.music).absoluteFilePath();
    }
    if (options.time && *options.time < 0)
        throw AuthoringError(QStringLiteral("--time must not be negative"));
    // Checked before any slide is made, because the number is narrowed to eight bits when it is
    // stored.
    if (options.transition && *options.transition != RandomTransition
        && !isTransitionRow(*options.transition))
        throw AuthoringError(
            QStringLiteral("--transition takes a number from 0 to 165 or \"random\""));

    ShowJson::Document document;
    // Created without an image list: writeDocument() makes the thumbnails and passes them to the
    // writer separately from the show.
    document.show = std::make_unique<TSlideShow>(nullptr, nullptr);
    TSlideShow &show = *document.show;
    show.LoopShow = options.loop;
    if (!options.title.isEmpty()) {
        TCaption &title = show.StyleSheet.FixedCaptions[0];
        title.Lines = options.title.split(u'\n');
        title.Font.Size = 24;
        title.Alignment = 1;
        title.Width = std::int16_t(std::min(show.DesignWidth, 32767));
    }
    const int count = int(pictures.size());
    for (int i = 0; i < count; ++i) {
        const Picture &p = pictures[std::size_t(i)];
        auto slide = std::make_unique<TSlide>(&show);
        slide->FileName = p.path;
        slide->Center = true;
        // The picture fills the screen as far as its shape lets it.
        const QSize fitted
            = p.size.scaled(QSize(show.DesignWidth, show.DesignHeight), Qt::KeepAspectRatio);
        // On an 800 x 600 design, a 1600 x 900 picture becomes 800 x 450 at left 0 and top 75. The
        // lower bound matters for extreme shapes: 10000 x 1 would scale to a height of 0 and is
        // kept at 1. The upper bound keeps the value within 16 bits.
        slide->PictureWidth = std::int16_t(std::clamp(fitted.width(), 1, 32767));
        slide->PictureHeight = std::int16_t(std::clamp(fitted.height(), 1, 32767));
        slide->PictureLeft = std::int16_t((show.DesignWidth - slide->PictureWidth) / 2);
        slide->PictureTop = std::int16_t((show.DesignHeight - slide->PictureHeight) / 2);
        if (options.transition)
            slide->Transition.TransitionNumber = std::uint8_t(*options.transition);
        if (options.time)
            slide->Additional_Time = *options.time;
        if (!options.caption.isEmpty()) {
            slide->Show_Caption = true;
            slide->Caption.Lines = options.caption.split(u'\n');
            slide->Caption.Font.Size = 20;
            slide->Caption.Alignment = 1;
            slide->Caption.HorzPosition = 1;
            slide->Caption.VertPosition = 3;
        }
        if (!music.isEmpty()) {
            // Started on the first slide, carried on looping, faded to silence over the last.
            TSlideSound &sound = slide->BackSound;
            sound.FileName = music;
            // Each slide names the music, but just the first has the flag that starts it. In a
            // show of one slide, that slide both starts the music and carries the fade.
            sound.Play_Sound = i == 0;
            sound.Loop = true;
            if (i == count - 1) {
                sound.FadeOption = foFadeDown;
                // Reads the slide's time, so it has to come after the time option has been applied
                // above. A negative time gives a fade of 0.
                sound.FadeTime = std::max(slide->Additional_Time, 0);
                sound.Volume = 0;
            }
        }
        // The show takes over the slide here; until then the unique_ptr frees it if something
        // throws. Inserting at the current count appends, which keeps the slides in step with
        // document.thumbnailIndex.
        slide.release()->AddToShow(&show, show.SlideCount());
        // No index is given, so writeDocument() makes the thumbnail from the picture.
        document.thumbnailIndex.push_back(std::nullopt);
    }

    if (kind == OutputKind::Json) {
        // Paths relative to the document, so the folder can move; thumbnails are made by build.
        const QDir base = QFileInfo(output).absoluteDir();
        for (int i = 0; i < show.SlideCount(); ++i)
            show.Slide(i)->ThumbnailIndex = std::int16_t(i);
        // For a document at "/shows/trip.json", the picture "/shows/pics/a.jpg" is written as
        // "pics/a.jpg". Paths that stand for the show itself are left empty, as the new show has
        // no file of its own yet.
        const QString json = ShowJson::write(show, [&](const QString &path) -> QString {
            if (path.isEmpty() || path == show.FileName || path == ShowFolder)
                return QString();
            return base.relativeFilePath(path);
        });
        PendingOutput out(output);
        QStringList inputs;
        for (const Picture &p : pictures)
            inputs.append(p.path);
        if (!music.isEmpty())
            inputs.append(music);
        // Keeps the document from replacing a picture or the music. If this throws, 'out' removes
        // its temporary file on the way out.
        checkOutput(output, inputs);
        out.write(json.toUtf8() + '\n');
        out.commit();
        return warnings;
    }
    // The paths are absolute already, so no base folder is needed. The call is made for the list
    // of files, each once, and to refuse pictures from different folders that share a name.
    const QStringList media = resolveMedia(show, QString(), output, warnings);
    // The thumbnail folder is empty, so thumbnails come from the pictures. No further inputs are
    // passed because the pictures and the music are in 'media', which writeDocument() checks
    // against the output.
    return writeDocument(document, output, media, QString(), output, player, {}, warnings);
}

} // namespace Authoring
