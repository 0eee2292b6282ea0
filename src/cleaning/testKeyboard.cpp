#include "cleaning/testKeyboard.h"

#include "app/main.h"
#include "platform/WebSite.h"

TTestKeyboardForm *TestKeyboardForm = nullptr;

namespace {

constexpr int keptCharacters = 30;

QFont arialBold(bool underline)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(27);
    font.setBold(true);
    font.setUnderline(underline);
    return font;
}

} // namespace

TTestKeyboardForm::TTestKeyboardForm()
{
    setCaption(QStringLiteral("Brisko: Test Keyboard"));
    setStayOnTop(true);
    setInitialState(tk::TWindowState::wsMaximized);
    setPosition(tk::TPosition::poScreenCenter);
    setClientSize(508, 243);
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setPixelSize(11);
    setFont(designFont);
    KeyPreview = true;

    UserMessage = make<QLabel>(QStringLiteral("UserMessage"), client());
    UserMessage->setText(QStringLiteral("Click the background to enable the keyboard"));
    UserMessage->setAlignment(Qt::AlignCenter);
    UserMessage->setWordWrap(true);
    UserMessage->setFont(arialBold(false));

    label3 = make<tk::TLinkLabel>(QStringLiteral("label3"), client());
    label3->setText(QStringLiteral("Zentavo - ") + website::home());
    label3->setAlignment(Qt::AlignCenter);
    label3->setWordWrap(true);
    label3->setFont(arialBold(true));
    QPalette linkColours = label3->palette();
    linkColours.setColor(QPalette::WindowText, Qt::blue);
    label3->setPalette(linkColours);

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
    ctrlButton = modifierButton(QStringLiteral("ctrlButton"), QStringLiteral("Ctrl"), 72, 1);
    altButton = modifierButton(QStringLiteral("altButton"), QStringLiteral("Alt"), 126, 2);
    shiftButton = modifierButton(QStringLiteral("shiftButton"), QStringLiteral("Shift"), 180, 3);

    using tk::events;
    using tk::handler;
    events(this).OnClick = handler(this, &TTestKeyboardForm::FormClick);
    OnCreate = handler(this, &TTestKeyboardForm::FormCreate);
    events(this).OnKeyDown = handler(this, &TTestKeyboardForm::FormKeyDown);
    events(this).OnKeyPress = handler(this, &TTestKeyboardForm::BitBtn1KeyPress);
    events(label3).OnClick = handler(this, &TTestKeyboardForm::label3Click);
}

tk::TSpeedButton *TTestKeyboardForm::modifierButton(const QString &name, const QString &caption, int left, int group)
{
    auto *button = make<tk::TSpeedButton>(name, testKeyboard);
    button->setText(caption);
    button->GroupIndex = group;
    button->AllowAllUp = true;
    tk::setBounds(button, left, 48, 53, 25);
    return button;
}

void TTestKeyboardForm::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    // The message is docked to the top edge, the link to the bottom edge.
    tk::setBounds(UserMessage, 0, 0, width(), 64);
    tk::setBounds(label3, 0, height() - 64, width(), 64);
}

void TTestKeyboardForm::FormCreate(QObject *)
{
    SetWindowLong(tk::GWL_STYLE, GetWindowLong(tk::GWL_STYLE) & 0xFF3FFFFF);
    setClientHeight(tk::screenHeight());
    setClientWidth(tk::screenWidth());
}

void TTestKeyboardForm::cleanKeyboard()
{
    testKeyboard->move((width() - testKeyboard->width()) / 2, testKeyboard->y());
    testKeyboard->move(testKeyboard->x(), (height() - testKeyboard->height()) / 2);
    tk::events(this).OnKeyDown = tk::handler(this, &TTestKeyboardForm::FormKeyDown);
    tk::events(this).OnKeyUp = tk::handler(this, &TTestKeyboardForm::FormKeyDown);
}

void TTestKeyboardForm::FormKeyDown(QObject *, int &, tk::TShiftState Shift)
{
    shiftButton->setChecked(Shift.testFlag(tk::ShiftFlag::Shift));
    altButton->setChecked(Shift.testFlag(tk::ShiftFlag::Alt));
    ctrlButton->setChecked(Shift.testFlag(tk::ShiftFlag::Ctrl));
}

void TTestKeyboardForm::BitBtn1KeyPress(QObject *, QChar &Key)
{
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
    if (MainFormVar)
        MainFormVar->LumoraSoftwareontheWeb1Click(label3);
}
