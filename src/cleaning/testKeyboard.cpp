/*
 * Builds the full-screen keyboard test window, where typed characters are echoed into a read-only
 * line and three indicator buttons follow Ctrl, Alt and Shift. The constructor lays out the
 * controls and wires the handlers. FormCreate then fits the window to the screen. cleanKeyboard
 * centres the panel and adds key-up handling. Key presses append to the line, key-down and key-up
 * refresh the indicators, and a click on the form closes it.
 */
#include "cleaning/testKeyboard.h"

#include "app/main.h"
#include "cleaning/fullScreen.h"

TTestKeyboardForm *TestKeyboardForm = nullptr;

namespace {

// Length cap for the echo line. The initial 23-character prompt stays until the eighth key: 23+8
// makes 31 characters, so the first one is dropped.
constexpr int keptCharacters = 30;

} // namespace

TTestKeyboardForm::TTestKeyboardForm()
{
    fullscreen::design(this, QStringLiteral("Brisko: Test Keyboard"), 508, 243, 11);
    KeyPreview = true;

    UserMessage = fullscreen::makeMessage(this, QStringLiteral("UserMessage"),
                                          QStringLiteral("Click the background to enable the keyboard"));
    label3 = fullscreen::makeMakerLink(this, QStringLiteral("label3"));

    testKeyboard = make<tk::TPanel>(QStringLiteral("testKeyboard"), client());
    tk::setBounds(testKeyboard, 48, 32, 305, 81);
    Label1 = make<QLabel>(QStringLiteral("Label1"), testKeyboard);
    Label1->setText(QStringLiteral("Keypresses"));
    Label1->move(8, 8);
    Label1->adjustSize();
    keysPressed = make<QLineEdit>(QStringLiteral("keysPressed"), testKeyboard);
    keysPressed->setText(QStringLiteral("Press Keys To Test Them"));
    keysPressed->setReadOnly(true);
    // Reached by a click, never by Tab.
    keysPressed->setFocusPolicy(Qt::ClickFocus);
    tk::setBounds(keysPressed, 8, 24, 289, 21);
    ctrlButton =
        fullscreen::makeIndicator(this, testKeyboard, QStringLiteral("ctrlButton"), QStringLiteral("Ctrl"), 72, 53, 1);
    altButton =
        fullscreen::makeIndicator(this, testKeyboard, QStringLiteral("altButton"), QStringLiteral("Alt"), 126, 53, 2);
    shiftButton = fullscreen::makeIndicator(this, testKeyboard, QStringLiteral("shiftButton"), QStringLiteral("Shift"),
                                            180, 53, 3);

    using tk::events;
    using tk::handler;
    events(this).OnClick = handler(this, &TTestKeyboardForm::FormClick);
    OnCreate = handler(this, &TTestKeyboardForm::FormCreate);
    events(this).OnKeyDown = handler(this, &TTestKeyboardForm::FormKeyDown);
    events(this).OnKeyPress = handler(this, &TTestKeyboardForm::BitBtn1KeyPress);
    events(label3).OnClick = handler(this, &TTestKeyboardForm::label3Click);
}

void TTestKeyboardForm::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    // Runs after the base resize so docking uses the new size; 64 is the message's height.
    fullscreen::dock(this, UserMessage, 64, label3);
}

void TTestKeyboardForm::FormCreate(QObject *)
{
    // Done at the creation step rather than in the constructor, with the title-bar style removed
    // before the client area is sized to the primary screen.
    fullscreen::coverScreen(this);
}

void TTestKeyboardForm::cleanKeyboard()
{
    fullscreen::centre(this, testKeyboard);
    tk::events(this).OnKeyDown = tk::handler(this, &TTestKeyboardForm::FormKeyDown);
    // Key-up goes to the same handler, so releasing a modifier re-reads the shift state and can
    // turn its indicator off again.
    tk::events(this).OnKeyUp = tk::handler(this, &TTestKeyboardForm::FormKeyDown);
}

void TTestKeyboardForm::FormKeyDown(QObject *, int &, tk::TShiftState Shift)
{
    // The key itself is ignored; each indicator is set, not toggled, from the current shift flags.
    shiftButton->setChecked(Shift.testFlag(tk::ShiftFlag::Shift));
    altButton->setChecked(Shift.testFlag(tk::ShiftFlag::Alt));
    ctrlButton->setChecked(Shift.testFlag(tk::ShiftFlag::Ctrl));
}

void TTestKeyboardForm::BitBtn1KeyPress(QObject *, QChar &Key)
{
    // With 30 characters kept, a new key makes 31, so mid(1, 30) drops the oldest and keeps the
    // last 30.
    QString text = keysPressed->text() + Key;
    if (text.size() > keptCharacters)
        text = text.mid(1, keptCharacters);
    keysPressed->setText(text);
}

void TTestKeyboardForm::FormClick(QObject *)
{
    Close();
}

void TTestKeyboardForm::label3Click(QObject *)
{
    // Without a main window the link click does nothing; otherwise the main form's web-site
    // handler is called with the link as sender.
    if (MainFormVar)
        MainFormVar->LumoraSoftwareontheWeb1Click(label3);
}
