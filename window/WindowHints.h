#pragma once

#include <QtGui/qwindowdefs.h>

struct xcb_connection_t;

// Hints to the window manager for the program's top-level windows. Only X11 has them: on any
// other platform every call is a no-op.
namespace WindowHints {

// The application's X connection, or null when the program does not run on X11.
xcb_connection_t *xcbConnection();

// Marks the native window 'id' to be left off the task bar and the pager.
void setSkipTaskbarOf(WId id);

// Keeps 'window' (a QWidget or QWindow) off the task bar; call before it is shown. The native
// window is only created where the hint exists.
template<typename Window> void setSkipTaskbar(Window *window)
{
    if (window && xcbConnection())
        setSkipTaskbarOf(window->winId());
}

} // namespace WindowHints
