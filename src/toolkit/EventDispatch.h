#pragma once

#include "toolkit/Events.h"

#include <Qt>

class QWidget;

namespace tk {

// Routes mouse and key events of every window's controls to their event slots. Installed once.
void installEventDispatch();

TShiftState keyShiftState(Qt::KeyboardModifiers modifiers, int key, bool pressed);
TShiftState mouseShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// Whether a mouse event on this control stops there instead of reaching a control below it.
bool isPassiveControl(QWidget *control);

} // namespace tk
