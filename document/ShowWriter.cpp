/*
 * Builds a show file as bytes in memory. write() emits the header and the show's own fields, then
 * one record per slide, itemised for 6.0 and 7.0 or a fixed block for older versions; the bits
 * from versionFlags() decide which fields appear. All of it is appended to the buffer of one Out
 * object, so the order of the calls is the file format. describe() prepares a Show from a loaded
 * document, using bitmapFile() for the thumbnails, and writeFile() puts the result of write() on
 * disk.
 */
#include "document/ShowWriter.h"

#include "base/Cp1252.h"
#include "base/Paths.h"

#include <QFile>

#include <cstring>

namespace ShowWriter {

namespace {

class Out
{
public:
    explicit Out(bool longStrings)
        : m_long(longStrings)
    { }
    QByteArray bytes;

    // The width in the file follows T, and so the declared type of the member passed in. Where the
    // argument has another type, T is given explicitly; a bare literal would go out as a four-byte
    // int.
    template<typename T> void plain(T value)
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.append(raw, sizeof(T));
    }
    void boolean(bool value) { plain<std::uint8_t>(value ? 1 : 0); }
    void string(const QString &text)
    {
        const QByteArray raw = unicodeToCp1252(text);
        // The limit applies to the converted bytes, since they are what the length counts. 255
        // bytes still fit the one-byte length; 256 go out as tag 12 with the length 00 01 00 00.
        if (!m_long && raw.size() <= 255) {
            plain<std::uint8_t>(6);
            plain<std::uint8_t>(static_cast<std::uint8_t>(raw.size()));
        } else {
            plain<std::uint8_t>(12);
            plain<std::int32_t>(static_cast<std::int32_t>(raw.size()));
        }
        bytes.append(raw);
    }
    // Empty text still writes a string item, 01 06 00 00 in the short form, because
    // ShowStream::readSingleStringList() insists on exactly one.
    void singleStringList(const QString &text)
    {
        plain<std::uint8_t>(1);
        string(text);
        plain<std::uint8_t>(0);
    }
    void stringList(const QStringList &lines)
    {
        plain<std::uint8_t>(1);
        for (const QString &line : lines)
            string(line);
        plain<std::uint8_t>(0);
    }

private:
    bool m_long;
};

void background(Out &out, const TBackground &b)
{
    out.plain(b.Color);
    out.plain<std::uint8_t>(b.Brush_Style);
    out.singleStringList(b.Texture);
    out.boolean(b.Use_Texture);
    out.boolean(b.Texture_Tiled);
}

void transition(Out &out, const TTransition &t, std::uint8_t flags)
{
    out.plain(t.TransitionNumber);
    out.plain(t.Milliseconds);
    out.boolean(t.Pass2DistributedTime);
    out.boolean(t.Pass2Reversed);
    out.plain(t.Pass2SolidColor);
    out.boolean(t.Pass2UseSolidColor);
    out.plain(t.PassSetting);
    out.plain(t.BlockHeight);
    out.plain(t.BlockWidth);
    out.boolean(t.Puzzle);
    out.boolean(t.Reversed);
    out.plain(t.Direction);
    out.boolean(t.ElasticDst);
    out.boolean(t.ElasticSrc);
    out.plain(t.BandWidth);
    // Bit 0x01 is set for 7.0 alone, so a 6.0 transition ends at BandWidth.
    if (flags & 0x01) {
        out.boolean(t.Dual);
        out.plain(t.Smoothing);
        out.boolean(t.Unroll);
        out.boolean(t.ThreeD);
        out.boolean(t.SlideOut);
    }
}

// Placements are one byte in every version; versions before 7.0 read it as a Boolean.
void caption(Out &out, const TCaption &c)
{
    out.plain(c.Top);
    out.plain(c.Left);
    out.plain(c.Width);
    out.singleStringList(c.Font.Name);
    out.plain(c.Font.Size);
    out.plain(c.Font.Color);
    out.plain(c.Font.Style);
    out.plain(c.BackColor);
    out.boolean(c.Transparent);
    out.plain(c.BorderWidth);
    out.plain(c.BorderColor);
    out.stringList(c.Lines);
    out.plain(c.Alignment);
    out.plain(c.HorzPosition);
    out.plain(c.VertPosition);
    out.plain(c.FontOptions);
}

void sound(Out &out, const TSlideSound &s)
{
    out.boolean(s.Play_Sound);
    out.singleStringList(s.FileName);
    out.plain<std::uint8_t>(s.FadeOption);
    out.plain(s.FadeTime);
    out.plain(s.Volume);
    out.boolean(s.Loop);
}

void schedule(Out &out, const TSchedule &s)
{
    out.plain(s.StartDateTime);
    out.plain(s.EndDateTime);
    out.plain(s.DlyStartTime);
    out.plain(s.DlyEndTime);
    out.plain(s.DayMask);
}

void styleSheet(Out &out, const Show &show, std::uint8_t flags)
{
    const TStyleSheet &sheet = show.StyleSheet;
    if (show.BareColourBackground)
        out.plain(sheet.Background.Color);
    else
        background(out, sheet.Background);
    transition(out, sheet.Transition, flags);
    caption(out, sheet.Caption);
    out.plain<std::uint8_t>(sheet.Duration);
    out.plain(sheet.Additional_Time);
    if (flags & 0x01) {
        // No count precedes the fixed captions, so their number is part of the format and a reader
        // must know it. The random pool below does carry one, in a single byte, which limits it to
        // 255 entries.
        for (const TCaption &c : sheet.FixedCaptions)
            caption(out, c);
        out.plain(static_cast<std::uint8_t>(sheet.RandomPool.size()));
        for (std::uint8_t entry : sheet.RandomPool)
            out.plain(entry);
    }
}

void thumbnail(Out &out, const QByteArray &image, const std::optional<std::int32_t> &length)
{
    // A given length replaces the real one, but the image bytes follow unchanged, so the two can
    // be made to disagree on purpose.
    out.plain(length.value_or(static_cast<std::int32_t>(image.size())));
    out.bytes.append(image);
}

void itemisedSlide(Out &out, const ItemisedSlide &s, std::uint8_t flags)
{
    background(out, s.Background);
    out.boolean(s.Center);
    transition(out, s.Transition, flags);
    out.plain(s.Duration);
    out.plain(s.Additional_Time);
    out.singleStringList(s.PictureFolder);
    out.singleStringList(s.PictureName);
    out.plain(s.PictureHeight);
    out.plain(s.PictureWidth);
    out.plain(s.PictureTop);
    out.plain(s.PictureLeft);
    out.boolean(s.Show_Caption);
    caption(out, s.Caption);
    // This function runs only when bit 0x02 is set, so a clear bit 0x01 here means 6.0, which has
    // one old sound record in place of two sounds and a schedule.
    if (flags & 0x01) {
        sound(out, s.ForeSound);
        sound(out, s.BackSound);
        schedule(out, s.Schedule);
    } else {
        out.boolean(s.OldSound.Play_Sound);
        out.singleStringList(s.OldSound.Folder);
        out.singleStringList(s.OldSound.Name);
        out.boolean(s.OldSound.Loop);
    }
    out.boolean(s.Animate);
    if (!(flags & 0x01))
        out.plain(s.ExtraByte);
    out.boolean(s.Overlay);
    out.plain(s.Rotation);
    out.plain(s.Style_Sheet_Options);
    // Having no thumbnail is written as the length 0 with nothing after it. A set ThumbnailLength
    // is written even when the image is empty.
    if (s.Thumbnail.isEmpty() && !s.ThumbnailLength)
        out.plain<std::int32_t>(0);
    else
        thumbnail(out, s.Thumbnail, s.ThumbnailLength);
}

// A counted text: the length byte, the text, and the rest of the field filled with noise that
// the reader must ignore.
void countedText(char *field, int capacity, const QString &text)
{
    // Cut after the conversion, since the capacity is in bytes. It may be at most 255 to fit the
    // length byte, and the field takes one byte more than the capacity: the font name at 536 with
    // capacity 32 ends at 568.
    const QByteArray raw = unicodeToCp1252(text).left(capacity);
    field[0] = static_cast<char>(raw.size());
    std::memcpy(field + 1, raw.constData(), std::size_t(raw.size()));
}

// Writes sizeof(T) bytes at the offset without a bounds check. T is spelled out for the
// conditional values below because they are ints, and would otherwise cover four bytes instead of
// one.
template<typename T> void put(char *block, int at, T value)
{
    std::memcpy(block + at, &value, sizeof(T));
}

// Writes the fixed block first, then the parts that vary: the extra byte, the thumbnail and the
// caption lines. The offsets are absolute within the block and leave gaps; the last field, the
// marker at 1112, takes four bytes and so ends the block at 1116.
void legacySlide(Out &out, const LegacySlide &s, std::uint8_t flags)
{
    // Unread bytes carry a pattern: a reader that looks at them gets visibly wrong values.
    QByteArray block(1116, char(0xA5));
    char *b = block.data();
    countedText(b + 0, 255, s.PictureFolder);
    countedText(b + 256, 255, s.PictureName);
    put<TColor>(b, 516, s.BackgroundColor);
    put(b, 520, s.PictureHeight);
    put(b, 522, s.PictureWidth);
    put(b, 524, s.PictureTop);
    put(b, 526, s.PictureLeft);
    put<std::uint8_t>(b, 528, s.Center ? 1 : 0);
    put<std::uint8_t>(b, 529, s.Show_Caption ? 1 : 0);
    countedText(b + 536, 32, s.FontName);
    put(b, 570, s.FontSize);
    put<TColor>(b, 572, s.FontColor);
    put(b, 576, s.FontStyle);
    put<TColor>(b, 580, s.BackColor);
    put(b, 584, s.Top);
    put(b, 586, s.Left);
    put(b, 588, s.Width);
    put(b, 590, s.TransitionCode);
    put(b, 592, s.BlockSize);
    put<std::uint8_t>(b, 594, s.Play_Sound ? 1 : 0);
    countedText(b + 595, 255, s.SoundFolder);
    countedText(b + 851, 255, s.SoundName);
    put(b, 1107, s.Duration);
    put(b, 1108, s.DelaySeconds);
    // The marker tells a reader whether a length and image follow the block, so it must be set by
    // the same condition that writes them below.
    const bool hasThumbnail = !s.Thumbnail.isEmpty() || s.ThumbnailLength.has_value();
    put<std::uint32_t>(b, 1112, hasThumbnail ? 1 : 0);
    out.bytes.append(block);
    // Of the versions that reach this function only 5.2 has bit 0x04 set.
    if (flags & 0x04)
        out.plain(s.ExtraByte);
    if (hasThumbnail)
        thumbnail(out, s.Thumbnail, s.ThumbnailLength);
    out.stringList(s.CaptionLines);
}

} // namespace

