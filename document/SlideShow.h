#pragma once

#include "document/ImageList.h"
#include "document/ShowStream.h"
#include "document/TransitionUnit.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TSlideShow;
class TSlide;

// The show document: slides with their picture, background, caption, transition, sounds and
// schedule, and the show-wide style sheet. Positions and sizes are in design pixels (pixels of
// the DesignWidth x DesignHeight screen the show was laid out for).
//
// Enumerations are stored as one byte; a byte outside the enumeration is kept as it is.

enum TRotation : std::uint8_t { r0, r90, r180, r270 };
enum TFadeOption : std::uint8_t { foNone, foFadeUp, foFadeDown };
enum TDayOfWeek : std::uint8_t { Sun, Mon, Tue, Wed, Thu, Fri, Sat };
// A set of TDayOfWeek: bit n = day n (bit 0 Sunday).
using SDayOfWeek = std::uint8_t;
constexpr SDayOfWeek AllDays = 127;

enum TSlideDurationType : std::uint8_t {
    sdEnterPressed,
    sdTimeElapsed,
    sdForeSoundEnded,
    sdBackSoundEnded,
    sdForeSoundSync,
    sdBackSoundSync,
};

enum TStyleSheetOptions : std::uint8_t {
    ssTransition,
    ssBackground,
    ssCaptionFont,
    ssCaptionJustification,
    ssCaptionBorder,
    ssCaptionBackground,
    ssDuration,
};
// A set of TStyleSheetOptions: bit n = option n.
using SStyleSheetOptions = std::uint8_t;
constexpr SStyleSheetOptions ssOption(TStyleSheetOptions option)
{
    return static_cast<SStyleSheetOptions>(1u << option);
}

enum TBrushStyle : std::uint8_t {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross,
};

// Font style bits.
enum : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// The size of the screen: the primary screen when a GUI application runs, else 1024 x 768.
QSize currentScreenSize();

// Date-times are days since 1899-12-30 with the time of day as the fraction.
using TDateTime = double;
// The current local date-time. Tests replace the source (an empty function restores the
// system's clock).
TDateTime Now();
void setNowSource(std::function<TDateTime()> source);
TDateTime dateTimeFromQDateTime(const class QDateTime &dateTime);

struct TFont
{
    QString Name = QStringLiteral("Times New Roman");
    std::int32_t Size = 10; // points
    TColor Color = clBlack;
    std::uint8_t Style = 0; // fsBold | fsItalic | fsUnderline | fsStrikeOut
};

class TCaption
{
public:
    TCaption();

    QStringList Lines;
    TFont Font;
    TColor BackColor = clWhite;
    bool Transparent = false;
    std::int16_t Top = 0;
    std::int16_t Left = 0;
    std::int16_t Width; // the screen width / 4
    std::int16_t BorderWidth = 0;
    TColor BorderColor = clBlack;
    std::uint8_t Alignment = 0; // 0 left, 1 centre, 2 right
    std::uint8_t HorzPosition = 0; // 0 at Left, 1 centred, 2 left edge, 3 right edge
    std::uint8_t VertPosition = 0; // 0 at Top, 1 centred, 2 top edge, 3 bottom edge
    std::uint8_t FontOptions = 0;

    void CopyFrom(const TCaption &source) { *this = source; }
    void LoadFromStream(ShowStream &stream, std::uint8_t flags);
};

class TBackground
{
public:
    TBackground()
        : Slide(nullptr)
    { }
    explicit TBackground(TSlide *slide)
        : Slide(slide)
    { }

    TColor Color = clBlack;
    TBrushStyle Brush_Style = bsClear;
    QString Texture;
    bool Use_Texture = false;
    bool Texture_Tiled = true;
    TSlide *Slide; // not owned; absent for the style sheet's background

    // Settings only, never Slide.
    void CopyFrom(const TBackground &source);
    void LoadFromStream(ShowStream &stream, std::uint8_t flags);
};

// Folder and file-name views of a full path. The path splits after its last '\', '/' or ':';
// the getters are lower case, the setters keep the case of the part they do not replace.
class TPathViews
{
public:
    QString FileName;

    QString FilePathPart() const;
    QString FileNamePart() const;
    // FileName := value + current file-name part (no separator is inserted).
    void setFilePathPart(const QString &value);
    // FileName := current folder part + value.
    void setFileNamePart(const QString &value);
};

class TSlideSound : public TPathViews
{
public:
    explicit TSlideSound(std::uint8_t soundKind)
        : SoundKind(soundKind)
    { }

    bool Play_Sound = false;
    TFadeOption FadeOption = foNone;
    std::int32_t FadeTime = 0;
    std::uint16_t Volume = 255;
    bool Loop = false;
    std::uint8_t SoundKind; // 0 foreground, 1 background

    // Settings only, never SoundKind.
    void CopyFrom(const TSlideSound &source);
    void LoadFromStream(ShowStream &stream);
};

class TSchedule
{
public:
    TSchedule();

    TDateTime StartDateTime; // today at 00:00
    TDateTime EndDateTime; // 2999-01-01 23:59:59.999
    TDateTime DlyStartTime = 0.0;
    TDateTime DlyEndTime;
    SDayOfWeek DayMask = AllDays;

    // Views of the two date-times: the whole-day part (truncated toward zero) and the fraction.
    TDateTime StartDate() const;
    TDateTime StartTime() const;
    TDateTime EndDate() const;
    TDateTime EndTime() const;
    void setStartDate(TDateTime value);
    void setStartTime(TDateTime value);
    void setEndDate(TDateTime value);
    void setEndTime(TDateTime value);

    // Whether Now() lies in the schedule: weekday in DayMask, inside the period, inside the
    // daily window (a window whose start is after its end runs across midnight).
    bool IsActiveNow() const { return isActiveAt(Now()); }
    bool isActiveAt(TDateTime now) const;

