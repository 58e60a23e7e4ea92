// Caption text: the lines joined, «» tokens and date patterns expanded, laid out and drawn.
// The first bytes choose the caption's settings; the rest is the caption text (Windows-1252,
// one line per LF) and, after a NUL, a date pattern.

#include "fuzz/FuzzSupport.h"

#include "base/Cp1252.h"
#include "document/SlideShow.h"
#include "render/Caption.h"
#include "render/CaptionText.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr std::size_t Settings = 12;
    // Input too short for all the settings is passed over; exactly 12 bytes give an empty caption
    // and no pattern.
    if (size < Settings)
        return 0;
    const auto byte = [&](std::size_t i) { return data[i]; };
    // Little-endian and signed, so positions and widths can be negative: the bytes 0x38 0xFF make
    // 0xFF38, which is -200.
    const auto word
        = [&](std::size_t i) { return static_cast<std::int16_t>(data[i] | (data[i + 1] << 8)); };

    const QByteArray rest(reinterpret_cast<const char *>(data + Settings),
                          qsizetype(size - Settings));
    // Splits at the first NUL. Without one the whole rest is caption text and the pattern stays
    // empty; later NULs belong to the pattern.
    const qsizetype nul = rest.indexOf('\0');
    const QString text = cp1252ToUnicode(nul < 0 ? rest : rest.left(nul));
    const QString pattern = nul < 0 ? QString() : cp1252ToUnicode(rest.mid(nul + 1));

    TSlide slide(nullptr);
    slide.FileName = QStringLiteral("C:\\Pictures\\Beach.jpg");
    TCaption &caption = slide.Caption;
    caption.Lines = text.split(u'\n');
    caption.Top = word(0);
    caption.Left = word(2);
    caption.Width = word(4);
    // The remainders keep the settings in a fixed range: a border of 0 to 39, an alignment of 0 to
    // 3, positions of 0 to 4.
    caption.BorderWidth = static_cast<std::int16_t>(byte(6) % 40);
    caption.Alignment = byte(7) % 4;
    caption.HorzPosition = byte(8) % 5;
    caption.VertPosition = byte(9) % 5;
    caption.FontOptions = byte(10);
    caption.Transparent = byte(11) & 1;
    // Bytes 10 and 11 serve more than once. Byte 11 gives the transparency by its lowest bit and a
    // size of 1 to 72; byte 10 gives the font options, the style by its low four bits and the
    // fixed caption by its top bit.
    caption.Font.Size = 1 + byte(11) % 72;
    caption.Font.Style = byte(10) & 0x0f;

    const TFormatSettings format;
    // A fixed moment, not the clock, so the same input always takes the same path and a finding
    // can be repeated.
    const QDateTime now(QDate(2024, 2, 29), QTime(23, 59, 58, 7));
    const QString joined = GetText(caption);
    TTokenSource source;
    source.SlideNumber = word(0);
    source.FileName = slide.FileName;
    expandTokens(joined, source, now, format);
    // The result is dropped, since only a crash counts here; the cut to 64 characters bounds the
    // work.
    formatDateTime(pattern.left(64), now, format);

    QImage canvas(160, 120, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    TCaptionContext context;
    context.Width = canvas.width();
    context.Height = canvas.height();
    context.DesignSize = QSize(640, 480);
    context.Slide = &slide;
    context.SlideNumber = 1;
    context.FixedCaption = byte(10) & 0x80;
    context.Now = now;
    context.Format = &format;
    drawCaption(caption, painter, context);
    // Also called directly, with a width that is never below 0, whereas drawCaption() gets the
    // caption with its width as read.
    layoutCaption(caption,
                  canvas.width(),
                  canvas.height(),
                  context.DesignSize,
                  std::max(0, int(caption.Width)),
                  20);
    return 0;
}