QByteArray versionText(Version version)
{
    switch (version) {
    case Version::Lumivue70:
        return "Lumivue 7.0";
    case Version::Lumivue60:
        return "Lumivue 6.0";
    case Version::Lumivue52:
        return "Lumivue 5.2";
    case Version::Lumivue50:
        return "Lumivue 5.0";
    case Version::Lumivue40:
        return "Lumivue 4.0";
    case Version::Brightfold30:
        return "Brightfold 3.0";
    case Version::Brightfold20:
        return "Brightfold 2.0";
    }
    return {};
}

// Each older version drops the lowest bit still set, so testing one bit asks for "this version or
// later": 0x01 is 7.0, 0x02 from 6.0, 0x04 from 5.2, 0x08 from 5.0 and 0x10 from 4.0. A value
// outside the enumeration gives 0.
std::uint8_t versionFlags(Version version)
{
    switch (version) {
    case Version::Lumivue70:
        return 0x7F;
    case Version::Lumivue60:
        return 0x7E;
    case Version::Lumivue52:
        return 0x7C;
    case Version::Lumivue50:
        return 0x78;
    case Version::Lumivue40:
        return 0x70;
    case Version::Brightfold30:
        return 0x60;
    case Version::Brightfold20:
        return 0x40;
    }
    return 0;
}

