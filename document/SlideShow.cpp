/*
 * Holds the behaviour of the show in memory: default values, path views, schedules, copying of
 * slides and the lifetime of a show with its slides. Copies are built from the parts' CopyFrom()
 * methods, which CopySlideSettings() combines; ApplyStyleSheet() and TClipBoardSlide::Assign()
 * start from that result and adjust it. Now() feeds the schedule defaults and can be given another
 * source through setNowSource(). Date-times are days counted from 1899-12-30, with the time of day
 * as the fraction.
 */
#include "document/SlideShow.h"

#include <QFile>

#include "base/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <numeric>

int ShowCounter = 0;
QString ShowFolder;
bool RelocateFiles = false;
std::function<void()> WarningSound;

namespace {

// Day 0 of the date-time numbers.
QDate dateTimeEpoch()
{
    return QDate(1899, 12, 30);
}
constexpr double MsPerDay = 86400000.0;
// 23:59:59.999 as a fraction of a day.
constexpr double LastMsOfDay = (MsPerDay - 1) / MsPerDay;

std::function<TDateTime()> &nowSource()
{
    // A local static exists from the first call on, so Now() also works while objects of other
    // files are still being initialised.
    static std::function<TDateTime()> source;
    return source;
}

// The whole-day part, truncated toward zero, and the rest.
double wholeDays(double value)
{
    return std::trunc(value);
}
double fraction(double value)
{
    // Keeps the sign of the value: -1.25 splits into -1 and -0.25.
    return value - std::trunc(value);
}

double timeOfDayMs(double value)
{
    return std::round(fraction(value) * MsPerDay);
}

QString executableFolder()
{
    QString folder;
    // applicationDirPath() needs an application object; without one the folder is taken from the
    // link to the running executable.
    if (QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    else
        folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return Paths::withTrailingSlash(folder);
}

} // namespace

QSize currentScreenSize()
{
    // The cast gives null without an application and for one without a GUI. Both cases, and a GUI
    // without a screen, use the fixed size below.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return screen->size();
    }
    return QSize(1024, 768);
}

TDateTime dateTimeFromQDateTime(const QDateTime &dateTime)
{
    // 1900-01-01 06:00 is two days and a quarter after the epoch, so it becomes 2.25.
    const double days = static_cast<double>(dateTimeEpoch().daysTo(dateTime.date()));
    return days + dateTime.time().msecsSinceStartOfDay() / MsPerDay;
}

TDateTime Now()
{
    if (const auto &source = nowSource())
        return source();
    return dateTimeFromQDateTime(QDateTime::currentDateTime());
}

void setNowSource(std::function<TDateTime()> source)
{
    // An empty function brings back the system clock, because Now() tests the source before
    // calling it.
    nowSource() = std::move(source);
}

