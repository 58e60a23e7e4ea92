// The show file: header, version flags, the show-level section and every record reader.

#include "base/AppName.h"
#include "base/Cp1252.h"
#include "base/Paths.h"
#include "base/Prompt.h"
#include "document/BitmapDecoder.h"
#include "document/SlideShow.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// Byte 0 is the length of the version text, bytes 1 to 40 hold the text, byte 41 is the loop flag
// and byte 42 the relocation flag. That makes 43 bytes before the fields that depend on the
// version.
constexpr qint64 HeaderSize = 43;
// The last field taken from the block is the 32-bit value at offset 1112, which ends exactly at
// byte 1116.
constexpr qint64 LegacyBlockSize = 1116;
const QString ApplicationTitle = AppName::title();

// Version bits.
constexpr std::uint8_t vfOldShowFields = 0x10;
constexpr std::uint8_t vfDesignSize = 0x08;
// Tested in ReadLegacySlide alone, which runs when vfItemised is clear, so it takes effect for the
// 5.2 flags 0x7C.
constexpr std::uint8_t vfLegacyExtraByte = 0x04;
// Chooses the slide layout: when set, the file has a style sheet and field-by-field records; when
// clear, slides are fixed blocks of LegacyBlockSize bytes.
constexpr std::uint8_t vfItemised = 0x02;
// Besides adding fields, this bit decides how stored durations and caption placements are to be
// interpreted; without it both go through a conversion.
constexpr std::uint8_t vf70 = 0x01;

// The flags are cumulative: a newer version has the bits of the one before it plus one more. No
// entry may be 0, because VersionFlags returns 0 for a text it does not know.
struct Version
{
    const char *text;
    std::uint8_t flags;
};
constexpr Version versions[] = {
    {"Lumivue 7.0", 0x7F},
    {"Lumivue 6.0", 0x7E},
    {"Lumivue 5.2", 0x7C},
    {"Lumivue 5.0", 0x78},
    {"Lumivue 4.0", 0x70},
    {"Brightfold 3.0", 0x60},
    {"Brightfold 2.0", 0x40},
};

// Reads one byte and drops it (a short read is no error).
void skipByte(ShowStream &stream)
{
    std::uint8_t ignored = 0;
    stream.read(ignored);
}

// A thumbnail index as the slide keeps it: indexes a 16-bit field cannot hold become "none".
std::int16_t thumbnailIndex(int index)
{
    // A plain cast would wrap 40000 to a negative number; here it becomes -1. The -1 that a full
    // image list returns passes through unchanged.
    if (index > std::numeric_limits<std::int16_t>::max())
        return -1;
    return static_cast<std::int16_t>(std::max(index, -1));
}

// The first 'length' characters of a counted text field of 'capacity' characters at 'at'.
QString countedText(const unsigned char *block, int at, int capacity)
{
    // The length byte can claim more than the field holds. A font name field of 32 characters with
    // a length byte of 200 yields 32 characters instead of running into the fields behind it.
    const int length = std::min<int>(block[at], capacity);
    return cp1252ToUnicode(reinterpret_cast<const char *>(block + at + 1), length);
}

// Copies the bytes because a field's offset need not suit the alignment of T. The caller must keep
// 'at' plus the size of T within the block; nothing is checked here.
template<typename T> T blockValue(const unsigned char *block, int at)
{
    T value;
    std::memcpy(&value, block + at, sizeof(T));
    return value;
}

// Placements of captions older than 7.0 are Booleans: True is centred, False at the position.
void readPlacement(ShowStream &stream, std::uint8_t flags, std::uint8_t &placement)
{
    // The result uses the 7.0 numbering, in which 0 is a given position and 1 is centred. If the
    // older byte cannot be read, the placement keeps the value it had.
    if (flags & vf70) {
        stream.read(placement);
        return;
    }
    std::uint8_t raw = 0;
    if (stream.readRaw(&raw, 1) == 1)
        placement = raw != 0 ? 1 : 0;
}

