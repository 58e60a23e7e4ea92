#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

class TSlide;

// Load statuses.
using TLoadStatus = std::uint16_t;
constexpr TLoadStatus lsLoaded = 1;
constexpr TLoadStatus lsNotLoaded = 2;
constexpr TLoadStatus lsFailed = 7;

// What kind of graphic a picture holds. Icons and metafiles cannot be taken over as a bitmap:
// they are drawn onto one (see RotatedBitmap and ComposeSlide).
enum class TGraphicKind { None, Bitmap, Icon, Metafile };

// The picture object a load fills. "Loaded with no graphic" is Kind None. A bitmap's Image may
// also be null (a video whose first frame could not be fetched is loaded as an empty bitmap).
// Image is RGB32 for opaque pictures and ARGB32 where the file has transparency.
struct TPicture
{
    TGraphicKind Kind = TGraphicKind::None;
    QImage Image;
    // The size the file declares; differs from Image.size() when a JPEG was decoded at a
    // reduced DCT scale.
    QSize SourceSize;

    bool hasGraphic() const { return Kind != TGraphicKind::None && !Image.isNull(); }
    int width() const { return Image.width(); }
    int height() const { return Image.height(); }
    void clear() { *this = TPicture(); }
};

// Upper bounds of what one picture may claim; larger headers are refused as failed loads.
constexpr int MaxPictureSide = 32768;
constexpr qint64 MaxPicturePixels = qint64(1) << 27; // 128 Mi pixels, 512 MiB as RGB32
constexpr qint64 MaxPictureFileSize = qint64(1) << 30;

// Whether a decoded picture of width x height stays within the bounds above.
bool pictureWithinBounds(qint64 width, qint64 height);
// The message of a picture refused for its size, and the test for it.
QString pictureTooLargeMessage(qint64 width, qint64 height);
bool isPictureTooLargeMessage(const QString &message);

// Loads FileName into Picture. Never throws. Message is empty unless the load failed.
// A non-empty Box lets a JPEG decode at the smallest DCT scale that still covers it (the
// picture is resampled to its box afterwards anyway); an empty Box decodes at full size.
TLoadStatus
LoadPicture(const QString &FileName, TPicture &Picture, QString &Message, QSize Box = QSize());

// The first frame (position 0) of a video at the video's size: lsLoaded or lsNotLoaded; a
// failure sets the loader's message.
TLoadStatus LoadAviFirstFrame(const QString &FileName, TPicture &Picture);

// LoadPicture with the message dropped, as the composer uses it; only a picture refused for its
// size is reported, on standard error, since the slide then silently lacks its picture.
TLoadStatus LoadSlidePicture(const TSlide &Slide,
                             const QString &FileName,
                             TPicture &Picture,
                             QSize Box = QSize());

// The status and message of the current (or last) load.
TLoadStatus LoaderStatus();
QString LoaderMessage();
