#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform {

// The full path of the running executable, symbolic links resolved (from /proc/self/exe).
QString moduleFileName();

// The arguments the process was started with, after the program path, as the kernel held
// them when the process started: options the GUI library consumed from argv are still here.
QList<QByteArray> commandLineArguments();

// The login name of the effective user, as WNetGetUserA gives the user's network name; empty
// when it cannot be found.
QByteArray userName();

} // namespace platform
