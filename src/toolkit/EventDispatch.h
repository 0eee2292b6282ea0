#pragma once

#include "toolkit/Events.h"

#include <QPoint>
#include <QPointF>
#include <Qt>

#include <optional>

class QWidget;

namespace tk {

// Routes mouse and key events of every window's controls to their event slots. Installed once.
void installEventDispatch();

TShiftState keyShiftState(Qt::KeyboardModifiers modifiers, int key, bool pressed);
TShiftState mouseShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// A place in Qt's device-independent global coordinates in the screen's own pixels, as the
// window system counts them, also when the display is scaled (Xft.dpi 144: 1.5 pixels a unit).
// On Wayland, in the compositor's layout coordinates, which are logical on a scaled output too.
QPoint toScreenPixels(const QPointF &global);
// The pointer's place in screen pixels for the mouse event being handled now, exact to the
// pixel; nothing outside the handling of a mouse event.
std::optional<QPoint> currentMouseScreenPixel();

// Whether a mouse event on this control stops there instead of reaching a control below it.
bool isPassiveControl(QWidget *control);

} // namespace tk
