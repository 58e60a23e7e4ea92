/*
 * Paints two synthetic test pictures and runs the transition rows over them, giving one frame, a
 * labelled sheet or a folder of PNG files. Each route takes its settings from settingsFor and a
 * new effect from CreateEffect, then lets RenderFrame fill an output image. The sheet and the
 * files paint the two pictures once and reuse them for all rows, while the effect and its output
 * image live for one row. The labels and letters are drawn as text, so Qt needs a QGuiApplication
 * before any of this runs.
 */
#include "transitions/ContactSheet.h"

#include "transitions/TransitionExec.h"

#include <QDir>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace ContactSheet {

QImage oldPicture(QSize size)
{
    // The pixels start uninitialised; the gradient fill covers all of them before anything is
    // drawn on top.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(250, 190, 70));
    sky.setColorAt(1, QColor(190, 40, 30));
    p.fillRect(image.rect(), sky);
    p.setPen(QPen(QColor(120, 20, 10), std::max(1.0, h / 120)));
    for (int i = 1; i < 8; ++i) {
        p.drawLine(QPointF(w * i / 8, 0), QPointF(w * i / 8, h));
        p.drawLine(QPointF(0, h * i / 8), QPointF(w, h * i / 8));
    }
    p.setPen(Qt::NoPen);
    // Discs go from largest (0.4 of the height) to smallest, so each one leaves only a ring of the
    // disc below visible.
    for (int i = 5; i >= 1; --i) {
        p.setBrush(i % 2 ? QColor(255, 240, 200) : QColor(230, 110, 40));
        p.drawEllipse(QPointF(w * 0.32, h * 0.55), h * 0.08 * i, h * 0.08 * i);
    }
    QFont font;
    // The floor of 8 keeps the pixel size positive for tiny pictures, because QFont rejects sizes
    // of zero or less.
    font.setPixelSize(std::max(8, int(h * 0.35)));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(90, 10, 10));
    p.drawText(QRectF(w * 0.55, 0, w * 0.45, h), Qt::AlignCenter, QStringLiteral("A"));
    return image;
}

QImage newPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    p.fillRect(image.rect(), QColor(20, 60, 120));
    const double stripe = std::max(2.0, w / 16);
    // Bands lean left by the full height on the way down, so those starting beyond the right edge
    // still enter the picture lower down; hence the limit w + h.
    for (int i = 0; i * stripe < w + h; i += 2) {
        QPainterPath band;
        band.moveTo(i * stripe, 0);
        band.lineTo((i + 1) * stripe, 0);
        band.lineTo((i + 1) * stripe - h, h);
        band.lineTo(i * stripe - h, h);
        p.fillPath(band, QColor(30, 120, 140));
    }
    QPainterPath star;
    const double cx = w * 0.68, cy = h * 0.5, r = h * 0.4;
    // Ten points, 36 degrees apart, alternate between the outer and inner radius. The first is at
    // -pi/2, which is straight up because y grows downwards.
    for (int i = 0; i < 10; ++i) {
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const double rr = i % 2 ? r * 0.45 : r;
        const QPointF pt(cx + rr * std::cos(a), cy + rr * std::sin(a));
        i ? star.lineTo(pt) : star.moveTo(pt);
    }
    star.closeSubpath();
    QRadialGradient glow(QPointF(cx, cy), r);
    glow.setColorAt(0, QColor(240, 255, 200));
    glow.setColorAt(1, QColor(60, 200, 90));
    p.fillPath(star, glow);
    QFont font;
    font.setPixelSize(std::max(8, int(h * 0.35)));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(220, 240, 255));
    p.drawText(QRectF(0, 0, w * 0.35, h), Qt::AlignCenter, QStringLiteral("B"));
    return image;
}

TTransition settingsFor(int row, QSize size)
{
    TTransition settings;
    settings.TransitionNumber = static_cast<std::uint8_t>(row);
    TTransition scaled = scaledTransition(settings, size, QSize(1024, 768), {});
    // Rolls and wipes show their band better a little wider than the minimum.
    scaled.BandWidth = std::max(scaled.BandWidth, size.height() / 6);
    return scaled;
}

QImage frame(int row, double progress, QSize size)
{
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(settingsFor(row, size));
    QImage out;
    effect->RenderFrame(oldPicture(size), newPicture(size), progress, out);
    return out;
}

QImage sheet(QSize frameSize)
{
    const int fw = frameSize.width(), fh = frameSize.height();
    const int gap = 4, label = 40, columns = 5;
    // With the default 192 x 108 frames an entry is 40 + 3 * 196 + 12 = 640 wide and 116 high.
    const int entryW = label + 3 * (fw + gap) + 12, entryH = fh + 2 * gap;
    // Rounds up, so a last line with fewer than five entries still gets its space.
    const int rows = (TransitionEffectCount + columns - 1) / columns;
    const int header = 24;
    QImage result(columns * entryW, header + rows * entryH, QImage::Format_RGB32);
    result.fill(QColor(40, 40, 40));
    const QImage a = oldPicture(frameSize), b = newPicture(frameSize);
    QPainter p(&result);
    QFont font;
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(8, 0, result.width(), header),
               Qt::AlignVCenter,
               QStringLiteral("Transition rows 0..165 at 25 %, 50 % and 75 %"));
    for (int rowNumber = 0; rowNumber < TransitionEffectCount; ++rowNumber) {
        const int x0 = (rowNumber % columns) * entryW, y0 = header + (rowNumber / columns) * entryH;
        p.setPen(Qt::white);
        p.drawText(QRect(x0, y0, label, entryH), Qt::AlignCenter, QString::number(rowNumber));
        const std::unique_ptr<TTransitionEffect> effect
            = CreateEffect(settingsFor(rowNumber, frameSize));
        QImage out;
        for (int k = 0; k < 3; ++k) {
            effect->RenderFrame(a, b, 0.25 * (k + 1), out);
            p.drawImage(x0 + label + k * (fw + gap), y0 + gap, out);
        }
    }
    return result;
}

bool writeFrames(const QString &dir, QSize size, QString *error)
{
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(dir);
        return false;
    }
    const QImage a = oldPicture(size), b = newPicture(size);
    for (int rowNumber = 0; rowNumber < TransitionEffectCount; ++rowNumber) {
        const std::unique_ptr<TTransitionEffect> effect
            = CreateEffect(settingsFor(rowNumber, size));
        QImage out;
        for (int percent : {25, 50, 75}) {
            effect->RenderFrame(a, b, percent / 100.0, out);
            // Zero padding to three digits keeps the files in row order when sorted by name: row 7
            // at 25 % is 007-25.png.
            const QString path = QDir(dir).filePath(
                QStringLiteral("%1-%2.png").arg(rowNumber, 3, 10, QLatin1Char('0')).arg(percent));
            // The first failure ends the run; files written before it stay in the folder.
            if (!out.save(path)) {
                if (error)
                    *error = QStringLiteral("cannot write %1").arg(path);
                return false;
            }
        }
    }
    return true;
}

} // namespace ContactSheet