// The fixed-block transition codes: the row they name by type, style and sub-style, and what
// else they set.
struct LegacyTransition
{
    TTransitionType type;
    std::uint16_t style;
    std::uint16_t subStyle;
    // tedNone means that the code says nothing about a direction, and the transition's default
    // stays.
    std::uint8_t direction = tedNone;
    // Tells which block dimensions take the block size stored in the slide record.
    enum Blocks { NoBlocks, HeightOnly, HeightAndWidth } blocks = NoBlocks;
};

// Codes 0..41; every higher code stands for a random transition.
constexpr LegacyTransition legacyCodes[] = {
    {ttFlickerFree, 0, 0}, // 0
    {ttWipe, 0, 0, tedRight}, // 1
    {ttWipe, 0, 0, tedLeft}, // 2
    {ttWipe, 0, 0, tedDown}, // 3
    {ttWipe, 0, 0, tedUp}, // 4
    {ttWipe, 0, 0, tedLeft}, // 5
    {ttWipe, 0, 0, tedRight}, // 6
    {ttWipe, 0, 0, tedDown}, // 7
    {ttWipe, 0, 0, tedUp}, // 8
    {ttFuse, 2, 0}, // 9
    {ttFuse, 5, 0}, // 10
    {ttFuse, 2, 0}, // 11
    {ttFuse, 5, 0}, // 12
    {ttFuse, 2, 0}, // 13
    {ttFuse, 5, 0}, // 14
    {ttFuse, 5, 0}, // 15
    {ttFuse, 2, 0}, // 16
    {ttFuse, 6, 0}, // 17
    {ttDiagonal, 1, 1}, // 18
    {ttDiagonal, 1, 3}, // 19
    {ttDiagonal, 1, 4}, // 20
    {ttDiagonal, 1, 2}, // 21
    {ttDiagonal, 2, 1}, // 22
    {ttDiagonal, 2, 2}, // 23
    {ttDiagonal, 2, 3}, // 24
    {ttDiagonal, 2, 4}, // 25
    {ttCircle, 1, 2}, // 26
    {ttFuse, 5, 0}, // 27
    {ttFuse, 2, 0}, // 28
    {ttFuse, 5, 0}, // 29
    {ttFuse, 2, 0}, // 30
    {ttRadial, 3, 1}, // 31
    {ttBlock, 4, 0}, // 32
    {ttBlock, 4, 0}, // 33
    {ttBlock, 1, 0, tedNone, LegacyTransition::HeightOnly}, // 34
    {ttBlend, 0, 0}, // 35
    {ttBlock, 0, 0, tedNone, LegacyTransition::HeightAndWidth}, // 36
    {ttDrip, 0, 0, tedDown}, // 37
    {ttFuse, 1, 0}, // 38
    {ttCircle, 1, 2}, // 39
    {ttFuse, 2, 0}, // 40
    {ttFuse, 5, 0}, // 41
};
// A code is its position in the table, so an entry inserted in the middle would shift the meaning
// of the codes after it. The check catches a changed count, not a changed order.
static_assert(std::size(legacyCodes) == 42);

// Searches the effect table for the first row with the same type, style and sub-style. A
// combination without a row gives the random transition, so the result is usable in either case.
std::uint8_t rowOf(const LegacyTransition &t)
{
    for (int row = 0; row < TransitionEffectCount; ++row) {
        const TTransitionEffectRow &r = transitionEffectTable(row);
        if (r.Type == t.type && r.Style == t.style && r.SubStyle == t.subStyle)
            return static_cast<std::uint8_t>(row);
    }
    return RandomTransition;
}

