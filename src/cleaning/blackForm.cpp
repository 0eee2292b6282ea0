/*
 * Shows a black window over every monitor that closes on any mouse press or release, or on a
 * character key. A white label follows the pointer. The constructor lays out the window and wires
 * the handlers. FormCreate stretches the window over the screen and adds the companion windows.
 * FormMouseMove keeps the label at the pointer, carrying it onto a companion when the pointer is
 * on another monitor.
 */
#include "cleaning/blackForm.h"

#include "cleaning/companions.h"
#include "cleaning/fullScreen.h"

Tblack *black = nullptr;

Tblack::Tblack()
{
    fullscreen::design(this, QStringLiteral("black"), 432, 190, 10);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    setPalette(colours);
    setAutoFillBackground(true);

    Label1 = make<QLabel>(QStringLiteral("Label1"), client());
    Label1->setText(QStringLiteral("Click the mouse to exit"));
    QPalette labelColours = Label1->palette();
    labelColours.setColor(QPalette::Window, Qt::white);
    labelColours.setColor(QPalette::WindowText, Qt::black);
    Label1->setPalette(labelColours);
    Label1->setAutoFillBackground(true);
    Label1->move(26, 20);
    Label1->adjustSize();

    using tk::events;
    using tk::handler;
    OnCreate = handler(this, &Tblack::FormCreate);
    events(this).OnKeyPress = handler(this, &Tblack::FormKeyPress);
    events(this).OnMouseDown = handler(this, &Tblack::FormMouseDown);
    events(this).OnMouseMove = handler(this, &Tblack::FormMouseMove);
    events(this).OnMouseUp = handler(this, &Tblack::FormMouseUp);
    // No pointer-move handler on the label: while the pointer is over it, it stays put.
    events(Label1).OnMouseDown = handler(this, &Tblack::FormMouseDown);
    events(Label1).OnMouseUp = handler(this, &Tblack::FormMouseUp);
}

void Tblack::FormCreate(QObject *)
{
    fullscreen::coverScreen(this);
    // With key preview the window sees key presses before its controls, so a key closes it
    // wherever focus is.
    KeyPreview = true;
}

void Tblack::FormKeyPress(QObject *, QChar &)
{
    Close();
}

void Tblack::FormMouseDown(QObject *, tk::TMouseButton, tk::TShiftState, int, int)
{
    Close();
}

void Tblack::FormMouseUp(QObject *, tk::TMouseButton, tk::TShiftState, int, int)
{
    Close();
}

void Tblack::FormMouseMove(QObject *, tk::TShiftState, int X, int Y)
{
    // On another monitor the label goes onto the window covering it.
    QPoint at(X, Y);
    if (fullscreen::Companions *companions = fullscreen::companionsOf(this))
        at = companions->carry(Label1, at);
    // The two moves set y and then x, so the label's top-left corner lands on the pointer in
    // whichever window now holds it.
    Label1->move(Label1->x(), at.y());
    Label1->move(at.x(), Label1->y());
}
