#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TSlideShow;

// The show document as JSON: the one text that `info --json` prints, `extract` writes as
// show.json and `build` reads. Keys keep the document's field order; enumerations are written
// by name (or as their number outside the enumeration), sets as arrays of names, colours as
// numbers, date-times as day numbers.
namespace ShowJson {

// A document that cannot be read back, with the one-line message the user is shown.
class DocumentError : public Error
{
public:
    using Error::Error;
};

// Rewrites a file path of the show (pictures, textures, sounds, the show file and its folder).
using PathMap = std::function<QString(const QString &path)>;

// The document of a loaded show as one JSON object (no line end). 'paths', when given, rewrites
// every file path before it and its folder and name views are written.
QString write(const TSlideShow &show, const PathMap &paths = {});

// The name of a TSlideDurationType, or its number outside the enumeration.
QString durationName(unsigned value);

// A document read back. Every field is optional and missing ones keep the model's defaults.
// The views derived from other fields (FilePathPart, FileNamePart, TransitionType, SoundKind,
// SlideNumber, ShowFolder, RelocateFiles, the show's FileName) are checked for their type and
// otherwise not used. File paths are kept as written.
struct Document
{
    std::unique_ptr<TSlideShow> show;
    // Each slide's ThumbnailIndex as written, or nothing when the field is absent.
    std::vector<std::optional<int>> thumbnailIndex;
};

// Parses 'json'; throws DocumentError naming 'source' and the field's path ("Slides[2].Caption.
// Font.Size") for bad syntax, unknown fields, wrong types and values out of range.
Document read(const QByteArray &json, const QString &source);

} // namespace ShowJson
