/*
 * Turns a JSON document into a show in the kind of output asked for. ShowJson::read yields the
 * show plus a note per slide on whether its picture box was left open; media paths are resolved
 * next, open boxes are computed from the pictures, and writeDocument produces the output.
 */
#include "authoring/Authoring.h"

#include "authoring/ShowOutput.h"
#include "document/SlideShow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Authoring {

QStringList
build(const QString &jsonFile, const QString &output, const QString &player, bool allowMissing)
{
    outputKind(output, false);
    QFile file(jsonFile);
    if (!file.open(QIODevice::ReadOnly))
        throw AuthoringError(
            QStringLiteral("cannot open \"%1\": %2").arg(jsonFile, file.errorString()));
    ShowJson::Document document;
    try {
        document = ShowJson::read(file.readAll(), jsonFile);
    } catch (const ShowJson::DocumentError &e) {
        throw AuthoringError(e.text());
    }
    const QString base = QFileInfo(jsonFile).absolutePath();
    QStringList warnings;
    // Has to come before the loop: pictureSize gets a slide's file name without the base folder,
    // so relative names must be resolved by then.
    const QStringList media = resolveMedia(*document.show, base, jsonFile, warnings, allowMissing);
    // A slide that gives no picture box shows its picture fitted and centred.
    TSlideShow &show = *document.show;
    for (int i = 0; i < show.SlideCount() && std::size_t(i) < document.fitted.size(); ++i) {
        const ShowJson::Document::FittedPicture &fitted = document.fitted[std::size_t(i)];
        TSlide &slide = *show.Slide(i);
        if (!fitted.fit || slide.FileName.isEmpty())
            continue;
        const QSize size = pictureSize(slide.FileName, slide.Rotation);
        // A picture whose size cannot be read keeps the box it has.
        if (size.isValid())
            fitPicture(slide, size, fitted.left, fitted.top);
    }
    return writeDocument(document,
                         jsonFile,
                         media,
                         QDir(base).filePath(ThumbnailFolder),
                         output,
                         player,
                         {jsonFile},
                         warnings);
}

} // namespace Authoring
