#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

#include <hookkeys.h>

#include <QLabel>
#include <QTimer>

// The full-screen input lock window. In mouse mode it swallows every click and shows where the
// pointer is and which buttons are held until a character key is pressed; in keyboard mode it
// locks the keyboard through the hook library until the background is clicked.
class TCleanMouseFormVar : public tk::TForm
{
    Q_OBJECT

public:
    TCleanMouseFormVar();

    QLabel *UserMessage;
    tk::TLinkLabel *label3;
    tk::TPanel *testMouse;
    tk::TSpeedButton *leftButton;
    tk::TSpeedButton *middleButton;
    tk::TSpeedButton *rightButton;
    QLabel *xpos;
    QLabel *ypos;

    void cleanMouse();
    void cleanKeyboard();

    void FormCreate(QObject *Sender);
    void FormClose(QObject *Sender, tk::TCloseAction &Action);
    void FormClick(QObject *Sender);
    void FormMouseDown(QObject *Sender, tk::TMouseButton Button, tk::TShiftState Shift, int X, int Y);
    void detectMouse(QObject *Sender, int &Key, tk::TShiftState Shift);
    void FormMouseMove(QObject *Sender, tk::TShiftState Shift, int X, int Y);
    void FormKeyDown(QObject *Sender, int &Key, tk::TShiftState Shift);
    void FormKeyUp(QObject *Sender, int &Key, tk::TShiftState Shift);
    void BitBtn1KeyPress(QObject *Sender, QChar &Key);
    void ctrlButtonClick(QObject *Sender);
    void ctrlButtonDblClick(QObject *Sender);
    void label3Click(QObject *Sender);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showButtons(tk::TShiftState shift);
    // In keyboard mode, a line of its own under the message says while the keyboard is not locked.
    void showLockStatus();

    bool mouseMode = false;
    // The window's Wayland surface was handed to the hook library for this use.
    bool m_waylandSurface = false;
    QLabel *m_lockStatus = nullptr;
    QTimer *m_lockWatch = nullptr;
};

extern TCleanMouseFormVar *CleanMouseFormVar;

// The hook library's record while keyboard mode has it; only its first word is ever touched.
extern HookRecord *hookRecord;
