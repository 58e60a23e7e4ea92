/*
 * Turns a show document held in memory, with its media on disk, into a show file, a show archive
 * or a free-standing show. resolveMedia comes first: it makes the document's paths absolute and
 * returns the list of files that writeDocument then takes. writeDocument makes the thumbnails,
 * settles the stored names, turns the show into bytes and packs them, and only then lets
 * PendingOutput move the result to its real name. Both functions reach the paths through
 * mediaReferences, whose pointers let them rewrite the document in place. Failures found here are
 * thrown as AuthoringError, while lesser troubles are added to a list of warnings.
 */
#include "authoring/ShowOutput.h"

#include "base/Cp1252.h"
#include "base/Paths.h"
#include "base/SignalExit.h"
#include "document/ShowWriter.h"
#include "document/SlideShow.h"
#include "launcher/Container.h"
#include "launcher/ProgramImage.h"
#include "launcher/ShowPacker.h"
#include "launcher/WorkFolder.h"
#include "render/LoadPictureUnit.h"
#include "sound/AudioDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTransform>

#include <QCryptographicHash>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace Authoring {

QString thumbnailName(int index)
{
    // Three is the least width, not a limit: 7 gives "007.png" and 1234 gives "1234.png".
    return QStringLiteral("%1.png").arg(index, 3, 10, QLatin1Char('0'));
}

OutputKind outputKind(const QString &output, bool jsonAllowed)
{
    const QString name = QFileInfo(output).fileName();
    // The extension is compared in lower case, so "Trip.ZIP" is an archive. A name without a dot
    // has no extension and so means a free-standing show.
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
    // Qt gives an empty canonical path for a file that does not exist. The absolute path used then
    // still has any links in its folder part unresolved.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

// Claims a temporary file beside the output, so a folder that is missing or cannot be written to
// is reported here, before any content is produced. The output path is made absolute but its links
// are not resolved, which is what lets commit() replace a link.
PendingOutput::PendingOutput(const QString &output)
    : m_output(QFileInfo(output).absoluteFilePath())
{
    const QFileInfo info(m_output);
    if (info.isDir())
        throw AuthoringError(QStringLiteral("\"%1\" is a folder").arg(output));
    if (!QFileInfo(info.absolutePath()).isDir())
        throw AuthoringError(QStringLiteral("no folder \"%1\" to write \"%2\" into")
                                 .arg(QDir::toNativeSeparators(info.absolutePath()), output));
    // The temporary file sits in the output's own folder because rename() works only within one
    // file system. The leading dot keeps it out of ordinary listings while it is being filled.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                        + QStringLiteral(".XXXXXX.part"));
    // The QTemporaryFile object ends with this constructor and would delete its file. Only the
    // name is kept, and the destructor of PendingOutput takes over the removal.
    temp.setAutoRemove(false);
    if (!temp.open())
        throw AuthoringError(QStringLiteral("cannot write into \"%1\": %2")
                                 .arg(info.absolutePath(), temp.errorString()));
    m_temp = temp.fileName();
    SignalExit::track(m_temp);
    // The mode a new file gets (a temporary file is private); a writer may add to it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(temp.handle(), 0666 & ~mask);
}

PendingOutput::~PendingOutput()
{
    // Without a successful commit() the partial file is deleted, also when an exception unwinds
    // the caller. After a commit the temporary name no longer exists, so there is nothing to
    // remove.
    if (!m_done)
        QFile::remove(m_temp);
    SignalExit::forget(m_temp);
}

// Replaces the whole content, so a second call does not append. Writers that need a path rather
// than bytes use temp() and fill the same file.
void PendingOutput::write(const QByteArray &bytes) const
{
    // The flush pushes buffered bytes out while the error can still be reported; left to the
    // file's destructor, a full disk could go unnoticed and commit() would publish a short file.
    QFile file(m_temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.flush())
        throw AuthoringError(
            QStringLiteral("cannot write \"%1\": %2").arg(m_output, file.errorString()));
}

// Starts from the usual permissions and clears the umask's bits: with a mask of 022 an executable
// gets 0777 & ~022 = 0755 and a plain file 0644. The 022 also serves as the fallback when the
// status file cannot be read or has no Umask line.
unsigned modeUnderUmask(bool executable)
{
    // The umask as the kernel reports it, which leaves it untouched for other threads.
    unsigned mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // The mask is printed in octal, hence base 8: "0022" must be read as 18, not 22.
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                mask = line.mid(6).trimmed().toUInt(nullptr, 8);
    }
    return (executable ? 0777u : 0666u) & ~mask;
}

