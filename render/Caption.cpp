/*
 * Turns a caption into text, a font and a box, and paints it. drawCaption drives the chain:
 * captionText builds the string, captionQFont makes a pixel-sized font, FitWidth and a pass over
 * the words settle the box width, wrapText breaks the lines, and layoutCaption places the box. The
 * order matters, since the width decides the line count, the line count the height, and the height
 * the position. Measuring and painting share one QFont, so the lines fit the box computed for
 * them.
 */
#include "render/Caption.h"

#include "base/Extended.h"
#include "base/Trunc.h"
#include "document/SlideShow.h"
#include "render/Colors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <cmath>

namespace {

// Reads past the end of the table give 0. With isSigned the value is taken as two's complement:
// 0xFF38 is 65336, which becomes -200.
int readBe16(const QByteArray &table, int at, bool isSigned)
{
    if (table.size() < at + 2)
        return 0;
    const int v
        = static_cast<unsigned char>(table[at]) << 8 | static_cast<unsigned char>(table[at + 1]);
    return isSigned && v >= 0x8000 ? v - 0x10000 : v;
}

// The Windows metrics of a font, in font units: ascent, descent, external leading.
struct FontUnits
{
    int unitsPerEm = 0;
    int winAscent = 0;
    int winDescent = 0;
    int lineGap = 0;
    bool valid() const { return unitsPerEm > 0 && winAscent + winDescent > 0; }
};

// Leaves unitsPerEm at 0 when the font or its tables cannot be used, so valid() is false and
// callers take their fallback.
FontUnits fontUnits(const QFont &font)
{
    FontUnits u;
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return u;
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray hhea = raw.fontTable("hhea");
    // The last fields read end at byte 78 of OS/2 (descent at 74 + 2) and at byte 10 of hhea (line
    // gap at 8).
    if (os2.size() < 78 || hhea.size() < 10)
        return u;
    u.unitsPerEm = int(std::lround(raw.unitsPerEm()));
    u.winAscent = readBe16(os2, 74, false);
    u.winDescent = readBe16(os2, 76, false);
    const int ascender = readBe16(hhea, 4, true);
    const int descender = readBe16(hhea, 6, true);
    const int gap = readBe16(hhea, 8, true);
    // The part of the line gap that the Windows cell does not already cover. The hhea descender is
    // normally negative, so subtracting it adds its depth. With a cell of 2200, an ascender less
    // descender of 2000 and a gap of 300, 100 units remain; a negative remainder counts as 0.
    u.lineGap = std::max(0, gap - ((u.winAscent + u.winDescent) - (ascender - descender)));
    return u;
}

int scaled(int units, int pixelsPerEm, int unitsPerEm)
{
    return int(std::lround(double(units) * pixelsPerEm / unitsPerEm));
}

QString withoutLineBreaks(const QString &text)
{
    QString out = text;
    out.remove(u'\r');
    out.remove(u'\n');
    return out;
}

// The value counts days from 30 December 1899, the fraction being the time of day: 1.5 is 36 hours
// after the epoch. Infinity and NaN give the epoch itself, because they cannot be rounded to an
// integer.
QDateTime fromTDateTime(TDateTime value)
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    if (!std::isfinite(value))
        return epoch;
    return epoch.addMSecs(qint64(std::llround(value * 86400000.0)));
}

} // namespace

int fontHeightOf(const TFont &Font)
{
    // MulDiv(Size, 96, 72), rounding half away from zero.
    const qint64 product = qint64(Font.Size) * 96;
    // Integer division truncates towards zero, so each sign is rounded on its magnitude. Size 10
    // gives 960, then 996 / 72 = 13, returned as -13. A negative size comes out positive, which
    // captionQFont reads as a cell height.
    const qint64 rounded = product >= 0 ? (product + 36) / 72 : -((-product + 36) / 72);
    return int(-rounded);
}