QByteArray write(const Show &show, Layout &layout)
{
    const std::uint8_t flags = versionFlags(show.version);
    Out out(show.LongStrings);

    // A length byte and then the text: "Lumivue 7.0" gives the byte 11 and 11 characters, which
    // leaves 29 of the 41 header bytes to fill.
    QByteArray header
        = show.header.value_or(char(versionText(show.version).size()) + versionText(show.version));
    header = header.left(41);
    // The bytes after the text are undefined; fill them with noise.
    header.append(QByteArray(41 - header.size(), char(0xC3)));
    out.bytes.append(header);
    out.boolean(show.LoopShow);
    out.boolean(show.RelocateFiles);

    // From 4.0 on, one byte and one four-byte integer stand here. Their values are constants and
    // take nothing from the Show.
    if (flags & 0x10) {
        out.plain<std::uint8_t>(0x5A);
        out.plain<std::int32_t>(0x12345678);
    }
    if (flags & 0x08) {
        out.plain(show.DesignWidth);
        out.plain(show.DesignHeight);
    }
    if (flags & 0x01)
        out.boolean(show.ShowMouseCursor);
    if (flags & 0x02)
        styleSheet(out, show, flags);

    layout.slidesStart = out.bytes.size();
    // Cleared so that a Layout used for an earlier write holds only this file's offsets.
    layout.slideStarts.clear();
    // Only the slide list that matches the version is written; the other is ignored. No slide
    // count goes into the file, so a reader has to continue until the bytes run out.
    if (flags & 0x02) {
        for (const ItemisedSlide &slide : show.Slides) {
            layout.slideStarts.push_back(out.bytes.size());
            itemisedSlide(out, slide, flags);
        }
    } else {
        for (const LegacySlide &slide : show.LegacySlides) {
            layout.slideStarts.push_back(out.bytes.size());
            legacySlide(out, slide, flags);
        }
    }
    return out.bytes;
}