// Strips every code unit up to 32 from both ends, control characters included, but keeps a
// no-break space (160). Text made only of such characters gives an empty string.
QString trimText(const QString &text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

// --- TCaption, TBackground, TSlideSound ---

TCaption::TCaption()
    : Width(static_cast<std::int16_t>(currentScreenSize().width() / 4))
{ }

// Leaves Slide untouched, so the destination keeps its own owner.
void TBackground::CopyFrom(const TBackground &source)
{
    Color = source.Color;
    Brush_Style = source.Brush_Style;
    Texture = source.Texture;
    Use_Texture = source.Use_Texture;
    Texture_Tiled = source.Texture_Tiled;
}

QString TPathViews::FilePathPart() const
{
    return Paths::asciiLower(Paths::pathPart(FileName));
}

QString TPathViews::FileNamePart() const
{
    return Paths::asciiLower(Paths::namePart(FileName));
}

// The value is joined to the name as it stands, so it must end in its separator. The name keeps
// its case, because it is taken from FileName and not from the lower-cased view.
void TPathViews::setFilePathPart(const QString &value)
{
    FileName = value + Paths::namePart(FileName);
}

void TPathViews::setFileNamePart(const QString &value)
{
    FileName = Paths::pathPart(FileName) + value;
}

void TSlideSound::CopyFrom(const TSlideSound &source)
{
    Play_Sound = source.Play_Sound;
    FileName = source.FileName;
    FadeOption = source.FadeOption;
    FadeTime = source.FadeTime;
    Volume = source.Volume;
    Loop = source.Loop;
}

// --- TSchedule ---

TSchedule::TSchedule()
    : StartDateTime(wholeDays(Now()))
    , EndDateTime(static_cast<double>(dateTimeEpoch().daysTo(QDate(2999, 1, 1))) + LastMsOfDay)
    , DlyEndTime(LastMsOfDay)
{ }

TDateTime TSchedule::StartDate() const
{
    return wholeDays(StartDateTime);
}
TDateTime TSchedule::StartTime() const
{
    return fraction(StartDateTime);
}
TDateTime TSchedule::EndDate() const
{
    return wholeDays(EndDateTime);
}
TDateTime TSchedule::EndTime() const
{
    return fraction(EndDateTime);
}
void TSchedule::setStartDate(TDateTime value)
{
    // Replaces the day and keeps the time: 45000.25 set to 45010.9 becomes 45010.25. The other
    // three setters work the same way on their own half.
    StartDateTime = wholeDays(value) + StartTime();
}
void TSchedule::setStartTime(TDateTime value)
{
    StartDateTime = StartDate() + fraction(value);
}
void TSchedule::setEndDate(TDateTime value)
{
    EndDateTime = wholeDays(value) + EndTime();
}
void TSchedule::setEndTime(TDateTime value)
{
    EndDateTime = EndDate() + fraction(value);
}

// A moment must pass three tests: its weekday is in DayMask, it lies between the start and end
// date-times, and its time of day is in the daily window. All bounds are inclusive.
bool TSchedule::isActiveAt(TDateTime now) const
{
    // Converting a NaN to the int weekday below would be undefined.
    if (!std::isfinite(now))
        return false;
    // 1899-12-30 was a Saturday.
    const double days = std::floor(now);
    // Sunday is bit 0. Day 0 gives 6, Saturday, and day 1 gives 0. The added 7 handles days before
    // the epoch: for day -8 the inner remainder is -2, which becomes 5, Friday.
    const int weekday = static_cast<int>(std::fmod(std::fmod(days + 6.0, 7.0) + 7.0, 7.0));
    if (!(DayMask & (1u << weekday)))
        return false;
    // Written as a negated "inside" test so that a NaN bound makes the schedule inactive.
    if (!(StartDateTime <= now && now <= EndDateTime))
        return false;
    // Times of day compare in whole milliseconds: a fraction taken of a date-time carries the
    // rounding of its day part, so equal times would otherwise rarely compare equal.
    const double t = timeOfDayMs(now);
    const double s = timeOfDayMs(DlyStartTime);
    const double e = timeOfDayMs(DlyEndTime);
    if (s <= e)
        return s <= t && t <= e;
    // The window runs over midnight: 22:00 to 02:00 accepts 23:00 and 01:00 but not 12:00. The
    // weekday test above still uses the day of the moment itself.
    return t >= s || t <= e;
}

// --- TStyleSheet ---

TStyleSheet::TStyleSheet()
    : RandomPool(TransitionEffectCount)
{
    for (TCaption &caption : FixedCaptions) {
        caption.HorzPosition = 1;
        caption.VertPosition = 2;
    }
    // Puts each effect number from 0 to the count less one into the pool once.
    std::iota(RandomPool.begin(), RandomPool.end(), std::uint8_t(0));
}

// --- TSlide ---

TSlide::TSlide(TSlideShow *show)
    : Additional_Time(0)
    , Show(show)
    , Background(this)
{
    Additional_Time = Transition.Milliseconds + 2500;
}

TSlide::~TSlide() = default;

void TSlide::AddToShow(TSlideShow *AShow, int AIndex)
{
    // From here on the slide belongs to the list's show, whose destructor deletes it.
    AShow->Slides->Insert(AIndex, FileNamePart(), this);
}

void TSlideList::Insert(int index, const QString &name, TSlide *slide)
{
    // An index below 0 inserts at the front and one past the end appends.
    index = std::clamp(index, 0, Count());
    m_entries.insert(m_entries.begin() + index, Entry {name, slide});
}

void TClipBoardSlide::Assign(const TSlide &ASource, bool AWithThumbnail)
{
    CopySlideSettings(*this, ASource, AWithThumbnail);
    // CopySlideSettings() has taken over the source's Show; a clipboard slide must stand without
    // one, since it may outlive it.
    Show = nullptr;
    if (AWithThumbnail && ASource.ThumbnailIndex >= 0) {
        GetSlideThumbnail(ASource, Thumbnail);
        // The index was left at -1 by the copy; 0 marks the clip's own Thumbnail as filled.
        ThumbnailIndex = 0;
    }
}

// --- copies ---

void CopySlideSettings(TSlide &ADest, const TSlide &ASource, bool AWithThumbnail)
{
    ADest.FileName = ASource.FileName;
    ADest.PictureHeight = ASource.PictureHeight;
    ADest.PictureWidth = ASource.PictureWidth;
    ADest.PictureTop = ASource.PictureTop;
    ADest.PictureLeft = ASource.PictureLeft;
    ADest.Center = ASource.Center;
    ADest.Overlay = ASource.Overlay;
    ADest.Show_Caption = ASource.Show_Caption;

    ADest.Caption.CopyFrom(ASource.Caption);
    ADest.Background.CopyFrom(ASource.Background);
    ADest.Transition.CopyFrom(ASource.Transition);
    ADest.ForeSound.CopyFrom(ASource.ForeSound);
    ADest.BackSound.CopyFrom(ASource.BackSound);
    ADest.Schedule.CopyFrom(ASource.Schedule);

    ADest.Duration = ASource.Duration;
    ADest.Additional_Time = ASource.Additional_Time;
    ADest.Rotation = ASource.Rotation;
    ADest.Style_Sheet_Options = ASource.Style_Sheet_Options;

    // Reset first, so that a copy without its thumbnail does not refer to a picture.
    ADest.ThumbnailIndex = -1;
    const auto *clipSource = dynamic_cast<const TClipBoardSlide *>(&ASource);
    // A clipboard slide has no show to pass on, so the destination keeps its own. This must come
    // before AddThumbnail() below, which needs that show.
    if (!clipSource)
        ADest.Show = ASource.Show;
    // Between ordinary slides the index is copied and both refer to the same picture. From the
    // clipboard the picture is added to the destination's show and gets a new index.
    if (AWithThumbnail && !dynamic_cast<const TClipBoardSlide *>(&ADest)) {
        ADest.ThumbnailIndex = ASource.ThumbnailIndex;
        if (clipSource && clipSource->ThumbnailIndex >= 0) {
            // A slide outside any show has nowhere to keep the picture.
            ADest.ThumbnailIndex = ADest.Show
                ? static_cast<std::int16_t>(ADest.Show->AddThumbnail(&clipSource->Thumbnail))
                : std::int16_t(-1);
        }
    }
    ADest.SlideNumber = ASource.SlideNumber;
}

void ApplyStyleSheet(TSlide &ADest,
                     const TSlide &ASource,
                     const TStyleSheet &AStyleSheet,
                     bool AWithThumbnail)
{
    // The full copy comes first; each option set on the source slide then replaces its group of
    // fields with the sheet's. The caption's text, place and width have no option and stay the
    // slide's own.
    CopySlideSettings(ADest, ASource, AWithThumbnail);
    const SStyleSheetOptions options = ASource.Style_Sheet_Options;
    if (options & ssOption(ssTransition))
        ADest.Transition.CopyFrom(AStyleSheet.Transition);
    if (options & ssOption(ssBackground)) {
        ADest.Background.CopyFrom(AStyleSheet.Background);
        ADest.Background.Slide = &ADest;
    }
    TCaption &caption = ADest.Caption;
    const TCaption &sheet = AStyleSheet.Caption;
    if (options & ssOption(ssCaptionFont)) {
        caption.Font = sheet.Font;
        caption.FontOptions = sheet.FontOptions;
    }
    if (options & ssOption(ssCaptionJustification)) {
        caption.Alignment = sheet.Alignment;
        caption.HorzPosition = sheet.HorzPosition;
        caption.VertPosition = sheet.VertPosition;
    }
    if (options & ssOption(ssCaptionBorder)) {
        caption.BorderWidth = sheet.BorderWidth;
        caption.BorderColor = sheet.BorderColor;
    }
    if (options & ssOption(ssCaptionBackground)) {
        caption.BackColor = sheet.BackColor;
        caption.Transparent = sheet.Transparent;
    }
    if (options & ssOption(ssDuration)) {
        ADest.Duration = AStyleSheet.Duration;
        ADest.Additional_Time = AStyleSheet.Additional_Time;
    }
}

// --- TSlideShow ---

TSlideShow::TSlideShow(TSlideList *ASlideList, TImageList *AThumbnails)
    : Slides(ASlideList ? ASlideList : new TSlideList)
    , ExternalSlideList(ASlideList != nullptr)
    , Thumbnails(AThumbnails)
{
    ++ShowCounter;
    FileName = executableFolder() + QStringLiteral("SlideShow") + QString::number(ShowCounter)
        + QStringLiteral(".sho");
    const QSize screen = currentScreenSize();
    DesignWidth = screen.width();
    DesignHeight = screen.height();
    if (Thumbnails) {
        // A list handed in loses its pictures and gets this show's image size, so two shows cannot
        // share one.
        Thumbnails->Clear();
        Thumbnails->Width = 60;
        Thumbnails->Height = 60;
        Thumbnails->AllocBy = 64;
        Thumbnails->Masked = false;
    }
}

// Deletes the slides even when the list came from the caller; then only the list object is spared,
// and handed back empty.
TSlideShow::~TSlideShow()
{
    // Front to back; the list is emptied once at the end rather than entry by entry.
    for (const TSlideList::Entry &entry : *Slides)
        delete entry.Slide;
    Slides->Clear();
    if (!ExternalSlideList)
        delete Slides;
    if (Thumbnails)
        Thumbnails->Clear();
}

bool isShowFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(41);
    // The cast matters: a byte from 128 up could be negative as a char and pass the test. 40 is
    // the longest text that fits the 41 bytes after its length byte.
    if (header.isEmpty() || std::uint8_t(header.at(0)) > 40)
        return false;
    return VersionFlags(header.left(1 + std::uint8_t(header.at(0)))) != 0;
}