// The sign of FontHeight selects its meaning: a negative one is used directly as the pixel size, a
// positive one is first converted from cell height to em size.
QFont captionQFont(const TFont &Font, int FontHeight)
{
    QFont font(Font.Name);
    font.setBold(Font.Style & fsBold);
    font.setItalic(Font.Style & fsItalic);
    font.setUnderline(Font.Style & fsUnderline);
    font.setStrikeOut(Font.Style & fsStrikeOut);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferFullHinting);
    int pixels = FontHeight < 0 ? -FontHeight : FontHeight;
    if (FontHeight > 0) {
        // A cell height: the em is the cell less the internal leading.
        font.setPixelSize(100);
        // The probe size of 100 does not affect the result, as the metrics are in font units. A
        // cell height of 20 with 1000 units per em and ascent + descent of 1250 gives 16 pixels.
        // Without valid metrics the height itself serves as the pixel size.
        const FontUnits u = fontUnits(font);
        if (u.valid())
            pixels = int(
                std::lround(double(FontHeight) * u.unitsPerEm / (u.winAscent + u.winDescent)));
    }
    // Height 0 selects 13 pixels, and the lower bound of 1 is there because Qt rejects a pixel
    // size of 0.
    font.setPixelSize(std::max(1, pixels == 0 ? 13 : pixels));
    return font;
}

// Needs a font whose size was set in pixels, as captionQFont does, since pixelSize() is -1 for a
// point-sized font and the fallback is then used. Ascent and descent are rounded separately, so
// their sum may differ by a pixel from the rounded cell.
TTextMetrics gdiTextMetrics(const QFont &Font)
{
    TTextMetrics m;
    const FontUnits u = fontUnits(Font);
    const int ppem = Font.pixelSize();
    if (u.valid() && ppem > 0) {
        m.Ascent = scaled(u.winAscent, ppem, u.unitsPerEm);
        m.Descent = scaled(u.winDescent, ppem, u.unitsPerEm);
        m.ExternalLeading = scaled(u.lineGap, ppem, u.unitsPerEm);
    } else {
        const QFontMetrics fm(Font);
        m.Ascent = fm.ascent();
        m.Descent = fm.descent();
        m.ExternalLeading = std::max(0, fm.leading());
    }
    return m;
}

int textWidth(const QFont &Font, const QString &Text)
{
    return QFontMetrics(Font).horizontalAdvance(withoutLineBreaks(Text));
}

// In SingleLine mode the breaks are removed and BoxWidth is ignored. Otherwise CR LF, CR and LF
// all end a paragraph, and each paragraph yields at least one line, so blank lines add to the
// caption's height.
QStringList wrapText(const QFont &Font, const QString &Text, int BoxWidth, bool SingleLine)
{
    if (SingleLine)
        return {withoutLineBreaks(Text)};
    const QFontMetrics fm(Font);
    QStringList lines;
    QString normalised = Text;
    // CR LF must be folded before lone CR, or each pair would turn into two breaks.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(u'\r', u'\n');
    for (const QString &paragraph : normalised.split(u'\n')) {
        // Greedy word break: a word that does not fit starts the next line; the spaces at a
        // break are dropped; a word wider than the box stays whole.
        QString line;
        qsizetype i = 0;
        const qsizetype n = paragraph.size();
        bool first = true;
        while (i < n) {
            qsizetype spaceEnd = i;
            while (spaceEnd < n && paragraph.at(spaceEnd) == u' ')
                ++spaceEnd;
            qsizetype wordEnd = spaceEnd;
            while (wordEnd < n && paragraph.at(wordEnd) != u' ')
                ++wordEnd;
            const QString spaces = paragraph.mid(i, spaceEnd - i);
            const QString word = paragraph.mid(spaceEnd, wordEnd - spaceEnd);
            const QString candidate = line + spaces + word;
            // The first piece is taken whatever its width, which avoids an empty line ahead of an
            // overlong word. An empty word means only trailing spaces are left; they stay on the
            // current line rather than opening a new one.
            if (first || fm.horizontalAdvance(candidate) <= BoxWidth || word.isEmpty()) {
                line = candidate;
            } else {
                lines << line;
                line = word;
            }
            first = false;
            i = wordEnd;
        }
        lines << line;
    }
    return lines;
}

