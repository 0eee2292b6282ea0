#pragma once

#include "toolkit/Form.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QScreen;

namespace fullscreen {

// While a full-screen window is shown, covers every monitor but the primary one with a window
// of the window's own background colour: borderless, on top, with no taskbar entry. Input on
// them is input on the window's background (see tk::makeBackgroundOf). Monitors that come, go
// or change while the window is shown are covered or uncovered at once; the companions go
// whenever the window is hidden or destroyed.
class Companions : public QObject
{
    Q_OBJECT

public:
    explicit Companions(tk::TForm *form);
    ~Companions() override;

    // The companions shown now, one per monitor but the primary.
    QList<QWidget *> windows() const;

    // Moves a control of the window onto the window that covers a point of the window's own
    // coordinates (the window itself, or the companion on that monitor) and returns the point
    // in that window's coordinates. A control carried onto a companion comes back to the
    // window when the companion goes.
    QPoint carry(QWidget *control, const QPoint &formPoint);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();
    void placeOnPrimary();
    void removeAll();
    void remove(QWidget *companion);

    tk::TForm *m_form;
    QHash<QScreen *, QPointer<QWidget>> m_windows;
};

// The companions of a full-screen window, made by coverScreen; null for any other window.
Companions *companionsOf(tk::TForm *form);

} // namespace fullscreen
