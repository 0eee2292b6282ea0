/*
 * Declares the main window: a form with a panel of bitmap buttons for the cleaning commands, a
 * menu bar of file and help items, a web pane, and one click handler per command. The window also
 * keeps a language string and owns the product profile. The global MainFormVar lets other windows,
 * such as the lock window, call these handlers directly.
 */
#pragma once

#include "app/ProductProfile.h"
#include "toolkit/Controls.h"
#include "toolkit/Form.h"

#include <QMenuBar>

#include <memory>

class BrowserPane;

// A private message number kept in the application range, 400 above tk::WM_APP.
constexpr quint32 WM_AFTERCREATE = tk::WM_APP + 400;

// The program's main window: the four cleaning commands, the help menu and the web pane.
class TMainFormVar : public tk::TForm
{
    Q_OBJECT

public:
    TMainFormVar();

    BrowserPane *browser;
    tk::TPanel *Panel1;
    tk::TBitBtn *CleanMouseButton;
    tk::TBitBtn *CleanKeyboardButton;
    tk::TBitBtn *testKeyboard;
    tk::TBitBtn *cleanScreenButton;
    tk::TBitBtn *BitBtn1;
    QMenuBar *MainMenu1;
    tk::TMenuItem *File1;
    tk::TMenuItem *Exit1;
    tk::TMenuItem *Help1;
    tk::TMenuItem *Usermanual1;
    tk::TMenuItem *BriskoHomePage2;
    tk::TMenuItem *N1;
    tk::TMenuItem *BuyBriskoNow1;
    tk::TMenuItem *Orderform1;
    tk::TMenuItem *BriskoHomePage1;
    tk::TMenuItem *LumoraSoftwareontheWeb1;
    tk::TMenuItem *CheckwebforBriskoupdates1;
    tk::TMenuItem *TechnicalSupport1;
    tk::TMenuItem *N2;
    tk::TMenuItem *About1;

    void FormCreate(QObject *Sender);
    void afterCreate();
    void profileCommand(QObject *Sender, int code);

    void cleanMouseButtonClick(QObject *Sender);
    void CleanKeyboardButtonClick(QObject *Sender);
    void testKeyboardClick(QObject *Sender);
    void cleanScreenButtonClick(QObject *Sender);
    void Exit1Click(QObject *Sender);
    void Usermanual1Click(QObject *Sender);
    void BriskoHomePage1Click(QObject *Sender);
    void BuyBriskoNow1Click(QObject *Sender);
    void Orderform1Click(QObject *Sender);
    void LumoraSoftwareontheWeb1Click(QObject *Sender);
    void CheckwebforBriskoupdates1Click(QObject *Sender);
    void TechnicalSupport1Click(QObject *Sender);
    void About1Click(QObject *Sender);

protected:
    void WndProc(tk::TMessage &message) override;

private:
    // These build one menu item, or one button, from an object name and a caption; a button also
    // takes its top offset and a picture.
    tk::TMenuItem *menuItem(const QString &name, const QString &caption, QMenu *menu);
    tk::TBitBtn *button(const QString &name, const QString &caption, int top, const QString &picture);

    QString language;
    // The program's profile, made with the window; its commands call back into the window, so
    // it goes with it.
    std::unique_ptr<TProductProfile> profile;
};

// Other windows check this for null before calling into the main window, as the lock window's link
// does.
extern TMainFormVar *MainFormVar;