// Returns the text's own width when it is narrower than the scaled caption width or when
// FixedCaption is set, and otherwise the scaled width. The result may still be narrower than a
// single word; drawCaption widens it afterwards.
int FitWidth(const QFont &Font,
             const TSlide &Slide,
             int Width,
             const QString &Text,
             QSize DesignSize,
             bool FixedCaption)
{
    const Extended factor = DesignSize.width() != 0 ? Extended(Width) / DesignSize.width() : 1;
    const int w = int(Trunc(Slide.Caption.Width * factor));
    const int tw = textWidth(Font, Text);
    if (FixedCaption || w > tw)
        return tw;
    // An overrun smaller than one space does not force a wrap: with w = 100, tw = 103 and a space
    // of 4 pixels, the box becomes 103.
    if (QFontMetrics(Font).horizontalAdvance(u' ') > tw - w)
        return tw;
    return w;
}

// BoxWidth and TextHeight must be final here. The stored position is scaled and padded, then
// clamped, and finally replaced on each axis that has a placement of 1 to 3.
TCaptionLayout layoutCaption(
    const TCaption &Caption, int Width, int Height, QSize DesignSize, int BoxWidth, int TextHeight)
{
    TCaptionLayout l;
    // A border of 3 gives 5 pixels between text box and frame rectangle; without a border there is
    // no padding.
    l.Pad = Caption.BorderWidth > 0 ? Caption.BorderWidth + 2 : 0;
    Extended vFactor = 1, hFactor = 1;
    // Both design dimensions must be nonzero for either factor to apply; otherwise the stored
    // coordinates are used unscaled.
    if (DesignSize.width() != 0 && DesignSize.height() != 0) {
        vFactor = Extended(Height) / DesignSize.height();
        hFactor = Extended(Width) / DesignSize.width();
    }
    int top = int(Trunc(Caption.Top * vFactor)) + l.Pad;
    int left = int(Trunc(Caption.Left * hFactor)) + l.Pad;
    // Keep inside the target. The clamp keeps the padding added, so a clamped caption overhangs
    // the bottom (right) edge by the padding.
    if (top + TextHeight > Height)
        top = Height - TextHeight + l.Pad;
    if (left + BoxWidth > Width)
        left = Width - BoxWidth + l.Pad;
    // Placements 1 to 3 discard the scaled and clamped coordinate, padding included, so 2 puts the
    // text box, not the frame, 2 pixels from the edge. Other values keep the computed position.
    switch (Caption.HorzPosition) {
    case 1:
        left = (Width - BoxWidth) / 2;
        break;
    case 2:
        left = 2;
        break;
    case 3:
        left = Width - BoxWidth - 2;
        break;
    default:
        break;
    }
    switch (Caption.VertPosition) {
    case 1:
        top = (Height - TextHeight) / 2;
        break;
    case 2:
        top = 2;
        break;
    case 3:
        top = Height - TextHeight - 2;
        break;
    default:
        break;
    }
    l.TextRect = {left, top, left + BoxWidth, top + TextHeight};
    l.Frame = l.TextRect;
    if (Caption.BorderWidth > 0)
        l.Frame = {left - l.Pad, top - l.Pad, l.TextRect.Right + l.Pad, l.TextRect.Bottom + l.Pad};
    return l;
}

// The clock and the format settings are looked up only after the checks for empty text and a
// missing slide, and only where the context does not supply them.
QString captionText(const TCaption &Caption, const TCaptionContext &Context)
{
    const QString text = GetText(Caption);
    if (text.isEmpty() || !Context.Slide)
        return {};
    const TFormatSettings settings
        = Context.Format ? *Context.Format : TFormatSettings::fromLocale();
    const QDateTime now = Context.Now.isValid() ? Context.Now : fromTDateTime(Now());
    return expandTokens(text, {Context.SlideNumber, Context.Slide->FileName}, now, settings);
}

