#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

#include <QLabel>
#include <QLineEdit>

// The keyboard test window: typed characters are echoed in a line that keeps the last 30 of
// them, and three toggle buttons show whether Ctrl, Alt and Shift are held. Nothing is locked.
class TTestKeyboardForm : public tk::TForm
{
    Q_OBJECT

public:
    TTestKeyboardForm();

    QLabel *UserMessage;
    tk::TLinkLabel *label3;
    tk::TPanel *testKeyboard;
    QLabel *Label1;
    QLineEdit *keysPressed;
    tk::TSpeedButton *ctrlButton;
    tk::TSpeedButton *altButton;
    tk::TSpeedButton *shiftButton;

    void cleanKeyboard();

    void FormCreate(QObject *Sender);
    void FormKeyDown(QObject *Sender, int &Key, tk::TShiftState Shift);
    void BitBtn1KeyPress(QObject *Sender, QChar &Key);
    void FormClick(QObject *Sender);
    void label3Click(QObject *Sender);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
};

extern TTestKeyboardForm *TestKeyboardForm;