    void CopyFrom(const TSchedule &source) { *this = source; }
    void LoadFromStream(ShowStream &stream);
};

class TStyleSheet
{
public:
    TStyleSheet();

    TBackground Background;
    TCaption Caption;
    std::array<TCaption, 3> FixedCaptions;
    TTransition Transition;
    TSlideDurationType Duration = sdTimeElapsed;
    std::int32_t Additional_Time = 5000;
    std::vector<std::uint8_t> RandomPool; // 0..165

    void LoadFromStream(ShowStream &stream, std::uint8_t flags);
};

class TSlide : public TPathViews
{
public:
    explicit TSlide(TSlideShow *show = nullptr);
    virtual ~TSlide();
    TSlide(const TSlide &) = delete;
    TSlide &operator=(const TSlide &) = delete;

    bool Center = true;
    bool Show_Caption = false;
    TSlideDurationType Duration = sdTimeElapsed;
    std::int32_t Additional_Time;
    TRotation Rotation = r0;
    SStyleSheetOptions Style_Sheet_Options = 0;
    bool Animate = false;
    bool Overlay = false;
    TSlideShow *Show; // not owned
    TBackground Background;
    std::int16_t PictureHeight = 0;
    std::int16_t PictureWidth = 0;
    std::int16_t PictureTop = 0;
    std::int16_t PictureLeft = 0;
    TCaption Caption;
    TTransition Transition;
    TSlideSound ForeSound {0};
    TSlideSound BackSound {1};
    TSchedule Schedule;
    std::int16_t ThumbnailIndex = -1;
    std::int32_t SlideNumber = 0;

    // Inserts the slide into AShow's Slides at AIndex; the show then owns it.
    void AddToShow(TSlideShow *AShow, int AIndex);
};

// A slide outside any show that carries its thumbnail itself; ThumbnailIndex >= 0 means it has
// one.
class TClipBoardSlide : public TSlide
{
public:
    TClipBoardSlide()
        : TSlide(nullptr)
    { }

    QImage Thumbnail;

    // CopySlideSettings, then no show; with AWithThumbnail the source's thumbnail is drawn into
    // Thumbnail.
    void Assign(const TSlide &ASource, bool AWithThumbnail);
};

// The slides of a show in play order: the slide's lower-case file-name part and the slide.
class TSlideList
{
public:
    struct Entry
    {
        QString Name;
        TSlide *Slide;
    };

    int Count() const { return static_cast<int>(m_entries.size()); }
    const QString &Strings(int index) const { return m_entries.at(std::size_t(index)).Name; }
    TSlide *Objects(int index) const { return m_entries.at(std::size_t(index)).Slide; }
    void Insert(int index, const QString &name, TSlide *slide);
    void Clear() { m_entries.clear(); }

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};

class TSlideShow : public TPathViews
{
public:
    // ASlideList and AThumbnails are not owned; either may be absent.
    explicit TSlideShow(TSlideList *ASlideList = nullptr, TImageList *AThumbnails = nullptr);
    ~TSlideShow();
    TSlideShow(const TSlideShow &) = delete;
    TSlideShow &operator=(const TSlideShow &) = delete;

    bool LoopShow = false;
    // FileName (from TPathViews): the full path of the show file.
    TSlideList *Slides;
    bool ExternalSlideList;
    std::int32_t DesignWidth;
    std::int32_t DesignHeight;
    TStyleSheet StyleSheet;
    TImageList *Thumbnails;
    bool ShowMouseCursor = false;

    int SlideCount() const { return Slides->Count(); }
    TSlide *Slide(int index) const { return Slides->Objects(index); }

    // Loads the show file. False after the "Missing File" message or the refusal of a file that
    // is not a show file; ReadError, InvalidGraphicError and FileOpenError propagate, with the
    // slides read so far kept.
    bool LoadFromFile(const QString &AFileName);
    // LoadFromFile from step 2 on, on an open device that holds the file AFileName.
    bool loadFromDevice(QIODevice &device, const QString &AFileName);

    std::unique_ptr<TSlide> ReadSlide(ShowStream &stream, std::uint8_t flags);
    std::unique_ptr<TSlide> ReadLegacySlide(ShowStream &stream, std::uint8_t flags);

    // Stores a copy of ABitmap in Thumbnails and returns its index; -1 without a list or a
    // bitmap; negative when the list cannot take it even after a rebuild (after the "Thumbnail
    // Capacity Exceeded" message).
    int AddThumbnail(const QImage *ABitmap);
};

// Module values shared by the readers.
extern int ShowCounter;
extern QString ShowFolder;
extern bool RelocateFiles;

// Called for the system warning sound before the refusal message (empty: silent).
extern std::function<void()> WarningSound;

// The version flags of a version text (length byte + text), 0 for an unknown one.
std::uint8_t VersionFlags(const QByteArray &lengthAndText);
// Whether the file at 'path' starts with the header of a show file of a known version.
bool isShowFile(const QString &path);

// Copies one slide into another (settings, sub-records, thumbnail link, number).
void CopySlideSettings(TSlide &ADest, const TSlide &ASource, bool AWithThumbnail);

// The effective slide: ASource copied into ADest, then the groups of ASource's
// Style_Sheet_Options taken from the style sheet.
void ApplyStyleSheet(TSlide &ADest,
                     const TSlide &ASource,
                     const TStyleSheet &AStyleSheet,
                     bool AWithThumbnail);

// Makes ABitmap 60 x 60 and copies the slide's thumbnail into it; failures are silent and leave
// it black.
void GetSlideThumbnail(const TSlide &ASlide, QImage &ABitmap);

// Removes the characters of code 32 or below from both ends.
QString trimText(const QString &text);
