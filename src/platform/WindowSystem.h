#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

namespace windowsystem {

// The Qt platform the program asks for on this session, or empty to leave Qt's own choice: on a
// Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland") the Wayland platform
// first, so that full-screen windows and keyboard focus are the compositor's own, then X11
// (Xwayland) where no Wayland connection can be made. Qt 6.4 does the same by itself when
// WAYLAND_DISPLAY is set, but not for the session type alone, and other builds of Qt may put
// X11 first. A platform the user chose (QT_QPA_PLATFORM, or a -platform argument) is kept.
QByteArray preferredPlatform(const QProcessEnvironment &environment, int argc, char **argv);

// Applies preferredPlatform before the application object is made; forgetPreference takes it
// back once that object exists, so programs started from this one choose for themselves.
void applyPreference(int argc, char **argv);
void forgetPreference();

// Whether the program runs as a native Wayland client.
bool isWayland();

} // namespace windowsystem
