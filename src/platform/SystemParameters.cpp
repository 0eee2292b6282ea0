#include "platform/SystemParameters.h"

#include <X11/Xlib.h>

namespace {

bool g_running = false;

struct SavedScreenSaver
{
    bool valid = false;
    int timeout = 0;
    int interval = 0;
    int preferBlanking = 0;
    int allowExposures = 0;
};

SavedScreenSaver g_saved;

// Switches the X screen saver off while the flag is set and restores its settings afterwards.
// Without a display (a text console, tests without X) there is nothing to suspend.
void suspendScreenSaver(bool suspend)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    if (suspend && !g_saved.valid) {
        XGetScreenSaver(display, &g_saved.timeout, &g_saved.interval, &g_saved.preferBlanking, &g_saved.allowExposures);
        g_saved.valid = true;
        XSetScreenSaver(display, 0, g_saved.interval, g_saved.preferBlanking, g_saved.allowExposures);
        XForceScreenSaver(display, ScreenSaverReset);
    } else if (!suspend && g_saved.valid) {
        XSetScreenSaver(display, g_saved.timeout, g_saved.interval, g_saved.preferBlanking, g_saved.allowExposures);
        g_saved.valid = false;
    }
    XCloseDisplay(display);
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
