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
// show.json and `build` reads, described field by field by desktop/show.schema.json. Written
// pretty-printed (two spaces, one field per line) in the document's field order; enumerations
// by name (or as their number outside the enumeration), sets as arrays of names, colours as
// "#RRGGBB", date-times as ISO 8601 text, a transition by its effect name. Fields the reader
// derives from others are not written. The reader also takes the older form: numbers for
// enumerations and colours, day numbers for dates, TransitionNumber, and the derived fields,
// which must then agree with what they are derived from.
namespace ShowJson {

// What a document may hold: larger ones are refused before they are parsed.
constexpr qsizetype MaxDocumentBytes = 64 * 1024 * 1024;
constexpr int MaxSlides = 10000;
// JSON values (numbers, strings, objects, ..., keys counted) in all: a slide with every field
// has about 170.
constexpr qsizetype MaxValues = qsizetype(MaxSlides) * 250;
// The largest band or roll width of a transition, in design pixels.
constexpr int MaxBandWidth = 32767;

// A document that cannot be read back, with the one-line message the user is shown.
class DocumentError : public Error
{
public:
    using Error::Error;
};

// Rewrites a file path of the show (pictures, textures, sounds, the show file and its folder).
using PathMap = std::function<QString(const QString &path)>;

// The picture a slide's thumbnail was made from, as "sha256:" and the file's digest in hex, or
// nothing when it is not known.
using ThumbnailSource = std::function<std::optional<QString>(int slide)>;

// The document of a loaded show as one pretty-printed JSON object (no line end at the end).
// 'paths', when given, rewrites every file path; 'thumbnailSource', when given, adds each
// slide's ThumbnailPicture.
QString write(const TSlideShow &show,
              const PathMap &paths = {},
              const ThumbnailSource &thumbnailSource = {});

// The name of a TSlideDurationType, or its number outside the enumeration.
QString durationName(unsigned value);

// A document read back. Every field but Slides is optional and missing ones keep the model's
// defaults. The views derived from other fields (FilePathPart, FileNamePart, TransitionType,
// SoundKind, SlideNumber) must agree with them; ShowFolder, RelocateFiles and the show's
// FileName, which older documents hold, describe where a show was read from and are not used.
// File paths are kept as written.
struct Document
{
    std::unique_ptr<TSlideShow> show;
    // Each slide's ThumbnailIndex as written, or nothing when the field is absent.
    std::vector<std::optional<int>> thumbnailIndex;
    // Each slide's ThumbnailPicture as written, or nothing when the field is absent.
    std::vector<std::optional<QString>> thumbnailPicture;
    // The slides that give no picture box (neither PictureWidth nor PictureHeight): their
    // picture is fitted into the design size, and centred unless PictureLeft or PictureTop is
    // given.
    struct FittedPicture
    {
        bool fit = false, left = false, top = false;
    };
    std::vector<FittedPicture> fitted;
};

// Parses 'json'; throws DocumentError naming 'source' and the field's path ("Slides[2].Caption.
// Font.Size") for bad syntax (comments, single quotes and UTF-16 text named as such), unknown
// fields, wrong types, values out of range, derived fields that disagree and documents over
// the limits above.
Document read(const QByteArray &json, const QString &source);

} // namespace ShowJson
