/*
 * Makes a show from loose pictures, with no document to start from. Each candidate is decoded to
 * prove it is a picture, the accepted ones are sorted by file name across all inputs, and one
 * slide is built for each. Music and number options are checked before the show is built, so the
 * slide loop can rely on them. In that loop a slide's time is settled first, since the transition
 * and the music's fade are cut to it. The finished document is written here as JSON, or goes
 * through resolveMedia and writeDocument as in build.
 */
#include "authoring/Authoring.h"

#include "authoring/ShowOutput.h"
#include "base/Paths.h"
#include "document/SlideShow.h"
#include "render/LoadPictureUnit.h"
#include "sound/AudioDecoder.h"

#include <QFile>
#include <QImageReader>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace Authoring {

// Walks both names in step, taking a whole run of digits at once where both have one and a single
// case-folded character otherwise. "a007" and "a07" tie on the run, since both strip to "7", and
// also on what follows, so the plain comparison at the end decides and puts "a007" first.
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
            // Stopping one short of the run's end keeps a last digit, so "000" is compared as "0"
            // and not as an empty run.
            while (si + 1 < ei && a.at(si) == u'0')
                ++si;
            while (sj + 1 < ej && b.at(sj) == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            // Runs of equal length without leading zeros order as text just as they do as numbers.
            // Nothing is converted to an integer, so a very long run cannot overflow.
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
    // At least one name is used up here, so the one with less left sorts first: "img" before
    // "img2".
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // Reached by names that differ at most in case or leading zeros. Only identical names compare
    // as equal both ways, which the sort in newShow relies on.
    return a < b;
}

namespace {

// Why a file cannot be a slide's picture, or nothing: not a picture at all, or one whose data
// stops early (shown partly grey).
QString pictureProblem(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return QStringLiteral("not a regular file");
    TPicture picture;
    QString message;
    // The decoded picture is dropped when the function returns, so a thumbnail's size is enough to
    // ask for.
    const TLoadStatus status
        = LoadPicture(path, picture, message, QSize(ThumbnailSide, ThumbnailSide));
    if (status != lsLoaded || !picture.hasGraphic())
        return QStringLiteral("not a picture that can be shown");
    // A JPEG ends with its end-of-image marker; one cut short decodes with a grey rest.
    QFile file(path);
    if (QImageReader(path).format() == "jpeg" && file.open(QIODevice::ReadOnly)) {
        // Only the last 4096 bytes are read; the lower bound of 0 keeps the position valid for a
        // shorter file.
        file.seek(std::max<qint64>(0, file.size() - 4096));
        QByteArray tail = file.readAll();
        // Zero padding after the marker is no damage: a tail of FF D9 00 00 loses two bytes and
        // passes.
        while (tail.endsWith('\0'))
            tail.chop(1);
        if (!tail.endsWith("\xFF\xD9"))
            return QStringLiteral("a damaged JPEG, cut short");
    }
    return QString();
}

// The turn a picture's EXIF orientation asks for (tags 6, 3 and 8); mirrored ones stay as they
// are.
TRotation orientationOf(const QString &path)
{
    switch (QImageReader(path).transformation()) {
    case QImageIOHandler::TransformationRotate90:
        return r90;
    case QImageIOHandler::TransformationRotate180:
        return r180;
    case QImageIOHandler::TransformationRotate270:
        return r270;
    default:
        return r0;
    }
}

} // namespace

