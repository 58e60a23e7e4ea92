#include "authoring/Authoring.h"

#include "authoring/ShowOutput.h"
#include "base/Paths.h"
#include "document/SlideShow.h"
#include "render/LoadPictureUnit.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace Authoring {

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
            while (si + 1 < ei && a.at(si) == u'0')
                ++si;
            while (sj + 1 < ej && b.at(sj) == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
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
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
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
            for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Readable)) {
                QSize size;
                if (load(entry.absoluteFilePath(), size)) {
                    pictures.push_back({entry.absoluteFilePath(), size});
                    ++found;
                }
            }
            if (found == 0)
                warnings.append(QStringLiteral("no pictures in \"%1\"").arg(input));
        } else if (Paths::isSpecialFile(input)) {
            throw AuthoringError(QStringLiteral("\"%1\" is not a regular file").arg(input));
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
        if (Paths::isSpecialFile(options.music))
            throw AuthoringError(QStringLiteral("\"%1\" is not a regular file").arg(options.music));
        if (!QFileInfo(options.music).isFile())
            throw AuthoringError(QStringLiteral("no such file: %1").arg(options.music));
        music = QFileInfo(options.music).absoluteFilePath();
    }
    if (options.time && *options.time < 0)
        throw AuthoringError(QStringLiteral("--time must not be negative"));
    if (options.transition && *options.transition != RandomTransition
        && !isTransitionRow(*options.transition))
        throw AuthoringError(
            QStringLiteral("--transition takes a number from 0 to 165 or \"random\""));

    ShowJson::Document document;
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
            sound.Play_Sound = i == 0;
            sound.Loop = true;
            if (i == count - 1) {
                sound.FadeOption = foFadeDown;
                sound.FadeTime = std::max(slide->Additional_Time, 0);
                sound.Volume = 0;
            }
        }
        slide.release()->AddToShow(&show, show.SlideCount());
        document.thumbnailIndex.push_back(std::nullopt);
    }

    if (kind == OutputKind::Json) {
        // Paths relative to the document, so the folder can move; thumbnails are made by build.
        const QDir base = QFileInfo(output).absoluteDir();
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
        checkOutput(output, inputs);
        out.write(json.toUtf8() + '\n');
        out.commit();
        return warnings;
    }
    const QStringList media = resolveMedia(show, QString(), output, warnings);
    return writeDocument(document, output, media, QString(), output, player, {}, warnings);
}

} // namespace Authoring
