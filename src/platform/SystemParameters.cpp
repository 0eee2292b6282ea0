#include "platform/SystemParameters.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

bool g_running = false;

// The connection that holds the suspension. The server lifts a suspension when the connection
// that asked for it closes, so the screen saver comes back however this process ends (a crash,
// SIGKILL), and the server's own settings are never touched.
Display *g_suspender = nullptr;

// Without a display (a text console, tests without X) or without the extension there is nothing
// to suspend.
void suspendScreenSaver(bool suspend)
{
    if (suspend && !g_suspender) {
        Display *display = XOpenDisplay(nullptr);
        if (!display)
            return;
        int event = 0, error = 0, major = 0, minor = 0;
        // Suspending needs version 1.1 of the extension.
        if (!XScreenSaverQueryExtension(display, &event, &error) ||
            !XScreenSaverQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 1)) {
            XCloseDisplay(display);
            return;
        }
        XScreenSaverSuspend(display, True);
        // A screen saver already on would stay on over the cleaning window.
        XForceScreenSaver(display, ScreenSaverReset);
        XSync(display, False);
        g_suspender = display;
    } else if (!suspend && g_suspender) {
        XScreenSaverSuspend(g_suspender, False);
        XCloseDisplay(g_suspender);
        g_suspender = nullptr;
    }
}

} // namespace

bool SystemParametersInfo(quint32 uiAction, quint32 uiParam, void *pvParam, quint32)
{
    if (uiAction != SPI_SETSCREENSAVERRUNNING)
        return false;
    const bool previous = g_running;
    g_running = uiParam != 0;
    if (pvParam)
        *static_cast<quint32 *>(pvParam) = previous ? 1 : 0;
    if (g_running != previous)
        suspendScreenSaver(g_running);
    return true;
}

bool screenSaverRunningFlag()
{
    return g_running;
}
