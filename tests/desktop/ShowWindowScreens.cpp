// The show window, the pause screen and the Go To Slide dialog on a real display, on the manual
// clock: each is grabbed from the screen as LUMIVUE_SCREENS_DIR/PLATFORM-NAME.png so that the
// shots of two display systems can be compared (screens_check.sh). The keep-awake inhibit is
// checked against the fake service on the private session bus the test runs on.

#include "AddSlide.h"
#include "player/ScreenAwake.h"
#include "player/ShowWindow.h"
#include "player/Simulation.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

QString screensDir()
{
    return qEnvironmentVariable("LUMIVUE_SCREENS_DIR");
}

QString platform()
{
    return QGuiApplication::platformName();
}

// Lets the window paint and reach the display, then grabs the whole screen: through the
// compositor's screenshooter on Wayland (clients cannot read the screen there), from the root
// window on X11.
void grabScreen(const QString &name)
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    const QString target
        = QDir(screensDir()).filePath(platform() + u'-' + name + QStringLiteral(".png"));
    QFile::remove(target);
    if (platform() == u"wayland") {
        QTemporaryDir shots;
        QProcess shooter;
        shooter.setWorkingDirectory(shots.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        // The client keeps answering the compositor while the shot is taken, without waiting
        // in its event loop (that would move the manual clock on).
        for (int i = 0; i < 1000 && !shooter.waitForFinished(20); ++i)
            QCoreApplication::processEvents();
        const QStringList made = QDir(shots.path()).entryList({QStringLiteral("*.png")});
        ASSERT_EQ(made.size(), 1) << shooter.readAllStandardError().toStdString();
        ASSERT_TRUE(QFile::rename(QDir(shots.path()).filePath(made.first()), target));
    } else {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(target));
    }
}

QStringList heldInhibits()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(ScreenAwake::Service),
                                                       QString::fromLatin1(ScreenAwake::Path),
                                                       QString::fromLatin1(ScreenAwake::Interface),
                                                       QStringLiteral("Held"));
    const QDBusReply<QStringList> reply = QDBusConnection::sessionBus().call(call);
    return reply.isValid() ? reply.value() : QStringList {QStringLiteral("no reply")};
}

} // namespace

TEST(ShowWindowScreens, SlidePauseScreenAndGoToSlide)
{
    if (screensDir().isEmpty() || (platform() != u"wayland" && platform() != u"xcb"))
        GTEST_SKIP() << "run by screens_check.sh under a compositor or an X server";
    QProcess fake;
    fake.start(QStringLiteral(LUMIVUE_FAKE_SCREENSAVER), {});
    ASSERT_TRUE(fake.waitForReadyRead(10000)); // "ready" once registered

    // Three slides over hatched backgrounds with captions; the pictures are absent.
    TSlideShow show;
    const TColor colours[] = {0x7a4a1e, 0x2e7d32, 0x1565c0};
    for (int i = 0; i < 3; ++i) {
        TSlide &slide = addSlide(show, sdTimeElapsed, 10000);
        slide.setFileNamePart(QStringLiteral("s%1.jpg").arg(i));
        slide.Background.Color = colours[i];
        slide.Background.Brush_Style = i == 0 ? bsDiagCross : bsSolid;
        slide.Show_Caption = true;
        slide.Caption.Lines = {QStringLiteral("Slide \u00abs\u00bb on the screen")};
        slide.Caption.Font.Name = QStringLiteral("Arial");
        slide.Caption.Font.Size = 28;
        slide.Caption.Font.Color = clWhite;
        slide.Caption.Transparent = true;
        slide.Caption.Width = 600;
        slide.Caption.HorzPosition = 1;
        slide.Caption.VertPosition = 1;
    }

    QStringList seen;
    QStringList inhibits;
    QSize window;
    QSize dialog;
    bool dialogExposed = false;
    using Step = Simulation::ScriptedKey;
    const QList<Step> script = {
        {1000,
         {},
         [&](TSlidePrepForm &form) {
             window = form.size();
             inhibits = heldInhibits();
             grabScreen(QStringLiteral("slide"));
         }},
        {2000, QStringLiteral("Space"), {}},
        {2500, {}, [](TSlidePrepForm &) { grabScreen(QStringLiteral("pause")); }},
        {3000, {}, [](TSlidePrepForm &form) { form.btnResumeClick(); }},
        {3500, {}, [](TSlidePrepForm &) { grabScreen(QStringLiteral("resumed")); }},
        {4000,
         {},
         [&](TSlidePrepForm &form) {
             // The real dialog: grabbed once it is up, then cancelled.
             QTimer::singleShot(0, [&] {
                 QWidget *modal = QApplication::activeModalWidget();
                 if (!modal)
                     return;
                 // Shown once the display system has mapped it (a round trip on Wayland).
                 for (int i = 0; i < 500 && !modal->windowHandle()->isExposed(); ++i) {
                     QCoreApplication::processEvents();
                     QThread::msleep(10); // waiting for the display, not for show time
                 }
                 dialog = modal->size();
                 dialogExposed = modal->windowHandle()->isExposed();
                 // Qt's own picture of the dialog, comparable between the display systems
                 // whatever the compositor stacks over it.
                 modal->grab().save(
                     QDir(screensDir()).filePath(platform() + QStringLiteral("-goto-dialog.png")));
                 grabScreen(QStringLiteral("goto"));
                 modal->close();
             });
             form.GoToSlide1Click();
         }},
        {5000, QStringLiteral("Escape"), {}},
    };
    Simulation::run(
        show,
        nullptr,
        script,
        [&](const QJsonObject &e) {
            seen << QString::number(e.value(QStringLiteral("t")).toInteger()) + u' '
                    + e.value(QStringLiteral("event")).toString();
        },
        60000,
        [](TSlidePrepForm *form) { form->KeepScreenAwake = true; });
    fake.kill();
    fake.waitForFinished(5000);

    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(window, screen) << "the show window covers the screen";
    EXPECT_EQ(inhibits, QStringList {QStringLiteral("Lumivue: Playing a slide show")});
    EXPECT_TRUE(dialog.isValid()) << "the Go To Slide dialog did not come up";
    EXPECT_TRUE(dialogExposed) << "the display system did not map the Go To Slide dialog";
    EXPECT_EQ(seen,
              (QStringList {QStringLiteral("250 slide"),
                            QStringLiteral("2000 pause"),
                            QStringLiteral("3000 resume"),
                            QStringLiteral("3000 slide"),
                            QStringLiteral("4000 slide"),
                            QStringLiteral("5000 close")}));
    // For the comparison: the dialog's size.
    QFile size(QDir(screensDir()).filePath(platform() + QStringLiteral("-goto.size")));
    ASSERT_TRUE(size.open(QIODevice::WriteOnly));
    size.write(QByteArray::number(dialog.width()) + ' ' + QByteArray::number(dialog.height()));
}
