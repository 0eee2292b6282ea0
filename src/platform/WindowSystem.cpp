/*
 * Steers Qt's platform plugin choice: on a Wayland session with no explicit choice,
 * applyPreference sets QT_QPA_PLATFORM before the GUI application reads it, and forgetPreference
 * later removes only a value it set itself.
 */
#include "platform/WindowSystem.h"

#include <QGuiApplication>

#include <cstring>

namespace windowsystem {

namespace {

// True only while this code's own QT_QPA_PLATFORM value is in place, so a user's value is never
// unset.
bool applied = false;

} // namespace

QByteArray preferredPlatform(const QProcessEnvironment &environment, int argc, char **argv)
{
    // An empty result means "leave Qt alone": a set variable or a -platform argument always wins.
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return {};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return {};
    }
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
                         environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    // Qt tries the listed plugins in order, so X11 remains a fallback.
    return wayland ? QByteArrayLiteral("wayland;xcb") : QByteArray();
}

void applyPreference(int argc, char **argv)
{
    const QByteArray platform = preferredPlatform(QProcessEnvironment::systemEnvironment(), argc, argv);
    if (platform.isEmpty())
        return;
    qputenv("QT_QPA_PLATFORM", platform);
    applied = true;
}

void forgetPreference()
{
    if (applied)
        qunsetenv("QT_QPA_PLATFORM");
    applied = false;
}

bool isWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace windowsystem
