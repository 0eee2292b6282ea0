#pragma once

#include <QtGlobal>

constexpr quint32 SPI_SETSCREENSAVERRUNNING = 97;

// Tells the system that a screen saver is running (uiParam 1) or no longer is (0). The previous
// state is written to *pvParam when it is not null. While the flag is set the X screen saver is
// suspended, so it cannot start over a cleaning window; the server lifts the suspension by itself when
// this process ends in any way. Other actions are not supported and
// answer false.
bool SystemParametersInfo(quint32 uiAction, quint32 uiParam, void *pvParam, quint32 fWinIni);

// Whether the flag is set now.
bool screenSaverRunningFlag();