// An empty text returns before the canvas is touched. Otherwise the background is painted first,
// then the text, then the frame.
TRect drawCaption(const TCaption &Caption,
                  QPainter &Canvas,
                  const TCaptionContext &Context,
                  int FontHeight)
{
    const QString text = captionText(Caption, Context);
    if (text.isEmpty())
        return {};

    const QFont font = captionQFont(Caption.Font, FontHeight);
    const QFontMetrics fm(font);
    int boxWidth = FitWidth(
        font, *Context.Slide, Context.Width, text, Context.DesignSize, Context.FixedCaption);

    // Widen for words, measured at every space of the text with one space added.
    const QString walked = text + u' ';
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i < walked.size(); ++i) {
        if (walked.at(i) != u' ')
            continue;
        // A normal caption measures each word by itself; a fixed one measures the whole text up to
        // each space, so its box holds the full single line. For "ab cde" that means "ab" and
        // "cde", or "ab" and "ab cde". The appended space makes the last word count.
        const QString measured
            = Context.FixedCaption ? walked.left(i) : walked.mid(wordStart, i - wordStart);
        boxWidth = std::max(boxWidth, textWidth(font, measured));
        wordStart = i + 1;
    }

    const TTextMetrics metrics = gdiTextMetrics(font);
    const QStringList lines = wrapText(font, text, boxWidth, Context.FixedCaption);
    // With three lines, a cell of 16 and a leading of 1, the box is 51 pixels high while the
    // baselines below lie 16 apart, leaving 3 pixels free at the bottom.
    const int textHeight = int(lines.size()) * (metrics.height() + metrics.ExternalLeading);
    const TCaptionLayout layout = layoutCaption(
        Caption, Context.Width, Context.Height, Context.DesignSize, boxWidth, textHeight);
    const QRect box = layout.TextRect.toQRect();

    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, false);
    if (!Caption.Transparent)
        Canvas.fillRect(box, colorToQColor(Caption.BackColor));

    // The inner save confines the clip to the text. Without its restore the frame, which lies
    // outside the text box, would be clipped away.
    Canvas.save();
    Canvas.setClipRect(box, Qt::IntersectClip);
    Canvas.setFont(font);
    Canvas.setPen(colorToQColor(Caption.Font.Color));
    Canvas.setRenderHint(QPainter::TextAntialiasing, true);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineWidth = fm.horizontalAdvance(lines.at(i));
        // Each line is aligned on its own: in a box of 100, a line of 40 starts at 30 when centred
        // and at 60 when right-aligned.
        int x = box.left();
        if (Caption.Alignment == 1)
            x += (boxWidth - lineWidth) / 2;
        else if (Caption.Alignment == 2)
            x += boxWidth - lineWidth;
        const int baseline = box.top() + int(i) * metrics.height() + metrics.Ascent;
        Canvas.drawText(QPoint(x, baseline), lines.at(i));
    }
    Canvas.restore();

    if (Caption.BorderWidth > 0) {
        // The frame is centred on the outline of the frame rectangle.
        const TRect &f = layout.Frame;
        const qreal w = Caption.BorderWidth;
        QPen pen(
            colorToQColor(Caption.BorderColor), w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        Canvas.setPen(pen);
        Canvas.setBrush(Qt::NoBrush);
        // The half-pixel inset and the size less 1 put the pen on the centres of the outermost
        // pixels, since Right and Bottom are exclusive: edges 0 and 10 give a stroke from 0.5 to
        // 9.5.
        Canvas.drawRect(
            QRectF(f.Left + 0.5, f.Top + 0.5, f.Right - f.Left - 1, f.Bottom - f.Top - 1));
    }
    Canvas.restore();
    return layout.Frame;
}

TRect drawCaption(const TCaption &Caption, QPainter &Canvas, const TCaptionContext &Context)
{
    return drawCaption(Caption, Canvas, Context, fontHeightOf(Caption.Font));
}
