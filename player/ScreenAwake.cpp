#include "ScreenAwake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QWidget>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

const char *const ScreenAwake::Service = "org.freedesktop.ScreenSaver";
const char *const ScreenAwake::Path = "/org/freedesktop/ScreenSaver";
const char *const ScreenAwake::Interface = "org.freedesktop.ScreenSaver";

namespace {

// Answers from the bus are quick or never: do not let a stuck service hold a show up.
constexpr int BusTimeoutMs = 2000;

xcb_connection_t *xcbConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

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
{}

ScreenAwake::~ScreenAwake()
{
    release();
}

bool ScreenAwake::inhibit(const QString &reason)
{
    m_wanted = true;
    m_reason = reason;
    suspendXScreenSaver(true);
    if (m_cookie != 0)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = screenSaverCall("Inhibit");
    call << QStringLiteral("Lumivue") << reason;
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
    m_xSuspended = suspend;
}

void ScreenAwake::setSkipTaskbar(QWidget *window)
{
    xcb_connection_t *connection = xcbConnection();
    if (!connection || !window)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t values[] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || values[0] == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, values);
    xcb_flush(connection);
}
