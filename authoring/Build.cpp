#include "authoring/Authoring.h"

#include "authoring/ShowOutput.h"
#include "document/SlideShow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Authoring {

QStringList build(const QString &jsonFile, const QString &output, const QString &player)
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

} // namespace Authoring