// Publishes the finished file. The mode is set before the rename, so the real name does not appear
// first with other permissions.
void PendingOutput::commit(bool executable)
{
    ::chmod(QFile::encodeName(m_temp).constData(), mode_t(modeUnderUmask(executable)));
    // rename() replaces an existing output in one step, so a reader finds either the old file or
    // the complete new one. When it fails, m_done stays false and the destructor deletes the
    // temporary file.
    if (std::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_output).constData())
        != 0)
        throw AuthoringError(QStringLiteral("cannot write \"%1\": %2")
                                 .arg(m_output, QString::fromLocal8Bit(std::strerror(errno))));
    m_done = true;
}

void checkOutput(const QString &output, const QStringList &inputs)
{
    // The check is shared with the packer, which throws LauncherError; it is passed on as the
    // error type that callers of this namespace expect.
    try {
        ShowPacker::checkOutput(output, inputs);
    } catch (const LauncherError &e) {
        throw AuthoringError(e.text());
    }
}

// A name that is free in 'taken' (lower case), "name (2).ext" and so on when it is not.
QString freeName(const QString &name, const QSet<QString> &taken)
{
    if (!taken.contains(Paths::asciiLower(name)))
        return name;
    const QString extension = Paths::extension(name);
    const QString stem = name.left(name.size() - extension.size());
    // Counting starts at 2 because the plain name counts as the first. With "o.jpg" and "o
    // (2).jpg" taken, "o.jpg" becomes "o (3).jpg". The result is not added to 'taken'; the caller
    // must do that before asking for the next name.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
        if (!taken.contains(Paths::asciiLower(candidate)))
            return candidate;
    }
}

QString holdableName(const QString &name)
{
    auto holdable = [](const QString &text) {
        // A character can be held when it survives the trip to Windows-1252 and back. The question
        // mark is refused as well: it stands in for characters that were lost, and Windows does
        // not allow it in file names.
        return cp1252ToUnicode(unicodeToCp1252(text)) == text && !text.contains(u'?');
    };
    QString out;
    for (const QChar c : name) {
        if (holdable(QString(c))) {
            out += c;
            continue;
        }
        // The letter without its marks, when a show file can hold that.
        QString base;
        // Compatibility decomposition splits a letter into its base and marks, and can yield
        // several characters: the single character "ﬁ" becomes "fi". Marks are dropped, and so are
        // parts that cannot be held.
        for (const QChar part : QString(c).normalized(QString::NormalizationForm_KD))
            if (part.category() != QChar::Mark_NonSpacing && holdable(QString(part)))
                base += part;
        // The loop goes by UTF-16 unit, so a character outside the basic plane, such as an emoji,
        // is seen as two halves and becomes "__".
        out += base.isEmpty() ? QStringLiteral("_") : base;
    }
    return out;
}

QImage framed(const QImage &picture)
{
    // The format has no alpha channel, so transparent parts of a picture show the black fill
    // beneath them.
    QImage out(ThumbnailSide, ThumbnailSide, QImage::Format_RGB32);
    out.fill(Qt::black);
    if (picture.isNull())
        return out;
    const QImage scaled = picture.scaled(
        ThumbnailSide, ThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&out);
    // Centres the scaled picture: 120 x 80 becomes 60 x 40 and is drawn at (0, 10), leaving black
    // bars of 10 above and below.
    painter.drawImage(
        (ThumbnailSide - scaled.width()) / 2, (ThumbnailSide - scaled.height()) / 2, scaled);
    return out;
}