// The transition a fixed-block record's old code stands for.
TTransition convertLegacyTransition(std::uint8_t code, std::int16_t blockSize)
{
    TTransition transition;
    // Codes from 42 on have no table entry and must be turned away before the table is indexed.
    if (code >= std::size(legacyCodes)) {
        transition.TransitionNumber = RandomTransition;
        return transition;
    }
    const LegacyTransition &legacy = legacyCodes[code];
    transition.TransitionNumber = rowOf(legacy);
    if (legacy.direction != tedNone)
        transition.Direction = legacy.direction;
    // Code 34 with a stored size of 20 gives blocks 20 high and 1200 wide; code 36 with the same
    // size gives 20 by 20.
    if (legacy.blocks == LegacyTransition::HeightOnly) {
        transition.BlockHeight = static_cast<std::uint16_t>(blockSize);
        transition.BlockWidth = 1200;
    } else if (legacy.blocks == LegacyTransition::HeightAndWidth) {
        transition.BlockHeight = static_cast<std::uint16_t>(blockSize);
        transition.BlockWidth = static_cast<std::uint16_t>(blockSize);
    }
    return transition;
}

} // namespace

// The argument is the length byte followed by the text: "Lumivue 7.0" has 11 characters, so it
// matches just an array of 12 bytes that starts with 11. Comparing the sizes first also keeps
// at(0) away from an empty array.
std::uint8_t VersionFlags(const QByteArray &lengthAndText)
{
    for (const Version &v : versions) {
        const auto length = static_cast<qsizetype>(std::strlen(v.text));
        if (lengthAndText.size() == length + 1 && lengthAndText.at(0) == char(length)
            && lengthAndText.mid(1) == QByteArray(v.text, length))
            return v.flags;
    }
    return 0;
}

// --- records shared by the style sheet and the slides ---

void TBackground::LoadFromStream(ShowStream &stream, std::uint8_t)
{
    stream.read(Color);
    stream.read(Brush_Style);
    Texture = stream.readSingleStringList();
    stream.read(Use_Texture);
    stream.read(Texture_Tiled);
    // Relocation keeps the bare file name and looks for it beside the show. ShowFolder and
    // RelocateFiles must therefore be set before a record is read, which loadFromDevice does.
    if (RelocateFiles && !Texture.isEmpty())
        Texture = ShowFolder + Paths::namePart(Texture);
}

// The reads follow the stored order, so moving one shifts the fields after it. Just the two
// placements depend on the version flags.
void TCaption::LoadFromStream(ShowStream &stream, std::uint8_t flags)
{
    stream.read(Top);
    stream.read(Left);
    stream.read(Width);
    Font.Name = stream.readSingleStringList();
    stream.read(Font.Size);
    stream.read(Font.Color);
    stream.read(Font.Style);
    stream.read(BackColor);
    stream.read(Transparent);
    stream.read(BorderWidth);
    stream.read(BorderColor);
    Lines.clear();
    Lines = stream.readStringList();
    stream.read(Alignment);
    readPlacement(stream, flags, HorzPosition);
    readPlacement(stream, flags, VertPosition);
    stream.read(FontOptions);
}

void TStyleSheet::LoadFromStream(ShowStream &stream, std::uint8_t flags)
{
    // Some files store the background as its bare colour: fall back to that when the full
    // record does not read.
    const qint64 start = stream.position();
    try {
        Background.LoadFromStream(stream, flags);
    } catch (const ReadError &) {
        // The failed attempt has already consumed bytes, so the stream goes back to the start of
        // the background before its colour is read alone.
        stream.seek(start);
        stream.read(Background.Color);
    }
    Transition.LoadFromStream(stream, flags);
    Caption.LoadFromStream(stream, flags);
    stream.read(Duration);
    stream.read(Additional_Time);
    // Before 7.0 the numbering was different: old 1 waits for the foreground sound and old 2 for
    // the time, the reverse of the present order. Old 3 and 4 were fades, which a style sheet has
    // no sound to apply to, so they become elapsed time too. The early return is needed because
    // these files hold no fixed captions or random pool.
    if (!(flags & vf70)) {
        switch (Duration) {
        case 0:
            Duration = sdEnterPressed;
            break;
        case 1:
            Duration = sdForeSoundEnded;
            break;
        case 2:
        case 3:
        case 4:
            Duration = sdTimeElapsed;
            break;
        default:
            break;
        }
        return;
    }
    for (TCaption &caption : FixedCaptions)
        caption.LoadFromStream(stream, flags);
    // The pool's size is a single byte, which limits it to 255 entries. If the data ends here, the
    // pool stays as it was.
    std::uint8_t count = 0;
    if (stream.readRaw(&count, 1) == 1) {
        RandomPool.resize(count);
        stream.readRaw(RandomPool.data(), count);
    }
}

