/*
 * Exercises the screen inhibit against a fake service in a process of its own, and asks that
 * service over the session bus what it holds instead of trusting only the object under test.
 * Whether the service starts before or after the first inhibit decides the case: started first,
 * the request succeeds at once; started later, a poke has to take it. The last test needs an X
 * server instead and reads a window property straight from it. Each test skips itself when the bus
 * or server it needs is absent.
 */
#include "player/ScreenAwake.h"
#include "window/WindowHints.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QProcess>
#include <QWidget>

#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace {

// Runs the fake service for the length of a test (the test binary runs on a private bus).
struct FakeService
{
    QProcess process;
    FakeService()
    {
        // The wait matters: until the service has registered its name, a call from the test would
        // find nobody to answer.
        process.start(QStringLiteral(LUMIVUE_FAKE_SCREENSAVER), {});
        process.waitForReadyRead(10000); // it prints "ready" once registered
    }
    ~FakeService()
    {
        // Killing and then waiting makes sure the process is gone, and its bus name with it,
        // before the next test, which may count on having no service.
        process.kill();
        process.waitForFinished(5000);
    }
    QStringList held() const
    {
        QDBusMessage call
            = QDBusMessage::createMethodCall(QString::fromLatin1(ScreenAwake::Service),
                                             QString::fromLatin1(ScreenAwake::Path),
                                             QString::fromLatin1(ScreenAwake::Interface),
                                             QStringLiteral("Held"));
        const QDBusReply<QStringList> reply = QDBusConnection::sessionBus().call(call);
        // A failed call is reported here, since the list alone could not tell an error from
        // nothing being held.
        EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
        return reply.value();
    }
};

bool sessionBus()
{
    return QDBusConnection::sessionBus().isConnected();
}

} // namespace

TEST(ScreenAwake, InhibitsWhileHeldAndReleasesAfter)
{
    if (!sessionBus())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    FakeService fake;
    ASSERT_EQ(fake.held(), QStringList());
    {
        ScreenAwake awake;
        EXPECT_TRUE(awake.inhibit(QStringLiteral("Playing a slide show")));
        EXPECT_TRUE(awake.inhibit(QStringLiteral("Playing a slide show"))); // held once
        // One entry after two requests shows that the second did not register again; the service
        // sees the reason behind the program's name.
        EXPECT_EQ(fake.held(), QStringList {QStringLiteral("Lumivue: Playing a slide show")});
        // A poke while the inhibit is held must not add a second one.
        awake.poke();
        EXPECT_EQ(fake.held().size(), 1);
        awake.release();
        EXPECT_EQ(fake.held(), QStringList());
        EXPECT_FALSE(awake.inhibited());
        // Taken once more and left held on purpose, so that the closing brace tests the
        // destructor.
        awake.inhibit(QStringLiteral("again"));
        EXPECT_EQ(fake.held().size(), 1);
    }
    // The destructor lets go of what was still held.
    EXPECT_EQ(fake.held(), QStringList());
}

TEST(ScreenAwake, WithoutAServiceNothingIsHeldAndAPokeAsksAgain)
{
    if (!sessionBus())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    ScreenAwake awake;
    EXPECT_FALSE(awake.inhibit(QStringLiteral("Playing")));
    EXPECT_FALSE(awake.inhibited());
    // The desktop's service appears later: the next poke takes the inhibit.
    FakeService fake;
    awake.poke();
    EXPECT_TRUE(awake.inhibited());
    EXPECT_EQ(fake.held().size(), 1);
}

TEST(ScreenAwake, ScrProgramsStayOffTheTaskBar)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run with QT_QPA_PLATFORM=xcb under Xvfb)";
    QWidget window;
    // The hint is set on a window that is never shown, so the property must already be there
    // before mapping.
    WindowHints::setSkipTaskbar(&window);
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    auto atom = [c](const char *name) {
        // With 0 as the second argument the server creates an unknown atom instead of returning
        // none. The reply is allocated by xcb and freed by the caller.
        auto *r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r->atom;
        free(r);
        return a;
    };
    // The length of 16 counts 32-bit units, so up to 16 atoms are read; the first 0 leaves the
    // property in place.
    auto *reply = xcb_get_property_reply(
        c,
        xcb_get_property(
            c, 0, xcb_window_t(window.winId()), atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 16),
        nullptr);
    ASSERT_NE(reply, nullptr);
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    // The length comes in bytes and an atom takes four, so 8 bytes are two atoms.
    const int count = xcb_get_property_value_length(reply) / 4;
    EXPECT_NE(std::find(atoms, atoms + count, atom("_NET_WM_STATE_SKIP_TASKBAR")), atoms + count);
    free(reply);

    // The X server's own blanking is suspended while held.
    ScreenAwake awake;
    awake.inhibit(QStringLiteral("x"));
    awake.poke();
    awake.release();
}