namespace {

QImage turned(const QImage &image, TRotation rotation)
{
    // Values past r270 are treated as no rotation. The others are multiplied by 90 below, so this
    // relies on the enumerators counting quarter turns in order.
    if (rotation == r0 || rotation > r270)
        return image;
    return image.transformed(QTransform().rotate(90.0 * int(rotation)));
}

} // namespace

QImage thumbnailOf(const TSlide &slide, QStringList &warnings)
{
    // A slide without a picture, or one whose file is missing, gets a black thumbnail without a
    // warning. Only a file that exists but does not load adds one.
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
    // The turn comes before the framing, so that a picture turned on its side is fitted by its
    // turned proportions.
    return framed(turned(picture.Image, slide.Rotation));
}

// The result is compared as a string with the digest stored in the document, so the prefix and the
// hex form must stay as they are; otherwise stored thumbnails that carry a digest would count as
// outdated and be made again.
QString pictureDigest(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QStringLiteral("sha256:") + QString::fromLatin1(hash.result().toHex());
}

QSize pictureSize(const QString &path, TRotation rotation)
{
    TPicture picture;
    QString message;
    const TLoadStatus status
        = LoadPicture(path, picture, message, QSize(ThumbnailSide, ThumbnailSide));
    if (status != lsLoaded || !picture.hasGraphic())
        return QSize();
    // The picture is loaded with only a thumbnail's size asked for, so the source's own size is
    // preferred, and the loaded image's size serves only when the source size is not known.
    const QSize size = picture.SourceSize.isValid() && !picture.SourceSize.isEmpty()
        ? picture.SourceSize
        : picture.Image.size();
    // A quarter or three-quarter turn swaps the sides: a 4000 x 3000 picture is shown as 3000 x
    // 4000.
    return rotation == r90 || rotation == r270 ? size.transposed() : size;
}

// The picture is scaled up as well as down: 400 x 200 in a design of 800 x 600 becomes 800 x 400
// with Left 0 and Top 100. Width and height are always overwritten; the two flags protect the
// position only.
void fitPicture(TSlide &slide, QSize size, bool keepLeft, bool keepTop)
{
    const TSlideShow &show = *slide.Show;
    const QSize fitted
        = size.scaled(QSize(show.DesignWidth, show.DesignHeight), Qt::KeepAspectRatio);
    // The box is stored in 16 bits, hence the limits. The lower limit of 1 keeps a very thin
    // picture from vanishing: 5000 x 1 fitted into 800 x 600 would otherwise have a height of 0.
    // The position below is worked out from these limited values.
    slide.PictureWidth = std::int16_t(std::clamp(fitted.width(), 1, 32767));
    slide.PictureHeight = std::int16_t(std::clamp(fitted.height(), 1, 32767));
    if (!keepLeft)
        slide.PictureLeft
            = std::int16_t(std::clamp((show.DesignWidth - slide.PictureWidth) / 2, -32768, 32767));
    if (!keepTop)
        slide.PictureTop = std::int16_t(
            std::clamp((show.DesignHeight - slide.PictureHeight) / 2, -32768, 32767));
}