void TSlideSound::LoadFromStream(ShowStream &stream)
{
    stream.read(Play_Sound);
    FileName = stream.readSingleStringList();
    stream.read(FadeOption);
    stream.read(FadeTime);
    stream.read(Volume);
    stream.read(Loop);
    // A path that ends in a folder counts as no sound. This has to come before the relocation,
    // which would otherwise turn it into the show folder's own path.
    if (Paths::namePart(FileName).isEmpty())
        FileName.clear();
    if (!FileName.isEmpty() && RelocateFiles)
        FileName = ShowFolder + Paths::namePart(FileName);
}

// The date-times count days and the daily times are fractions of a day, the units in which the
// JSON code formats them.
void TSchedule::LoadFromStream(ShowStream &stream)
{
    stream.read(StartDateTime);
    stream.read(EndDateTime);
    stream.read(DlyStartTime);
    stream.read(DlyEndTime);
    stream.read(DayMask);
}

// --- slides ---

std::unique_ptr<TSlide> TSlideShow::ReadSlide(ShowStream &stream, std::uint8_t flags)
{
    auto slide = std::make_unique<TSlide>(this);
    slide->Background.LoadFromStream(stream, flags);
    stream.read(slide->Center);
    slide->Transition.LoadFromStream(stream, flags);
    stream.read(slide->Duration);
    stream.read(slide->Additional_Time);
    // Folder and file name are stored as two strings and joined as they are. In a relocated show
    // the caller replaces the folder afterwards.
    const QString folder = stream.readSingleStringList();
    const QString name = stream.readSingleStringList();
    slide->FileName = folder + name;
    stream.read(slide->PictureHeight);
    stream.read(slide->PictureWidth);
    stream.read(slide->PictureTop);
    stream.read(slide->PictureLeft);
    stream.read(slide->Show_Caption);
    slide->Caption.LoadFromStream(stream, flags);

    // Older records have one sound and no schedule, so BackSound and Schedule keep their defaults
    // there.
    if (flags & vf70) {
        slide->ForeSound.LoadFromStream(stream);
        slide->BackSound.LoadFromStream(stream);
        slide->Schedule.LoadFromStream(stream);
    } else {
        TSlideSound &sound = slide->ForeSound;
        stream.read(sound.Play_Sound);
        const QString soundFolder = stream.readSingleStringList();
        const QString soundName = stream.readSingleStringList();
        stream.read(sound.Loop);
        sound.FileName = (RelocateFiles ? ShowFolder : trimText(soundFolder)) + trimText(soundName);
        // The older duration numbering, whose fades belonged to the foreground sound.
        switch (slide->Duration) {
        case 0:
            slide->Duration = sdEnterPressed;
            break;
        case 1:
            slide->Duration = sdForeSoundEnded;
            break;
        case 2:
            slide->Duration = sdTimeElapsed;
            break;
        // The old fades lasted for the slide's additional time: code 3 with 5000 ms becomes
        // elapsed time plus a foreground fade down of 5000 ms.
        case 3:
            slide->Duration = sdTimeElapsed;
            sound.FadeOption = foFadeDown;
            sound.Volume = 0;
            sound.FadeTime = slide->Additional_Time;
            break;
        case 4:
            slide->Duration = sdTimeElapsed;
            sound.FadeOption = foFadeUp;
            sound.Volume = 255;
            sound.FadeTime = slide->Additional_Time;
            break;
        default:
            break;
        }
    }

    stream.read(slide->Animate);
    if (!(flags & vf70))
        skipByte(stream);
    stream.read(slide->Overlay);
    stream.read(slide->Rotation);
    stream.read(slide->Style_Sheet_Options);

    std::int32_t length = 0;
    stream.read(length);
    // A length of zero or less means that no picture follows, and the slide keeps its default
    // thumbnail index.
    if (length > 0) {
        const QImage bitmap = decodeBitmapFile(stream.readExactly(length, "a thumbnail"));
        slide->ThumbnailIndex = thumbnailIndex(AddThumbnail(&bitmap));
    }
    return slide;
}

