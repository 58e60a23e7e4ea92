// lumivue transitions: the contact sheet and the single frames, run as the program.

#include "tests/TestSupport.h"
#include "transitions/ContactSheet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

TEST(TransitionsCommand, WritesThreeFramesOfEveryRow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString frames = dir.filePath(QStringLiteral("frames"));
    ASSERT_EQ(TestSupport::run(TestSupport::programPath(),
                               {"transitions", "--frames", frames, "--size", "40x24"}),
              0);
    const QStringList files = QDir(frames).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 3 * 166);
    EXPECT_EQ(files.first(), QStringLiteral("000-25.png"));
    EXPECT_EQ(files.last(), QStringLiteral("165-75.png"));
    const QImage frame(QDir(frames).filePath(QStringLiteral("070-50.png")));
    EXPECT_EQ(frame.size(), QSize(40, 24));
}

// The sheet holds every row in five columns under a 24-pixel heading; an entry is the row's
// number in a 40-pixel label, then its frames at 25, 50 and 75 % (192 x 108 each, 4 pixels
// apart and 4 below the entry's top) and 12 pixels of margin. Each cell must be the effect's
// own frame, pixel for pixel, and the gaps between cells the sheet's background.
TEST(TransitionsCommand, DrawsTheContactSheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.png"));
    ASSERT_EQ(TestSupport::run(TestSupport::programPath(), {"transitions", "--sheet", path}), 0);
    const QImage sheet = QImage(path).convertToFormat(QImage::Format_RGB32);
    const QSize cell(192, 108);
    const int gap = 4, label = 40, columns = 5, header = 24;
    const int entryWidth = label + 3 * (cell.width() + gap) + 12;
    const int entryHeight = cell.height() + 2 * gap;
    const int rows = (TransitionEffectCount + columns - 1) / columns;
    ASSERT_EQ(sheet.size(), QSize(columns * entryWidth, header + rows * entryHeight));

    const QRgb background = qRgb(40, 40, 40);
    int wrongCells = 0;
    for (int row = 0; row < TransitionEffectCount; ++row) {
        const QPoint entry((row % columns) * entryWidth, header + (row / columns) * entryHeight);
        for (int k = 0; k < 3; ++k) {
            const QPoint at = entry + QPoint(label + k * (cell.width() + gap), gap);
            const QImage expected = ContactSheet::frame(row, 0.25 * (k + 1), cell)
                                        .convertToFormat(QImage::Format_RGB32);
            if (sheet.copy(QRect(at, cell)) != expected) {
                ADD_FAILURE() << "row " << row << " at " << 25 * (k + 1) << " %";
                ++wrongCells;
            }
            // The pixel left of each cell and the one above it: the label or gap, unpainted.
            EXPECT_EQ(sheet.pixel(at - QPoint(1, 0)), background) << "row " << row << " k " << k;
            EXPECT_EQ(sheet.pixel(at - QPoint(0, 1)), background) << "row " << row << " k " << k;
        }
        ASSERT_LT(wrongCells, 10) << "stopping after ten wrong cells";
    }
}

TEST(TransitionsCommand, RefusesWrongArguments)
{
    const QList<QStringList> cases = {{"transitions"},
                                      {"transitions", "--sheet"},
                                      {"transitions", "--frames", "x", "--size", "0x5"},
                                      {"transitions", "--frames", "x", "--size", "big"},
                                      {"transitions", "--sheet", "a.png", "--frames", "x"},
                                      {"transitions", "--sheet", "a.png", "--size", "10x10"},
                                      {"transitions", "--bogus"}};
    for (const QStringList &args : cases) {
        QByteArray output;
        EXPECT_EQ(TestSupport::run(TestSupport::programPath(), args, QString(), &output), 2)
            << args.join(u' ').toStdString();
    }
}