// The pointers lead into the show itself, so the list is good only while the show lives and its
// slides are neither added nor removed. The field names are more than text for messages:
// unusable() and resolveMedia() tell sounds from pictures by how they end, so a new field must
// keep to the same endings.
std::vector<MediaReference> mediaReferences(TSlideShow &show)
{
    std::vector<MediaReference> refs;
    TBackground &sheet = show.StyleSheet.Background;
    refs.push_back(
        {QStringLiteral("StyleSheet.Background.Texture"), &sheet.Texture, sheet.Use_Texture});
    for (int i = 0; i < show.SlideCount(); ++i) {
        TSlide &s = *show.Slide(i);
        const QString at = QStringLiteral("Slides[%1].").arg(i);
        // A slide's own picture has no switch that turns it off, so it is marked as required even
        // when empty; resolveMedia skips empty names before it looks at the flag.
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

namespace {

// Why 'path' cannot be what 'field' uses it for (a picture or video, or a sound), or nothing.
QString unusable(const QString &path, const QString &field)
{
    // The file is judged by opening it, not by its extension. The ending matches both ForeSound
    // and BackSound.
    if (field.endsWith(QLatin1String("Sound.FileName"))) {
        AudioDecoder decoder;
        return decoder.open(path, 44100) ? QString() : QStringLiteral("not a sound");
    }
    TPicture picture;
    QString message;
    const TLoadStatus status
        = LoadPicture(path, picture, message, QSize(ThumbnailSide, ThumbnailSide));
    if (status == lsLoaded && picture.hasGraphic())
        return QString();
    return field.endsWith(QLatin1String("Texture")) ? QStringLiteral("not a picture")
                                                    : QStringLiteral("not a picture or video");
}

} // namespace

// Works through the references in document order and rewrites each path as it goes. An error
// therefore leaves the earlier paths already changed, and the show should not be used after a
// throw.
QStringList resolveMedia(TSlideShow &show,
                         const QString &base,
                         const QString &source,
                         QStringList &warnings,
                         bool allowMissing)
{
    QStringList files;
    QHash<QString, QString> byName; // lower-case name -> canonical path
    QHash<QString, QString> checked; // canonical path -> the field it was checked for
    for (const MediaReference &ref : mediaReferences(show)) {
        if (Paths::namePart(*ref.path).isEmpty())
            continue;
        const QString found = Paths::findCaseInsensitive(*ref.path, base);
        // This comes before the test for a missing file, so a special file is an error even for a
        // field the show does not use, and 'allowMissing' does not excuse it.
        if (!found.isEmpty() && Paths::isSpecialFile(found))
            throw AuthoringError(
                QStringLiteral("%1: %2: not a regular file: %3").arg(source, ref.field, *ref.path));
        // isFile() is also false for a folder, so a path that leads to one is reported as a
        // missing file.
        if (found.isEmpty() || !QFileInfo(found).isFile()) {
            const QString text
                = QStringLiteral("%1: %2: no such file: %3").arg(source, ref.field, *ref.path);
            if (ref.required && !allowMissing)
                throw AuthoringError(text);
            warnings.append(text
                            + (ref.required ? QStringLiteral(" (written as a name; the player "
                                                             "looks for it beside the show)")
                                            : QStringLiteral(" (not used by the show; kept as a "
                                                             "name)")));
            *ref.path = Paths::namePart(*ref.path);
            continue;
        }
        const QString path = canonical(found);
        // Only what loads as what the slide uses it for is packed: a received document may name
        // any file of this machine.
        const bool sound = ref.field.endsWith(QLatin1String("Sound.FileName"));
        // Remembers what each file was last checked as, so that a sound used by a hundred slides
        // is opened once. A file named both as a picture and as a sound is tested for each kind,
        // since passing one says nothing about the other.
        const auto seen = checked.constFind(path);
        if (seen == checked.constEnd()
            || seen->endsWith(QLatin1String("Sound.FileName")) != sound) {
            const QString why = unusable(path, ref.field);
            if (!why.isEmpty())
                throw AuthoringError(
                    QStringLiteral("%1: %2: \"%3\" is %4").arg(source, ref.field, *ref.path, why));
            checked.insert(path, ref.field);
        }
        *ref.path = QFileInfo(found).absoluteFilePath();
        // The key is the name the file was found under, while the value is its path with links
        // resolved. "a/Sun.jpg" and "b/sun.jpg" share the key "sun.jpg": they are refused when
        // they are different files, and listed once when both lead to the same one.
        const QString key = Paths::asciiLower(Paths::namePart(found));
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

namespace {

// Show files hold Windows-1252 text: the texts that lose characters on the way are named.
void checkTexts(const TSlideShow &show, const QString &source, QStringList &warnings)
{
    // Only texts that change on the round trip are named, so a question mark the author typed
    // passes here, although holdableName() would replace it.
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
        // For files only the name part is checked, so characters in a folder's name give no
        // warning. writeDocument calls this after renaming, when renamed files already have names
        // that can be held.
        check(Paths::namePart(s.FileName), at + QStringLiteral(".FileName"));
        check(Paths::namePart(s.Background.Texture), at + QStringLiteral(".Background.Texture"));
        check(Paths::namePart(s.ForeSound.FileName), at + QStringLiteral(".ForeSound.FileName"));
        check(Paths::namePart(s.BackSound.FileName), at + QStringLiteral(".BackSound.FileName"));
    }
}

} // namespace

QStringList writeDocument(ShowJson::Document &document,
                          const QString &source,
                          const QStringList &media,
                          const QString &thumbnailFolder,
                          const QString &output,
                          const QString &player,
                          const QStringList &inputs,
                          QStringList warnings)
{
    // JSON is not accepted here, so just three kinds can follow, and the last branch below can
    // take whatever is neither a show file nor an archive to be free-standing.
    const OutputKind kind = outputKind(output, false);
    const QString target = canonical(output);
    QStringList allInputs = inputs + media;
    // The player is read only for a free-standing show, so only then must the output not be the
    // player itself.
    if (kind == OutputKind::FreeStanding)
        allInputs.append(player);
    checkOutput(output, allInputs);

    TSlideShow &show = *document.show;
    // Starts with a null image for each slide. A slide keeps it when its index is negative, or
    // when it has neither an index nor a picture.
    std::vector<QImage> thumbnails(std::size_t(show.SlideCount()));
    for (int i = 0; i < show.SlideCount(); ++i) {
        const std::optional<int> index = std::size_t(i) < document.thumbnailIndex.size()
            ? document.thumbnailIndex[std::size_t(i)]
            : std::nullopt;
        const TSlide &slide = *show.Slide(i);
        // A negative index says that the slide is to have no thumbnail, which differs from having
        // no index, where one is made from the picture.
        if (index && *index < 0)
            continue;
        const QString given = index && !thumbnailFolder.isEmpty()
            ? QDir(thumbnailFolder).filePath(thumbnailName(*index))
            : QString();
        const std::optional<QString> madeFrom = std::size_t(i) < document.thumbnailPicture.size()
            ? document.thumbnailPicture[std::size_t(i)]
            : std::nullopt;
        // A stored thumbnail stands for the picture it was made from, not for a changed one.
        const bool current = !madeFrom || *madeFrom == pictureDigest(slide.FileName);
        if (current && !given.isEmpty() && QFileInfo(given).isFile()) {
            QImage image(given);
            // A stored thumbnail that exists but cannot be read stops the run, whereas a missing
            // one is quietly made again from the picture.
            if (image.isNull())
                throw AuthoringError(QStringLiteral("cannot read the thumbnail \"%1\"").arg(given));
            // A thumbnail of the right size only changes format, so its pixels are not scaled a
            // second time.
            thumbnails[std::size_t(i)] = image.size() == QSize(ThumbnailSide, ThumbnailSide)
                ? image.convertToFormat(QImage::Format_RGB32)
                : framed(image);
        } else if (index || !slide.FileName.isEmpty()) {
            thumbnails[std::size_t(i)] = thumbnailOf(slide, warnings);
        }
    }
    // A file whose name a show file cannot hold is stored under one it can, the same in the show
    // and in the archive; a show file beside its media cannot rename them.
    QSet<QString> storedNames;
    // All the original names are reserved before any new one is chosen. Otherwise "ő.jpg" could
    // take "o.jpg" although a real "o.jpg" comes later in the list; with the names reserved it
    // becomes "o (2).jpg".
    for (const QString &file : media)
        storedNames.insert(Paths::asciiLower(Paths::namePart(file)));
    QHash<QString, QString> renamed; // media path -> the name it is stored under
    for (const QString &file : media) {
        const QString name = Paths::namePart(file);
        const QString holdable = holdableName(name);
        if (holdable == name)
            continue;
        if (kind == OutputKind::ShowFile)
            throw AuthoringError(
                QStringLiteral("%1: a show file cannot hold the name \"%2\"; rename the file or "
                               "write a show archive (.zip) or free-standing show, which store it "
                               "under a name a show file holds")
                    .arg(source, name));
        const QString stored = freeName(holdable, storedNames);
        storedNames.insert(Paths::asciiLower(stored));
        renamed.insert(file, stored);
        warnings.append(QStringLiteral("%1: \"%2\" is stored as \"%3\" (a show file cannot hold "
                                       "its name)")
                            .arg(source, name, stored));
    }
    // Must come after the thumbnails and digests, which open the files by these paths: the new
    // names do not exist on disk. It must also come before the show is turned into bytes, so that
    // the show and the archive agree. The caller's document is changed.
    for (const MediaReference &ref : mediaReferences(show))
        if (const auto it = renamed.constFind(*ref.path); it != renamed.constEnd())
            *ref.path = Paths::pathPart(*ref.path) + *it;
    checkTexts(show, source, warnings);
    const QByteArray bytes = ShowWriter::write(ShowWriter::describe(show, thumbnails, true));

    // Declared outside the try block, so it outlives the work folder and is still there for the
    // commit. An exception in between removes the temporary output.
    PendingOutput out(output);
    try {
        if (kind == OutputKind::ShowFile) {
            out.write(bytes);
            const QString folder = QFileInfo(target).absolutePath();
            for (const QString &file : media)
                if (QFileInfo(canonical(file)).absolutePath() != folder)
                    warnings.append(QStringLiteral("the show file finds its files beside it: copy "
                                                   "\"%1\" into \"%2\"")
                                        .arg(file, folder));
        } else {
            // A work folder of ours (marked and locked), so that one a killed run leaves is
            // removed by the next run.
            struct Work
            {
                QString folder = createWorkFolder(QStringLiteral("lumivue-build"));
                ~Work()
                {
                    if (!folder.isEmpty())
                        RemoveWorkFolder(folder);
                }
                // The name is joined without a separator, so the folder string has to end with
                // one.
                QString filePath(const QString &name) const { return folder + name; }
            } work;
            if (work.folder.isEmpty())
                throw AuthoringError(QStringLiteral("cannot create a temporary folder"));
            const QString showFile = work.filePath(Container::ShowEntryName);
            QSaveFile file(showFile);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
                || !file.commit())
                throw AuthoringError(QStringLiteral("cannot write a temporary file"));
            // Renamed files are packed from copies under their stored names.
            QStringList packed;
            for (const QString &medium : media) {
                const auto it = renamed.constFind(medium);
                if (it == renamed.constEnd()) {
                    packed.append(medium);
                    continue;
                }
                // The copies go into a subfolder, so a medium cannot collide with the show file or
                // the archive, which lie directly in the work folder. QFile::copy does not
                // overwrite, which the distinct stored names allow for.
                const QString copy = work.filePath(QStringLiteral("renamed/") + *it);
                QDir().mkpath(QFileInfo(copy).absolutePath());
                if (!QFile::copy(medium, copy))
                    throw AuthoringError(QStringLiteral("cannot read \"%1\"").arg(medium));
                packed.append(copy);
            }
            // An archive is written straight to the pending output. A free-standing show needs its
            // archive as a separate file first, because Container::write then joins it with the
            // program and the unzip library.
            if (kind == OutputKind::Archive) {
                ShowPacker::writeArchive(out.temp(), showFile, packed);
            } else {
                const QString archive = work.filePath(Container::ArchiveName);
                ShowPacker::writeArchive(archive, showFile, packed);
                QString warning;
                const QString program = ProgramImage::showProgram(
                    ProgramImage::Runtime::Portable, false, player, work.folder, &warning);
                if (!warning.isEmpty())
                    warnings.append(warning);
                Container::write(
                    out.temp(), program, ShowPacker::placeholderUnzipLibrary(), archive);
            }
        }
    } catch (const LauncherError &e) {
        throw AuthoringError(e.text());
    }
    // By now the work folder is gone and the output is complete. Only a free-standing show is
    // marked executable.
    out.commit(kind == OutputKind::FreeStanding);
    return warnings;
}

} // namespace Authoring
