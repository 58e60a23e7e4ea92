/*
 * Asks an X11 window manager to leave windows off the task bar and pager by writing window state
 * atoms through the connection Qt already holds.
 */
#include "window/WindowHints.h"

#include <QGuiApplication>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 lets the server create a missing name, so XCB_ATOM_NONE results only when no reply
    // arrives.
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // The caller owns an xcb reply; free accepts the null of a failed request.
    std::free(reply);
    return atom;
}

} // namespace

xcb_connection_t *WindowHints::xcbConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void WindowHints::setSkipTaskbarOf(WId id)
{
    xcb_connection_t *connection = xcbConnection();
    if (!connection)
        return;
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t values[] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || values[0] == XCB_ATOM_NONE)
        return;
    // Appending keeps states already set on the window.
    xcb_change_property(connection,
                        XCB_PROP_MODE_APPEND,
                        static_cast<xcb_window_t>(id),
                        state,
                        XCB_ATOM_ATOM,
                        32,
                        2,
                        values);
    // Nothing here waits for a reply to the change, so without a flush it could linger in xcb's
    // output buffer.
    xcb_flush(connection);
}