std::unique_ptr<TSlide> TSlideShow::ReadLegacySlide(ShowStream &stream, std::uint8_t flags)
{
    // Zeroed first, so that fields missing from a short last record read as 0 or as empty text.
    unsigned char block[LegacyBlockSize] = {};
    stream.readRaw(block, LegacyBlockSize);
    if (flags & vfLegacyExtraByte)
        skipByte(stream);

    QImage framed;
    // A nonzero value at 1112 announces a length and a bitmap behind the block. Both have to be
    // consumed before the caption lines, which come next in the stream.
    if (blockValue<std::uint32_t>(block, 1112) != 0) {
        std::int32_t length = 0;
        stream.read(length);
        if (length > 0) {
            const QImage bitmap = decodeBitmapFile(stream.readExactly(length, "a thumbnail"));
            framed = QImage(60, 60, QImage::Format_RGB32);
            framed.fill(Qt::black);
            QPainter painter(&framed);
            // Centres the picture: one of 40 x 30 is drawn at (10, 15). A larger one gets a
            // negative offset, -20 for a width of 100, and loses the same amount on both sides.
            painter.drawImage((60 - bitmap.width()) / 2, (60 - bitmap.height()) / 2, bitmap);
        }
    }
    const QStringList lines = stream.readStringList();

    auto slide = std::make_unique<TSlide>(this);
    // Each path field is a length byte and 255 characters, so the folder takes bytes 0 to 255 and
    // the name starts at 256.
    slide->setFilePathPart(countedText(block, 0, 255));
    slide->setFileNamePart(countedText(block, 256, 255));
    slide->Background.Color = blockValue<TColor>(block, 516);
    slide->PictureHeight = blockValue<std::int16_t>(block, 520);
    slide->PictureWidth = blockValue<std::int16_t>(block, 522);
    slide->PictureTop = blockValue<std::int16_t>(block, 524);
    slide->PictureLeft = blockValue<std::int16_t>(block, 526);
    slide->Center = block[528] != 0;
    slide->Show_Caption = block[529] != 0;

    TCaption &caption = slide->Caption;
    caption.Lines = lines;
    caption.Font.Name = countedText(block, 536, 32);
    caption.Font.Size = blockValue<std::int16_t>(block, 570);
    caption.Font.Color = blockValue<TColor>(block, 572);
    caption.Font.Style = block[576];
    caption.BackColor = blockValue<TColor>(block, 580);
    caption.Transparent = false;
    caption.Top = blockValue<std::int16_t>(block, 584);
    caption.Left = blockValue<std::int16_t>(block, 586);
    caption.Width = blockValue<std::int16_t>(block, 588);
    caption.HorzPosition = 0;
    caption.VertPosition = 0;

    slide->ForeSound.Play_Sound = block[594] != 0;
    slide->ForeSound.FileName
        = trimText(countedText(block, 595, 255)) + trimText(countedText(block, 851, 255));
    slide->Duration = static_cast<TSlideDurationType>(block[1107]);
    // The block stores whole seconds, to which the default transition time is added: 5 gives that
    // default plus 5000 ms.
    slide->Additional_Time
        = TTransition().Milliseconds + 1000 * blockValue<std::int16_t>(block, 1108);

    slide->ThumbnailIndex
        = framed.isNull() ? std::int16_t(-1) : thumbnailIndex(AddThumbnail(&framed));
    slide->Transition = convertLegacyTransition(block[590], blockValue<std::int16_t>(block, 592));
    return slide;
}

// --- the file ---

