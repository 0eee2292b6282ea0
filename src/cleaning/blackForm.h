#pragma once

#include "toolkit/Form.h"

#include <QLabel>

// The screen cleaning window: the whole screen black, a small label at the pointer, until a
// mouse button or a character key is pressed.
class Tblack : public tk::TForm
{
    Q_OBJECT

public:
    Tblack();

    QLabel *Label1;

    void FormCreate(QObject *Sender);
    void FormKeyPress(QObject *Sender, QChar &Key);
    void FormMouseDown(QObject *Sender, tk::TMouseButton Button, tk::TShiftState Shift, int X, int Y);
    void FormMouseUp(QObject *Sender, tk::TMouseButton Button, tk::TShiftState Shift, int X, int Y);
    void FormMouseMove(QObject *Sender, tk::TShiftState Shift, int X, int Y);
};

extern Tblack *black;