QByteArray write(const Show &show)
{
    Layout layout;
    return write(show, layout);
}

bool writeFile(const QString &path, const Show &show)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = write(show);
    // QFile buffers its writes, so a failure such as a full disk may show only in flush(); both
    // results are needed.
    return file.write(bytes) == bytes.size() && file.flush();
}

QByteArray bitmapFile(const QImage &source, int bitsPerPixel, std::uint8_t fourthByte)
{
    // With this format each scan line can be read as an array of QRgb, whatever format the source
    // has.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    // Any depth other than 24 is treated as 32.
    const int bytesPerPixel = bitsPerPixel == 24 ? 3 : 4;
    // Bitmap rows are padded to a multiple of four bytes: five pixels at 24 bits take 15 bytes and
    // are stored in 16.
    const int stride = (width * bytesPerPixel + 3) / 4 * 4;
    const std::uint32_t pixelBytes = std::uint32_t(stride) * std::uint32_t(height);

    Out out(false);
    out.bytes.append("BM", 2);
    // File header, info header and pixels: a 60 x 60 image at 32 bits has 14400 pixel bytes, so
    // the size is 14454. The pixels start at offset 54.
    out.plain<std::uint32_t>(14 + 40 + pixelBytes);
    out.plain<std::uint32_t>(0);
    out.plain<std::uint32_t>(14 + 40);
    out.plain<std::uint32_t>(40);
    out.plain<std::int32_t>(width);
    out.plain<std::int32_t>(height); // bottom-up
    out.plain<std::uint16_t>(1);
    out.plain<std::uint16_t>(static_cast<std::uint16_t>(bytesPerPixel * 8));
    out.plain<std::uint32_t>(0); // BI_RGB
    out.plain<std::uint32_t>(pixelBytes);
    out.plain<std::int32_t>(2835);
    out.plain<std::int32_t>(2835);
    out.plain<std::uint32_t>(0);
    out.plain<std::uint32_t>(0);
    // The positive height above promises the bottom row first, so the rows are written from last
    // to first.
    for (int y = height - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            char *p = row.data() + x * bytesPerPixel;
            // Bitmap pixels are stored blue, green, red.
            p[0] = static_cast<char>(qBlue(line[x]));
            p[1] = static_cast<char>(qGreen(line[x]));
            p[2] = static_cast<char>(qRed(line[x]));
            if (bytesPerPixel == 4)
                p[3] = static_cast<char>(fourthByte);
        }
        out.bytes.append(row);
    }
    return out.bytes;
}

