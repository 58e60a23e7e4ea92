#pragma once

#include "tests/TestSupport.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>

// Helpers of the rendering tests. The font set is pinned (fonts.conf in the test data) before
// the application starts, so text measures the same wherever the tests run.
namespace RenderTest {

QString dataFile(const QString &name);

// A picture with 8 distinct colours in a fixed pattern, lossless in every format.
QImage patternImage(int width, int height);
// Writes 'image' as a binary PPM.
void writePpm(const QString &path, const QImage &image);

// A JPEG whose frame header claims 'size': a small real picture with its size patched, so the
// decoder runs out of data after the first blocks (a warning) and fills the rest with grey.
QByteArray claimedJpeg(QSize size);

// Runs a command line tool; fails the current test when it is missing or fails.
bool tool(const QString &program, const QStringList &args);

// Largest per-channel difference, and how many pixels differ by more than 'tolerance'.
struct Difference
{
    int largest = 0;
    qint64 over = 0;
};
Difference compare(const QImage &a, const QImage &b, int tolerance);

// Compares 'image' with the golden image 'name' (tests/data/render/golden); with
// LUMIVUE_UPDATE_GOLDEN=1 in the environment the golden image is written instead.
void expectGolden(const QImage &image, const QString &name);

} // namespace RenderTest
