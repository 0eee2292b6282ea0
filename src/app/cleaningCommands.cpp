#include "app/main.h"

// The four cleaning commands of the main window.

void TMainFormVar::cleanMouseButtonClick(QObject *) {}
void TMainFormVar::CleanKeyboardButtonClick(QObject *) {}
void TMainFormVar::testKeyboardClick(QObject *) {}
void TMainFormVar::cleanScreenButtonClick(QObject *) {}
