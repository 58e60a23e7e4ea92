#include "player/MediaPlayer.h"
#include "player/MpvMediaPlayer.h"
#include "player/SlideCanvas.h"

#include "tests/TestSupport.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

// libmpv plays a real video to its end on the real clock (a one-second clip, no sound output).
TEST(MpvMediaPlayer, PlaysAVideoIntoItsRectangleAndReportsTheEnd)
{
    if (!MpvMediaPlayer::available())
        GTEST_SKIP() << "libmpv cannot start here";
    qputenv("LUMIVUE_VIDEO_AO", "null");
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("clip.avi"));
    ASSERT_TRUE(TestSupport::writeTestVideo(video, 1, QSize(96, 64), 25));
    SlideCanvasWidget canvas;
    canvas.resize(320, 240);
    MpvMediaPlayer player;
    player.Display = &canvas;
    player.FileName = video;
    ASSERT_TRUE(player.Open());
    EXPECT_EQ(player.mode(), TMediaPlayer::mpStopped);
    player.SetDisplayRect(QRect(10, 20, 192, 128));
    bool ended = false;
    QEventLoop loop;
    player.OnNotify = [&] {
        ended = true;
        loop.quit();
    };
    player.Notify = true;
    player.Play();
    EXPECT_EQ(player.mode(), TMediaPlayer::mpPlaying);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit); // bound: never hang the suite
    loop.exec();
    EXPECT_TRUE(ended);
    EXPECT_GT(player.framesRendered(), 0);
    EXPECT_EQ(player.mode(), TMediaPlayer::mpStopped);
    player.Close();
    EXPECT_EQ(player.mode(), TMediaPlayer::mpNotReady);
}

TEST(ClockMediaPlayer, AFileThatIsNoVideoDoesNotOpen)
{
    QTemporaryDir dir;
    TestSupport::writeFile(dir.filePath(QStringLiteral("x.avi")), "not a video");
    ClockMediaPlayer player;
    player.FileName = dir.filePath(QStringLiteral("x.avi"));
    EXPECT_FALSE(player.Open());
    EXPECT_EQ(player.mode(), TMediaPlayer::mpNotReady);
}

// A missing or damaged video does not open with libmpv either, so the show treats it as an
// ended video on both clocks instead of waiting for an end that never comes.
TEST(MpvMediaPlayer, AMissingOrDamagedVideoDoesNotOpen)
{
    if (!MpvMediaPlayer::available())
        GTEST_SKIP() << "libmpv cannot start here";
    QTemporaryDir dir;
    TestSupport::writeFile(dir.filePath(QStringLiteral("x.avi")), "not a video");
    for (const QString &file :
         {dir.filePath(QStringLiteral("x.avi")), dir.filePath(QStringLiteral("missing.avi"))}) {
        SCOPED_TRACE(file.toStdString());
        MpvMediaPlayer player;
        player.FileName = file;
        EXPECT_FALSE(player.Open());
        EXPECT_EQ(player.mode(), TMediaPlayer::mpNotReady);
    }
}