bool TSlideShow::LoadFromFile(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    // A missing file is reported to the user and returns false, whereas a file that exists but
    // cannot be opened throws.
    if (!info.exists() || info.isDir()) {
        Prompt::instance().show(QStringLiteral("Slide Show file ") + AFileName
                                    + QStringLiteral(" cannot be found."),
                                QStringLiteral("Missing File"),
                                Prompt::Error);
        return false;
    }
    ShowFolder = Paths::pathPart(AFileName);
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw FileOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
    // Read through a memory map where there is one: the readers take many small fields.
    if (file.size() > 0) {
        if (uchar *mapped = file.map(0, file.size())) {
            QBuffer buffer;
            // fromRawData does not copy, so the mapping has to outlive the buffer. It does: the
            // buffer belongs to the inner scope and 'file', which owns the mapping, is destroyed
            // later.
            buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char *>(mapped),
                                                   static_cast<qsizetype>(file.size())));
            buffer.open(QIODevice::ReadOnly);
            return loadFromDevice(buffer, AFileName);
        }
    }
    // Also taken by an empty file, which cannot be mapped; its header then comes up short and it
    // is reported as no slide show.
    return loadFromDevice(file, AFileName);
}

bool TSlideShow::loadFromDevice(QIODevice &device, const QString &AFileName)
{
    ShowFolder = Paths::pathPart(AFileName);
    Paths::setKnownFolder(ShowFolder);
    ShowStream stream(device);

    unsigned char header[HeaderSize] = {};
    const qint64 got = stream.readRaw(header, HeaderSize);
    // A length above 40 would reach into the flag bytes at 41 and 42. With the limit, the array
    // passed on has at most 41 bytes and stays inside the header.
    const std::uint8_t flags = got < HeaderSize || header[0] > 40
        ? std::uint8_t(0)
        : VersionFlags(QByteArray(reinterpret_cast<const char *>(header), header[0] + 1));
    if (flags == 0) {
        if (WarningSound)
            WarningSound();
        Prompt::instance().show(QStringLiteral("File ") + AFileName
                                    + QStringLiteral(" is not a slide show file")
                                    + QStringLiteral(" or is from a later version")
                                    + QStringLiteral(" of ") + AppName::product(),
                                ApplicationTitle,
                                Prompt::NoIcon);
        return false;
    }

    FileName = AFileName;
    LoopShow = header[41] != 0;
    RelocateFiles = header[42] != 0;

    // The one-byte and the four-byte field are read just to move past them to the next field.
    if (flags & vfOldShowFields) {
        skipByte(stream);
        std::int32_t ignored = 0;
        stream.read(ignored);
    }
    if (flags & vfDesignSize) {
        stream.read(DesignWidth);
        stream.read(DesignHeight);
    }
    if (flags & vf70)
        stream.read(ShowMouseCursor);
    if (flags & vfItemised)
        StyleSheet.LoadFromStream(stream, flags);

    if (RelocateFiles && StyleSheet.Background.Use_Texture)
        StyleSheet.Background.Texture
            = FilePathPart() + Paths::namePart(StyleSheet.Background.Texture);

    // The file has no slide count, so records are read until the data ends.
    while (stream.position() < stream.size()) {
        std::unique_ptr<TSlide> slide
            = (flags & vfItemised) ? ReadSlide(stream, flags) : ReadLegacySlide(stream, flags);
        // The folder is set just for slides with a file name, so a slide without a picture does
        // not end up pointing at the folder itself.
        if (RelocateFiles) {
            if (!slide->FileNamePart().isEmpty())
                slide->setFilePathPart(FilePathPart());
            TBackground &background = slide->Background;
            if (background.Use_Texture && !background.Texture.isEmpty())
                background.Texture = FilePathPart() + Paths::namePart(background.Texture);
        }
        slide->AddToShow(this, Slides->Count());
        slide.release(); // the show owns it now
    }

    --ShowCounter;
    // If either dimension is unusable, both are replaced, so the proportions come from one source.
    if (DesignWidth <= 0 || DesignHeight <= 0) {
        const QSize screen = currentScreenSize();
        DesignWidth = screen.width();
        DesignHeight = screen.height();
    }
    return true;
}