QStringList newShow(const NewShowOptions &options, const QString &output, const QString &player)
{
    // Settled before the pictures are looked at, as decoding them can take long.
    const OutputKind kind = outputKind(output, true);
    QStringList warnings;

    // The pictures: files as given, the loadable pictures of each folder; what a folder holds
    // besides is left out and said.
    struct Picture
    {
        // Absolute, so it holds whatever folder the input was given relative to; also the last
        // sort key.
        QString path;
        TRotation rotation;
    };
    std::vector<Picture> pictures;
    QStringList leftOut;
    if (options.inputs.isEmpty())
        throw AuthoringError(QStringLiteral("new needs at least one picture or folder"));
    // A bad file is treated by how it came in: found in a folder, it is left out with a warning;
    // named by the user, it ends the command.
    for (const QString &input : options.inputs) {
        const QFileInfo info(input);
        if (info.isDir()) {
            const QDir dir(input);
            int found = 0;
            // Subfolders are listed only to be reported, never descended into. Hidden files are
            // not listed, so they go unmentioned.
            for (const QFileInfo &entry :
                 dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
                const QString name = QDir(input).filePath(entry.fileName());
                if (entry.isDir()) {
                    leftOut.append(QStringLiteral("%1 (a folder)").arg(name));
                    continue;
                }
                const QString why = pictureProblem(entry.absoluteFilePath());
                if (!why.isEmpty()) {
                    leftOut.append(QStringLiteral("%1 (%2)").arg(name, why));
                    continue;
                }
                pictures.push_back(
                    {entry.absoluteFilePath(), orientationOf(entry.absoluteFilePath())});
                ++found;
            }
            if (found == 0)
                warnings.append(QStringLiteral("no pictures in \"%1\"").arg(input));
        } else if (Paths::isSpecialFile(input)) {
            throw AuthoringError(QStringLiteral("\"%1\" is not a regular file").arg(input));
        } else if (info.exists()) {
            const QString why = pictureProblem(info.absoluteFilePath());
            if (!why.isEmpty())
                throw AuthoringError(QStringLiteral("\"%1\" is %2").arg(input, why));
            pictures.push_back({info.absoluteFilePath(), orientationOf(info.absoluteFilePath())});
        } else {
            throw AuthoringError(QStringLiteral("no such file or folder: %1").arg(input));
        }
    }
    if (!leftOut.isEmpty())
        warnings.append(
            QStringLiteral("left out %1 %2: %3")
                .arg(leftOut.size())
                .arg(leftOut.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                .arg(leftOut.join(QStringLiteral(", "))));
    if (pictures.empty())
        throw AuthoringError(QStringLiteral("no pictures to make a show of"));
    // The order in which the inputs were given is not kept. Equal file names from different
    // folders go by full path, and a picture given twice stays in twice, giving two slides.
    std::stable_sort(pictures.begin(), pictures.end(), [](const Picture &a, const Picture &b) {
        const QString na = QFileInfo(a.path).fileName(), nb = QFileInfo(b.path).fileName();
        if (naturalLess(na, nb))
            return true;
        if (naturalLess(nb, na))
            return false;
        return a.path < b.path;
    });
    QString music;
    // Stays -1 while the length is unknown, which is an error only with fitMusic.
    qint64 musicMs = -1;
    if (!options.music.isEmpty()) {
        if (Paths::isSpecialFile(options.music))
            throw AuthoringError(QStringLiteral("\"%1\" is not a regular file").arg(options.music));
        if (!QFileInfo(options.music).isFile())
            throw AuthoringError(QStringLiteral("no such file: %1").arg(options.music));
        music = QFileInfo(options.music).absoluteFilePath();
        AudioDecoder decoder;
        // Opened only to prove that the file decodes; the length comes from the scan below.
        if (!decoder.open(music, 44100))
            throw AuthoringError(
                QStringLiteral("--music: \"%1\" is not a sound").arg(options.music));
        int rate = 0;
        const std::int64_t samples = AudioDecoder::scanLength(music, &rate);
        // Multiplied before dividing to keep the milliseconds: 66150 samples at a rate of 44100
        // give 1500, not 1000.
        if (samples > 0 && rate > 0)
            musicMs = samples * 1000 / rate;
    }
    if (options.time && *options.time < 0)
        throw AuthoringError(QStringLiteral("--time must not be negative"));
    if (options.fitMusic && music.isEmpty())
        throw AuthoringError(QStringLiteral("--fit-music needs --music"));
    if (options.fitMusic && options.time)
        throw AuthoringError(QStringLiteral("--fit-music sets the slides' time; leave out --time"));
    if (options.fitMusic && musicMs <= 0)
        throw AuthoringError(
            QStringLiteral("--fit-music: cannot tell how long \"%1\" plays").arg(options.music));
    // Must hold before the number is narrowed to eight bits in the slide loop, where a larger one
    // would silently turn into another transition.
    if (options.transition && *options.transition != RandomTransition
        && !isTransitionRow(*options.transition))
        throw AuthoringError(
            QStringLiteral("--transition takes a number from 0 to 165 or \"random\""));

    ShowJson::Document document;
    document.show = std::make_unique<TSlideShow>(nullptr, nullptr);
    TSlideShow &show = *document.show;
    show.LoopShow = options.loop;
    // A line break typed into a caption or title is the caption's paragraph mark.
    auto captionLines = [](const QString &text) {
        // The two-character break is reduced first, so that "\r\n" gives one mark and leaves no
        // stray carriage return.
        return QStringList {QString(text)
                                .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                .replace(u'\n', u'\u00B6')};
    };
    if (!options.title.isEmpty()) {
        TCaption &title = show.StyleSheet.FixedCaptions[0];
        title.Lines = captionLines(options.title);
        title.Font.Size = 24;
        title.Alignment = 1;
        // The width field has 16 bits, so a wider design is capped instead of wrapping to a
        // negative number.
        title.Width = std::int16_t(std::min(show.DesignWidth, 32767));
    }
    const int count = int(pictures.size());
    // Each slide's time: as given, or the music's length shared out (the last slide takes what
    // the division leaves), or the default.
    auto timeOf = [&](int i) -> std::int32_t {
        // 10000 ms over 3 slides gives 3333, 3333 and 3334, so the sum matches the music exactly
        // unless a share hits the 32-bit cap.
        if (options.fitMusic) {
            const qint64 each = musicMs / count;
            return std::int32_t(
                std::min<qint64>(i == count - 1 ? musicMs - each * (count - 1) : each, INT32_MAX));
        }
        return options.time ? *options.time : TSlide().Additional_Time;
    };
    // 64 bits wide, because the slides' 32-bit times can add up to more than one of them holds.
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        const Picture &p = pictures[std::size_t(i)];
        auto slide = std::make_unique<TSlide>(&show);
        slide->FileName = p.path;
        slide->Center = true;
        // A phone's picture stands as its camera was held.
        slide->Rotation = p.rotation;
        const QSize size = pictureSize(p.path, p.rotation);
        // A picture whose size cannot be read is fitted as a square of one pixel, so fitPicture
        // still gets a valid size.
        fitPicture(*slide, size.isValid() ? size : QSize(1, 1), false, false);
        if (options.transition)
            slide->Transition.TransitionNumber = std::uint8_t(*options.transition);
        // Set before the transition and the fade, which are both computed from it: a slide of 3000
        // ms allows a transition of at most 1000.
        slide->Additional_Time = timeOf(i);
        total += slide->Additional_Time;
        // The transition takes at most a third of the slide's time, so every slide stands
        // still for a while; with music the first comes at once, so the music starts with it.
        slide->Transition.Milliseconds
            = std::min(slide->Transition.Milliseconds, slide->Additional_Time / 3);
        if (i == 0 && !music.isEmpty())
            slide->Transition.Milliseconds = 0;
        if (!options.caption.isEmpty()) {
            slide->Show_Caption = true;
            slide->Caption.Lines = captionLines(options.caption);
            slide->Caption.Font.Size = 20;
            slide->Caption.Alignment = 1;
            slide->Caption.HorzPosition = 1;
            slide->Caption.VertPosition = 3;
        }
        if (!music.isEmpty()) {
            // Started on the first slide, carried on looping, faded to silence over the last.
            TSlideSound &sound = slide->BackSound;
            sound.FileName = music;
            // Every slide names the sound, but only the first starts it.
            sound.Play_Sound = i == 0;
            sound.Loop = true;
            if (i == count - 1) {
                sound.FadeOption = foFadeDown;
                // The slide's time runs from the start of its transition and the fade starts
                // once the slide stands, so it takes what is left (a flicker-free change is
                // immediate).
                const std::int32_t transition = slide->Transition.TransitionType() == ttFlickerFree
                    ? 0
                    : slide->Transition.Milliseconds;
                // Needs the transition's final length, so it comes after the cap and the reset
                // above. A last slide of 3000 ms with a transition of 1000 fades for 2000; a show
                // of one slide has no transition time and fades over its whole length.
                sound.FadeTime = std::max(slide->Additional_Time - transition, 0);
                sound.Volume = 0;
            }
        }
        // The smart pointer gives the slide up here, and the index SlideCount() appends it, which
        // keeps the sorted order.
        slide.release()->AddToShow(&show, show.SlideCount());
        // One entry is added per slide, so the list stays parallel to the show's slides.
        document.thumbnailIndex.push_back(std::nullopt);
    }
    // Filled in before anything is written, so the text holds true only if the call returns
    // without throwing.
    if (options.summary)
        *options.summary
            = QStringLiteral("%1: %2 %3, %4 s%5%6")
                  .arg(output)
                  .arg(count)
                  .arg(count == 1 ? QStringLiteral("slide") : QStringLiteral("slides"))
                  .arg(double(total) / 1000.0, 0, 'f', 1)
                  .arg(music.isEmpty()
                           ? QString()
                           : QStringLiteral(", music %1").arg(QFileInfo(music).fileName()))
                  .arg(leftOut.isEmpty() ? QString()
                                         : QStringLiteral(", %1 left out").arg(leftOut.size()));

    if (kind == OutputKind::Json) {
        // Paths relative to the document, so the folder can move; thumbnails are made by build.
        const QDir base = QFileInfo(output).absoluteDir();
        // Each slide gets its own position as its thumbnail number, matching the NNN of the files
        // build looks for.
        for (int i = 0; i < show.SlideCount(); ++i)
            show.Slide(i)->ThumbnailIndex = std::int16_t(i);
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
        // Comes before the first byte is written and is told every picture and the music the show
        // is made from.
        checkOutput(output, inputs);
        out.write(json.toUtf8() + '\n');
        out.commit();
        return warnings;
    }
    // No base folder is needed, as the paths were made absolute above. The empty thumbnail folder
    // in the next call fits too, since a new show has no thumbnails yet.
    const QStringList media = resolveMedia(show, QString(), output, warnings);
    return writeDocument(document, output, media, QString(), output, player, {}, warnings);
}

} // namespace Authoring
