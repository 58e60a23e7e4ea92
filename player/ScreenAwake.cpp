/*
 * Holds off the desktop's and the X server's screen blanking by two independent means: a cookie
 * granted by a blocking D-Bus call, and an X screen saver suspend with idle resets. inhibit
 * records the wish before trying either, so poke can ask again for a cookie that was not granted,
 * and release undoes both. A cookie of 0 stands for no grant throughout.
 */
#include "player/ScreenAwake.h"

#include "base/AppName.h"
#include "window/WindowHints.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

const char *const ScreenAwake::Service = "org.freedesktop.ScreenSaver";
const char *const ScreenAwake::Path = "/org/freedesktop/ScreenSaver";
const char *const ScreenAwake::Interface = "org.freedesktop.ScreenSaver";

namespace {

// Answers from the bus are quick or never: do not let a stuck service hold a show up.
constexpr int BusTimeoutMs = 2000;

using WindowHints::xcbConnection;

QDBusMessage screenSaverCall(const char *method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(ScreenAwake::Service),
                                          QString::fromLatin1(ScreenAwake::Path),
                                          QString::fromLatin1(ScreenAwake::Interface),
                                          QString::fromLatin1(method));
}

} // namespace

ScreenAwake::ScreenAwake(QObject *parent)
    : QObject(parent)
{ }

ScreenAwake::~ScreenAwake()
{
    release();
}

bool ScreenAwake::inhibit(const QString &reason)
{
    // Noted before anything can fail: poke repeats the request from these two while the cookie is
    // 0.
    m_wanted = true;
    m_reason = reason;
    suspendXScreenSaver(true);
    if (m_cookie != 0)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = screenSaverCall("Inhibit");
    call << AppName::product() << reason;
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, BusTimeoutMs);
    if (reply.isValid())
        m_cookie = reply.value();
    return m_cookie != 0;
}

void ScreenAwake::release()
{
    m_wanted = false;
    suspendXScreenSaver(false);
    if (m_cookie == 0)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = screenSaverCall("UnInhibit");
        call << m_cookie;
        bus.call(call, QDBus::Block, BusTimeoutMs);
    }
    // Dropped even when the bus is gone or the call fails, so a later inhibit asks for a new
    // cookie.
    m_cookie = 0;
}

void ScreenAwake::poke()
{
    if (xcb_connection_t *connection = xcbConnection()) {
        xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
        xcb_flush(connection);
    }
    if (m_wanted && m_cookie == 0)
        inhibit(m_reason);
}

void ScreenAwake::suspendXScreenSaver(bool suspend)
{
    // The X server counts suspends per client, so repeats are dropped here: one suspend is matched
    // by one resume.
    if (suspend == m_xSuspended)
        return;
    xcb_connection_t *connection = xcbConnection();
    if (!connection)
        return;
    const xcb_query_extension_reply_t *extension
        = xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (extension && extension->present) {
        xcb_screensaver_suspend(connection, suspend ? 1 : 0);
        xcb_flush(connection);
    }
    // Reached without the extension too; without a connection the flag stays as it was, so the
    // next call tries again.
    m_xSuspended = suspend;
}
