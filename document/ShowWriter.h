#pragma once

#include "document/SlideShow.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// Writes show files of every version from a description: the inverse of the document's readers.
// The tests build their show files with it; the authoring commands write 7.0 shows with it.
namespace ShowWriter {

enum class Version {
    Lumivue70,
    Lumivue60,
    Lumivue52,
    Lumivue50,
    Lumivue40,
    Brightfold30,
    Brightfold20
};

QByteArray versionText(Version version);
std::uint8_t versionFlags(Version version);

// The sound fields of 6.0 slide records (in place of the sound and schedule records of 7.0).
struct OldSoundFields
{
    bool Play_Sound = false;
    QString Folder;
    QString Name;
    bool Loop = false;
};

// A slide record of versions 6.0 and 7.0. Enumerations are written as the byte given.
struct ItemisedSlide
{
    TBackground Background;
    bool Center = true;
    TTransition Transition;
    std::uint8_t Duration = sdTimeElapsed;
    std::int32_t Additional_Time = 5500;
    QString PictureFolder;
    QString PictureName;
    std::int16_t PictureHeight = 0;
    std::int16_t PictureWidth = 0;
    std::int16_t PictureTop = 0;
    std::int16_t PictureLeft = 0;
    bool Show_Caption = false;
    TCaption Caption;
    TSlideSound ForeSound {0}; // 7.0
    TSlideSound BackSound {1}; // 7.0
    TSchedule Schedule; // 7.0
    OldSoundFields OldSound; // 6.0
    bool Animate = false;
    std::uint8_t ExtraByte = 0; // 6.0: the byte after Animate
    bool Overlay = false;
    std::uint8_t Rotation = r0;
    std::uint8_t Style_Sheet_Options = 0;
    QByteArray Thumbnail; // a bitmap file image, or empty for none
    std::optional<std::int32_t> ThumbnailLength; // written in place of Thumbnail.size()
};

// A fixed-block slide record of versions up to 5.2.
struct LegacySlide
{
    QString PictureFolder;
    QString PictureName;
    TColor BackgroundColor = clBlack;
    std::int16_t PictureHeight = 0;
    std::int16_t PictureWidth = 0;
    std::int16_t PictureTop = 0;
    std::int16_t PictureLeft = 0;
    bool Center = true;
    bool Show_Caption = false;
    QString FontName = QStringLiteral("Times New Roman");
    std::int16_t FontSize = 10;
    TColor FontColor = clBlack;
    std::uint8_t FontStyle = 0;
    TColor BackColor = clWhite;
    std::int16_t Top = 0;
    std::int16_t Left = 0;
    std::int16_t Width = 200;
    std::uint8_t TransitionCode = 0;
    std::int16_t BlockSize = 0;
    bool Play_Sound = false;
    QString SoundFolder;
    QString SoundName;
    std::uint8_t Duration = sdTimeElapsed;
    std::int16_t DelaySeconds = 2;
    QByteArray Thumbnail; // a bitmap file image; the marker is set when it is not empty
    std::optional<std::int32_t> ThumbnailLength;
    QStringList CaptionLines;
    std::uint8_t ExtraByte = 0; // 5.2: the byte after the block
};

struct Show
{
    Version version = Version::Lumivue70;
    // Replaces the header's length byte and version text when set (at most 41 bytes).
    std::optional<QByteArray> header;
    bool LoopShow = false;
    bool RelocateFiles = false;
    std::int32_t DesignWidth = 1024;
    std::int32_t DesignHeight = 768;
    bool ShowMouseCursor = false;
    // The style sheet record (6.0 and 7.0); Duration is written as its byte.
    TStyleSheet StyleSheet;
    // Writes the style sheet's background as its colour alone.
    bool BareColourBackground = false;
    std::vector<ItemisedSlide> Slides; // 6.0 and 7.0
    std::vector<LegacySlide> LegacySlides; // up to 5.2
    // Every string with the long tag 12 instead of tag 6.
    bool LongStrings = false;
};

QByteArray write(const Show &show);
// Writes the file; false when it cannot be written.
bool writeFile(const QString &path, const Show &show);

// The offsets of a written file's parts, as write() laid them out.
struct Layout
{
    qint64 slidesStart = 0;
    std::vector<qint64> slideStarts;
};
QByteArray write(const Show &show, Layout &layout);

// A Windows bitmap file image of 'image' at 32 bits per pixel (the fourth byte of every pixel
// is 'fourthByte', not alpha) or 24 bits per pixel.
QByteArray bitmapFile(const QImage &image, int bitsPerPixel = 32, std::uint8_t fourthByte = 0);

// The description of a document as a 7.0 file. thumbnails[i] is slide i's thumbnail image
// (stored as a 32-bit bitmap file; a null image or a missing entry: none). With 'relocate' the
// file carries the relocation flag and every stored path is written as the folder ".\" and its
// name part, so the player finds the files beside the show wherever it lies; otherwise paths
// are written as they are.
Show describe(const TSlideShow &document, const std::vector<QImage> &thumbnails, bool relocate);

} // namespace ShowWriter