Show describe(const TSlideShow &document, const std::vector<QImage> &thumbnails, bool relocate)
{
    const QString here = QStringLiteral(".\\");
    // Applied to every path that goes into the record. A path without a name part becomes empty
    // instead of a bare ".\", so an unset texture or sound stays unset; the name "a.jpg" becomes
    // ".\a.jpg".
    auto stored = [&](const QString &path) {
        if (!relocate)
            return path;
        const QString name = Paths::namePart(path);
        return name.isEmpty() ? QString() : here + name;
    };
    auto background = [&](TBackground b) {
        b.Texture = stored(b.Texture);
        return b;
    };
    auto sound = [&](const TSlideSound &source) {
        // The kind has to come from the constructor, since CopyFrom() leaves it alone.
        TSlideSound s(source.SoundKind);
        s.CopyFrom(source);
        s.FileName = stored(source.FileName);
        return s;
    };

    Show show;
    // This version selects the itemised records with sounds and a schedule, so OldSound and
    // ExtraByte keep their defaults and are not written.
    show.version = Version::Lumivue70;
    show.LoopShow = document.LoopShow;
    show.RelocateFiles = relocate;
    show.DesignWidth = document.DesignWidth;
    show.DesignHeight = document.DesignHeight;
    show.ShowMouseCursor = document.ShowMouseCursor;
    show.StyleSheet = document.StyleSheet;
    show.StyleSheet.Background = background(document.StyleSheet.Background);
    for (int i = 0; i < document.SlideCount(); ++i) {
        const TSlide &s = *document.Slide(i);
        ItemisedSlide out;
        out.Background = background(s.Background);
        // The record must not keep a pointer to a slide of the document, which may be deleted
        // before the record is.
        out.Background.Slide = nullptr;
        out.Center = s.Center;
        out.Transition = s.Transition;
        out.Duration = s.Duration;
        out.Additional_Time = s.Additional_Time;
        // Rewritten before it is split, so that a relocated picture gets ".\" as its folder and
        // not the original one.
        const QString picture = stored(s.FileName);
        out.PictureFolder = Paths::pathPart(picture);
        out.PictureName = Paths::namePart(picture);
        out.PictureHeight = s.PictureHeight;
        out.PictureWidth = s.PictureWidth;
        out.PictureTop = s.PictureTop;
        out.PictureLeft = s.PictureLeft;
        out.Show_Caption = s.Show_Caption;
        out.Caption = s.Caption;
        out.ForeSound = sound(s.ForeSound);
        out.BackSound = sound(s.BackSound);
        out.Schedule = s.Schedule;
        out.Animate = s.Animate;
        out.Overlay = s.Overlay;
        out.Rotation = s.Rotation;
        out.Style_Sheet_Options = s.Style_Sheet_Options;
        // The size test has to come first, since the vector may be shorter than the slide list.
        // ThumbnailLength stays unset, so the image's real size is written.
        if (std::size_t(i) < thumbnails.size() && !thumbnails[std::size_t(i)].isNull())
            out.Thumbnail = bitmapFile(thumbnails[std::size_t(i)]);
        show.Slides.push_back(std::move(out));
    }
    return show;
}

} // namespace ShowWriter
