// lumivue transitions: the contact sheet and the single frames, run as the program.

#include "tests/TestSupport.h"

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

TEST(TransitionsCommand, DrawsTheContactSheet)
{
    QTemporaryDir dir;
    const QString sheet = dir.filePath(QStringLiteral("sheet.png"));
    ASSERT_EQ(TestSupport::run(TestSupport::programPath(), {"transitions", "--sheet", sheet}), 0);
    const QImage image(sheet);
    EXPECT_GT(image.width(), 1000);
    EXPECT_GT(image.height(), 1000);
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
