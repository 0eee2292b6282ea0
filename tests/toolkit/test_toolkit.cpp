/*
 * Exercises the toolkit's form layer on real Qt widgets: components and their names, how mouse and
 * key events reach the handlers set through events(), modal windows and close actions, deferred
 * release and posted messages, error display, style bits, text properties looked up by name, page
 * controls, hints and close-kind buttons. Most tests build a SampleForm, show it, wait until it is
 * exposed, attach handlers and drive input through QTest. They then compare what the handlers
 * recorded. later() and waitForMessageBox() let a test act while a modal loop (ShowModal or a
 * message box) keeps the test's own call from returning.
 */
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/EventDispatch.h"
#include "toolkit/Exception.h"
#include "toolkit/Form.h"
#include "toolkit/Properties.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <functional>

using namespace tk;

namespace {

// A window with a label, a panel holding a button, and an edit box.
class SampleForm : public TForm
{
public:
    SampleForm()
    {
        // Every child is placed inside this 300 x 200 client area. The edit box ends at y 144 and
        // the panel at x 210, so a point such as 250,180 hits only the client area itself, which
        // the mouse tests rely on.
        setClientSize(300, 200);
        // make<T>(name, parent) creates the child with that object name and lists it among the
        // form's components in creation order, as componentsAreNamedAndInCreationOrder checks.
        label = make<QLabel>(QStringLiteral("Label1"), client());
        label->setText(QStringLiteral("Label"));
        setBounds(label, 10, 10, 100, 20);
        panel = make<TPanel>(QStringLiteral("Panel1"), client());
        setBounds(panel, 10, 40, 200, 60);
        // Parented to the panel, yet still a component of the form, so findComponent and formOf
        // reach it through the form.
        button = make<QPushButton>(QStringLiteral("Button1"), panel);
        button->setText(QStringLiteral("Go"));
        setBounds(button, 5, 5, 80, 30);
        edit = make<QLineEdit>(QStringLiteral("Edit1"), client());
        setBounds(edit, 10, 120, 200, 24);
    }

    QLabel *label;
    TPanel *panel;
    QPushButton *button;
    QLineEdit *edit;
};

// Runs `action` once the event loop is running again (inside a modal loop, say).
void later(std::function<void()> action, int ms = 0)
{
    // With qApp as the context the action runs from whichever event loop is running, including a
    // nested one inside ShowModal or a message box. Even a 0 ms delay waits until control is back
    // in an event loop.
    QTimer::singleShot(ms, qApp, std::move(action));
}

// Polls every 10 ms for up to 5 s until the active modal widget is a QMessageBox. It is meant to
// run from a later() action, because the box is shown from inside another call that does not
// return until the box closes. If no box appears, qFatal stops the whole run rather than returning
// null to callers that use the pointer at once.
QMessageBox *waitForMessageBox()
{
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            return box;
        QTest::qWait(10);
    }
    qFatal("no message box appeared");
}

} // namespace

class TestToolkit : public QObject
{
    Q_OBJECT

private slots:
    // The title of error message boxes comes from Application()->Title, so
    // errorInHandlerIsShownAndTheWindowStays can expect "Sample".
    void initTestCase() { Application()->Title = QStringLiteral("Sample"); }

    void componentsAreNamedAndInCreationOrder()
    {
        SampleForm form;
        QStringList names;
        for (QObject *c : form.components())
            names << c->objectName();
        QCOMPARE(names, QStringList({"Label1", "Panel1", "Button1", "Edit1"}));
        // Lookup ignores case ("button1" finds "Button1"), and an unknown name gives null.
        QCOMPARE(form.findComponent(QStringLiteral("button1")), form.button);
        QVERIFY(!form.findComponent(QStringLiteral("Nothing")));
        // The button sits on the panel but belongs to the window.
        QCOMPARE(form.button->parentWidget(), form.panel);
        QCOMPARE(formOf(form.button), &form);
    }

    void mouseStopsAtTheControlUnderThePointer()
    {
        SampleForm form;
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QStringList seen;
        // events(obj) holds the handler slots for one object. The form's slots fire only for input
        // on the form's own client area, as the clicks below show.
        events(&form).OnClick = [&](QObject *s) { seen << "form click " + s->objectName(); };
        events(&form).OnMouseDown = [&](QObject *, TMouseButton, TShiftState, int x, int y) {
            seen << QStringLiteral("form down %1,%2").arg(x).arg(y);
        };
        form.setObjectName(QStringLiteral("Form1"));

        // A label and a panel without handlers swallow the click.
        QTest::mouseClick(form.label, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(form.panel, Qt::LeftButton, {}, QPoint(150, 50));
        QCOMPARE(seen, QStringList());

        // The window's own background gets both, in its client coordinates.
        QTest::mouseClick(form.client(), Qt::LeftButton, {}, QPoint(250, 180));
        QCOMPARE(seen, QStringList({"form down 250,180", "form click Form1"}));

        // A label with a handler gets its own click, with itself as sender.
        seen.clear();
        events(form.label).OnClick = [&](QObject *s) { seen << "label click " + s->objectName(); };
        QTest::mouseClick(form.label, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(seen, QStringList({"label click Label1"}));

        // A right click is no click.
        seen.clear();
        // The right button still raises OnMouseDown but never OnClick.
        QTest::mouseClick(form.client(), Qt::RightButton, {}, QPoint(250, 180));
        QCOMPARE(seen, QStringList({"form down 250,180"}));
    }

    void buttonClickReachesOnlyTheButton()
    {
        SampleForm form;
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QStringList seen;
        // The form's click handler is set only to prove that it is not reached when the button is
        // clicked.
        events(&form).OnClick = [&](QObject *) { seen << "form"; };
        events(form.button).OnClick = [&](QObject *s) { seen << s->objectName(); };
        QTest::mouseClick(form.button, Qt::LeftButton);
        QCOMPARE(seen, QStringList({"Button1"}));
    }

    void mouseShiftStateHoldsTheButtons()
    {
        SampleForm form;
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QList<TShiftState> downs, ups;
        events(&form).OnMouseDown = [&](QObject *, TMouseButton, TShiftState s, int, int) { downs << s; };
        events(&form).OnMouseUp = [&](QObject *, TMouseButton, TShiftState s, int, int) { ups << s; };
        // The state reflects the buttons after the event: on press the right button is down, so
        // the state holds Right; on release it is already up, so the state is empty.
        QTest::mousePress(form.client(), Qt::RightButton, {}, QPoint(250, 180));
        QTest::mouseRelease(form.client(), Qt::RightButton, {}, QPoint(250, 180));
        QCOMPARE(downs, QList<TShiftState>({ShiftFlag::Right}));
        QCOMPARE(ups, QList<TShiftState>({TShiftState()}));
    }

    void keyPreviewRunsTheWindowFirst_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("windowSwallows");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("text");
        // With KeyPreview the form runs before the edit at each stage: down, then press. Without
        // it only the edit's handlers run. If the form sets the key to 0 in OnKeyDown, the edit's
        // handlers and both press handlers are skipped and the edit receives no text.
        QTest::newRow("preview") << true << false << QStringList({"form down", "edit down", "form press", "edit press"})
                                 << "a";
        QTest::newRow("no preview") << false << false << QStringList({"edit down", "edit press"}) << "a";
        QTest::newRow("window swallows") << true << true << QStringList({"form down"}) << "";
    }

    void keyPreviewRunsTheWindowFirst()
    {
        QFETCH(bool, preview);
        QFETCH(bool, windowSwallows);
        QFETCH(QStringList, expected);
        QFETCH(QString, text);
        SampleForm form;
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.edit->setFocus();
        form.KeyPreview = preview;
        QStringList seen;
        events(&form).OnKeyDown = [&](QObject *, int &key, TShiftState) {
            seen << "form down";
            if (windowSwallows)
                key = 0;
        };
        events(&form).OnKeyPress = [&](QObject *, QChar &) { seen << "form press"; };
        events(form.edit).OnKeyDown = [&](QObject *, int &, TShiftState) { seen << "edit down"; };
        events(form.edit).OnKeyPress = [&](QObject *, QChar &) { seen << "edit press"; };
        QTest::keyPress(form.edit, Qt::Key_A);
        QCOMPARE(seen, expected);
        QCOMPARE(form.edit->text(), text);
    }

    void keyPressCarriesControlCharacters_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("character"); // -1: no key press event
        QTest::newRow("Q") << int(Qt::Key_Q) << int('q');
        // Enter, Esc and Backspace arrive as the control characters 13, 27 and 8. Keys without a
        // character (Shift, arrows, F5) raise no OnKeyPress, so got keeps its -1.
        QTest::newRow("Enter") << int(Qt::Key_Return) << 13;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 27;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 8;
        QTest::newRow("Shift") << int(Qt::Key_Shift) << -1;
        QTest::newRow("Left") << int(Qt::Key_Left) << -1;
        QTest::newRow("F5") << int(Qt::Key_F5) << -1;
    }

    void keyPressCarriesControlCharacters()
    {
        QFETCH(int, key);
        QFETCH(int, character);
        SampleForm form;
        form.KeyPreview = true;
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        int got = -1;
        events(&form).OnKeyPress = [&](QObject *, QChar &c) { got = c.unicode(); };
        // The key is sent to the form itself; with KeyPreview on, the form's handler sees it
        // whatever child has focus.
        QTest::keyClick(&form, Qt::Key(key));
        QCOMPARE(got, character);
    }

    void enterClicksTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("windowSwallows");
        QTest::addColumn<int>("clicks");
        // Enter, keypad Enter and Space each click the focused push button once. Ctrl+Enter does
        // not, and neither does Enter once the window's preview handler has set the code to 0.
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 1;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << 1;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false << 1;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << 0;
        QTest::newRow("the window takes Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << 0;
    }

    void enterClicksTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, windowSwallows);
        QFETCH(int, clicks);
        SampleForm form;
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Focus lands only once the window is active, which the window system may report later,
        // hence the QTRY wait before sending keys.
        form.activateWindow();
        form.button->setFocus();
        QTRY_VERIFY(form.button->hasFocus());
        form.KeyPreview = true;
        events(&form).OnKeyDown = [&](QObject *, int &code, TShiftState) {
            if (windowSwallows)
                code = 0;
        };
        int clicked = 0;
        events(form.button).OnClick = [&](QObject *) { ++clicked; };
        QTest::keyClick(form.button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicked, clicks);
        // Not on a control that is no push button.
        form.edit->setFocus();
        QTest::keyClick(form.edit, Qt::Key_Return);
        QCOMPARE(clicked, clicks);
    }

    void modifierKeysReportTheStateAfterThem()
    {
        // keyShiftState(modifiers, key, pressed) reports the state after the key. Pressing Shift
        // with no modifiers gives Shift. Releasing Shift while ShiftModifier is still reported
        // gives an empty state. Pressing Ctrl with Shift held gives both.
        QCOMPARE(keyShiftState(Qt::NoModifier, Qt::Key_Shift, true), TShiftState(ShiftFlag::Shift));
        QCOMPARE(keyShiftState(Qt::ShiftModifier, Qt::Key_Shift, false), TShiftState());
        QCOMPARE(keyShiftState(Qt::ShiftModifier, Qt::Key_Control, true),
                 TShiftState(ShiftFlag::Shift) | ShiftFlag::Ctrl);
        QCOMPARE(keyShiftState(Qt::AltModifier | Qt::ControlModifier, Qt::Key_A, true),
                 TShiftState(ShiftFlag::Alt) | ShiftFlag::Ctrl);
        // Key events never report mouse buttons; mouse events do.
        QCOMPARE(mouseShiftState(Qt::ShiftModifier, Qt::LeftButton | Qt::MiddleButton),
                 TShiftState(ShiftFlag::Shift) | ShiftFlag::Left | ShiftFlag::Middle);
    }

    void reboundHandlerReplacesTheOldOne()
    {
        SampleForm form;
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QStringList seen;
        events(form.button).OnClick = [&](QObject *) { seen << "first"; };
        // Assigning a slot replaces the handler already there, and nullptr removes it, so the
        // second click records nothing and only one "second" is seen.
        events(form.button).OnClick = [&](QObject *) { seen << "second"; };
        QTest::mouseClick(form.button, Qt::LeftButton);
        events(form.button).OnClick = nullptr;
        QTest::mouseClick(form.button, Qt::LeftButton);
        QCOMPARE(seen, QStringList({"second"}));
    }

    void modalWindowBlocksEveryOtherWindow()
    {
        SampleForm main;
        main.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        int mainClicks = 0;
        events(main.button).OnClick = [&](QObject *) { ++mainClicks; };

        SampleForm modal;
        QStringList closes;
        modal.OnClose = [&](QObject *, TCloseAction &action) {
            closes << (action == TCloseAction::caHide ? "hide" : "other");
        };
        bool wasBlocked = false;
        // Through the window system, as a real click arrives.
        const QPoint onButton = main.button->mapTo(&main, QPoint(10, 10));
        // The 50 ms delay lets ShowModal enter its loop first. The action checks that the modal
        // window is the active modal widget, clicks the main window's button, and closes the modal
        // window, which ends ShowModal.
        later(
            [&] {
                wasBlocked = QApplication::activeModalWidget() == &modal;
                QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, onButton);
                modal.Close();
            },
            50);
        // Returns only after Close. A close with no modal result gives mrCancel, and the close
        // action offered to OnClose is caHide, so the window is hidden, not destroyed.
        const int result = modal.ShowModal();
        QVERIFY(wasBlocked);
        QCOMPARE(mainClicks, 0);
        QCOMPARE(result, int(mrCancel));
        QCOMPARE(closes, QStringList({"hide"}));
        QVERIFY(!modal.isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        // Once the modal loop has ended, the same click reaches the button.
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, onButton);
        QCOMPARE(mainClicks, 1);
    }

    void closeActionNoneKeepsTheModalWindowOpen()
    {
        SampleForm modal;
        int attempts = 0;
        modal.OnClose = [&](QObject *, TCloseAction &action) {
            // The first Close is refused by setting caNone, and the nested later() confirms 20 ms
            // on that the window is still visible. The second Close goes through, so ShowModal
            // returns mrCancel after exactly two attempts.
            if (++attempts == 1)
                action = TCloseAction::caNone;
        };
        later(
            [&] {
                modal.Close();
                later(
                    [&] {
                        QVERIFY(modal.isVisible());
                        modal.Close();
                    },
                    20);
            },
            20);
        QCOMPARE(modal.ShowModal(), int(mrCancel));
        QCOMPARE(attempts, 2);
    }

    void releaseDestroysAfterTheCurrentEvent()
    {
        // The form comes from createForm and is tracked with a QPointer, so the test can see it
        // being deleted.
        QPointer<SampleForm> form = createForm<SampleForm>();
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        bool aliveAfterRelease = false;
        int destroyed = 0;
        form->OnDestroy = [&](QObject *) { ++destroyed; };
        // Release inside the button's own click handler does not delete at once: the form and its
        // button are still alive when the handler returns. Deletion follows from the event loop,
        // with OnDestroy running once.
        events(form->button).OnClick = [&](QObject *) {
            form->Release();
            aliveAfterRelease = !form.isNull() && form->button->isVisible();
        };
        QTest::mouseClick(form->button, Qt::LeftButton);
        QVERIFY(aliveAfterRelease);
        QTRY_VERIFY(form.isNull());
        QCOMPARE(destroyed, 1);
    }

    void postedMessageArrivesAfterThePosterReturns()
    {
        struct Poster : TForm
        {
            QList<quint32> received;
            // Records every message number that reaches the form, with no default handling.
            void WndProc(TMessage &m) override { received << m.Msg; }
        } form;
        // PostMessage only queues: nothing arrives before it returns, and the message comes
        // through the event loop.
        form.PostMessage(WM_APP + 400);
        QVERIFY(form.received.isEmpty());
        QTRY_COMPARE(form.received, QList<quint32>({WM_APP + 400}));
    }

    void stepsWaitUntilTheWindowIsOnScreen()
    {
        SampleForm form;
        QList<bool> exposedWhenRun;
        // whenOnScreen holds the step until the window is exposed. Before Show, 100 ms of event
        // processing runs nothing, and after Show the step runs once and sees isExposed() true.
        form.whenOnScreen([&] { exposedWhenRun << form.windowHandle()->isExposed(); });
        QTest::qWait(100);
        QVERIFY(exposedWhenRun.isEmpty());
        form.Show();
        QTRY_COMPARE(exposedWhenRun, QList<bool>({true}));
        // Once on screen, a step runs at once, and earlier steps never run again.
        form.whenOnScreen([&] { exposedWhenRun << true; });
        QCOMPARE(exposedWhenRun.size(), 2);
        // Hiding and showing again does not rerun steps that have already run; the count stays at
        // 2.
        form.hide();
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(50);
        QCOMPARE(exposedWhenRun.size(), 2);
    }

    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // A full stop is added after a letter, a digit, a file name and a trailing slash. Text
        // ending in '.', '!', ')' or a line break is left as it is, and so is empty text.
        QTest::newRow("letter") << "Cannot open file"
                                << "Cannot open file.";
        QTest::newRow("digit") << "Error 42"
                               << "Error 42.";
        QTest::newRow("file name") << "C:/x/ReadMe.txt"
                                   << "C:/x/ReadMe.txt.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("exclamation") << "Stop!"
                                     << "Stop!";
        QTest::newRow("closing paren") << "oops (1)"
                                       << "oops (1)";
        QTest::newRow("slash sorts after") << "http://a/"
                                           << "http://a/.";
        QTest::newRow("line break") << "text\r\n"
                                    << "text\r\n";
        QTest::newRow("empty") << ""
                               << "";
    }

    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorDisplayText(message), shown);
    }

    void errorInHandlerIsShownAndTheWindowStays()
    {
        SampleForm form;
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The exception thrown from the handler is caught and shown as a critical box with the
        // application title, the message followed by a full stop, and only an Ok button. The form
        // stays visible.
        events(form.button).OnClick = [](QObject *) { throw Exception(QStringLiteral("Cannot open ReadMe")); };
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        // Queued before the click because the box is modal: mouseClick returns only after the
        // action has read the box and pressed Ok.
        later([&] {
            QMessageBox *box = waitForMessageBox();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(form.button, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Sample"));
        QCOMPARE(text, QStringLiteral("Cannot open ReadMe."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(form.isVisible());
    }

    void errorInCreationHandlerStillCreatesTheWindow()
    {
        struct Failing : SampleForm
        {
            bool after = false;
            Failing()
            {
                // The throw ends the handler before after is set. createForm still returns a
                // complete form whose children exist, once the error box has been dismissed.
                OnCreate = [this](QObject *) {
                    throw Exception(QStringLiteral("Bad entry"));
                    after = true;
                };
            }
        };
        // Queued before createForm, because the box appears inside that call.
        later([] { waitForMessageBox()->button(QMessageBox::Ok)->click(); });
        Failing *form = createForm<Failing>();
        QVERIFY(!form->after);
        QVERIFY(form->label);
        delete form;
    }

    void styleBitsControlTheTitleBar()
    {
        SampleForm form;
        // A new form's style holds both caption bits, and the window has a title bar.
        const quint32 style = form.GetWindowLong(GWL_STYLE);
        QCOMPARE(style & WS_CAPTION, WS_CAPTION);
        QVERIFY(!(form.windowFlags() & Qt::FramelessWindowHint));
        form.SetWindowLong(GWL_STYLE, style & 0xFF3FFFFF);
        QCOMPARE(form.GetWindowLong(GWL_STYLE) & WS_CAPTION, 0u);
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        // Clearing only one of the two caption bits also removes the title bar.
        form.SetWindowLong(GWL_STYLE, style & ~WS_DLGFRAME);
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        // Caption and system menu alone give a framed window with a close button but no minimize
        // button.
        form.SetWindowLong(GWL_STYLE, WS_CAPTION | WS_SYSMENU);
        QVERIFY(!(form.windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    }

    void clientSizeExcludesTheMenu()
    {
        TForm form;
        auto *menu = new QMenuBar(&form);
        menu->addAction(QStringLiteral("&File"));
        form.setMainMenu(menu);
        form.SetWindowLong(GWL_STYLE, WS_CAPTION | WS_SYSMENU);
        // The client size excludes the menu bar: the client area becomes 548 x 242, and the form's
        // height is that plus the bar's height.
        form.setClientSize(548, 242);
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.client()->size(), QSize(548, 242));
        QCOMPARE(form.ClientHeight(), 242);
        QCOMPARE(form.height(), 242 + menu->height());
    }

    void textPropertiesByName_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("property");
        QTest::addColumn<bool>("exists");
        // Property names ignore case ("caption"). Caption exists for the label, button and panel;
        // Text only for the edit box; Hint for the label and the menu item but not for the menu
        // bar; and Title for none of them.
        QTest::newRow("label caption") << "Label1"
                                       << "Caption" << true;
        QTest::newRow("label hint") << "Label1"
                                    << "Hint" << true;
        QTest::newRow("label text") << "Label1"
                                    << "Text" << false;
        QTest::newRow("button caption") << "Button1"
                                        << "caption" << true;
        QTest::newRow("edit text") << "Edit1"
                                   << "Text" << true;
        QTest::newRow("edit caption") << "Edit1"
                                      << "Caption" << false;
        QTest::newRow("panel caption") << "Panel1"
                                       << "Caption" << true;
        QTest::newRow("menu item hint") << "Item1"
                                        << "Hint" << true;
        QTest::newRow("menu bar hint") << "Menu1"
                                       << "Hint" << false;
        QTest::newRow("title of a label") << "Label1"
                                          << "Title" << false;
    }

    void textPropertiesByName()
    {
        QFETCH(QString, component);
        QFETCH(QString, property);
        QFETCH(bool, exists);
        SampleForm form;
        // addComponent names and registers objects created without make(), so findComponent can
        // find them.
        form.addComponent(new TMenuItem(&form), QStringLiteral("Item1"));
        form.addComponent(new QMenuBar(&form), QStringLiteral("Menu1"));
        QObject *c = form.findComponent(component);
        QVERIFY(c);
        QCOMPARE(hasTextProperty(c, property), exists);
        // Writing succeeds exactly where the property exists, and reading gives an empty optional
        // elsewhere.
        QCOMPARE(writeTextProperty(c, property, QStringLiteral("New text")), exists);
        const std::optional<QString> value = readTextProperty(c, property);
        QCOMPARE(value.has_value(), exists);
        if (exists)
            QCOMPARE(*value, QStringLiteral("New text"));
    }

    void windowCaptionIsItsCaptionProperty()
    {
        SampleForm form;
        // The form's Caption is its window title, and a menu item's Hint is its status tip.
        QVERIFY(writeTextProperty(&form, QStringLiteral("Caption"), QStringLiteral("Hello")));
        QCOMPARE(form.windowTitle(), QStringLiteral("Hello"));
        auto *item = new TMenuItem(&form);
        writeTextProperty(item, QStringLiteral("Hint"), QStringLiteral("Opens it"));
        QCOMPARE(item->statusTip(), QStringLiteral("Opens it"));
    }

    void tabPageCaptionIsItsTabText()
    {
        SampleForm form;
        auto *tabs = form.make<QTabWidget>(QStringLiteral("PageControl1"), form.client());
        auto *page = form.make<TTabSheet>(QStringLiteral("TabSheet1"), tabs);
        // The tab is added with empty text. Setting the page's caption, directly or through
        // writeTextProperty, updates the tab, and reading Caption returns the tab text.
        tabs->addTab(page, QString());
        page->setCaption(QStringLiteral("Release notes"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Release notes"));
        QVERIFY(writeTextProperty(page, QStringLiteral("Caption"), QStringLiteral("Licence")));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Licence"));
        QCOMPARE(readTextProperty(page, QStringLiteral("Caption")), std::optional<QString>(QStringLiteral("Licence")));
    }

    void pageControlReportsOnlyTheUsersChange()
    {
        SampleForm form;
        auto *pages = form.make<TPageControl>(QStringLiteral("PageControl"), form.client());
        tk::setBounds(pages, 0, 0, 300, 200);
        TTabSheet *sheets[3];
        const char *captions[] = {"Application", "Release Notes", "License Agreement"};
        for (int i = 0; i < 3; ++i) {
            sheets[i] = form.make<TTabSheet>(QStringLiteral("Tab%1").arg(i), pages);
            sheets[i]->setCaption(QLatin1String(captions[i]));
            pages->addPage(sheets[i]);
        }
        QList<TTabSheet *> changes;
        // The sender is always the page control, and ActivePage() is already the new page when the
        // handler runs.
        pages->OnChange = [&](QObject *sender) {
            QCOMPARE(sender, pages);
            changes.append(pages->ActivePage());
        };
        QCOMPARE(pages->tabText(2), QStringLiteral("License Agreement"));
        // Choosing a page from code raises no OnChange. Clicking tab 1 raises it once, and
        // clicking the tab that is already active does not.
        pages->setActivePage(sheets[2]);
        QCOMPARE(pages->ActivePage(), sheets[2]);
        QVERIFY(changes.isEmpty());

        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTabBar *bar = pages->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(changes, QList<TTabSheet *>{sheets[1]});
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(changes.size(), 1);
    }

    void hintsShowOnlyWhereTheWindowShowsThem()
    {
        // Runs once with ShowHint off and once with it on, using a fresh form each time. The
        // tooltip event is sent straight to the panel, and the hint shows only when the form
        // allows it.
        for (bool showHint : {false, true}) {
            SampleForm form;
            form.ShowHint = showHint;
            auto *panel = form.make<TPanel>(QStringLiteral("Panel1"), form.client());
            tk::setBounds(panel, 10, 10, 100, 50);
            QVERIFY(writeTextProperty(panel, QStringLiteral("Hint"), QStringLiteral("A hint")));
            form.Show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // Clears any tooltip left over, so that isVisible() reflects only this event.
            QToolTip::hideText();
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(panel, &help);
            QCOMPARE(QToolTip::isVisible(), showHint);
            if (showHint)
                QCOMPARE(QToolTip::text(), QStringLiteral("A hint"));
            QToolTip::hideText();
        }
    }

    void closeKindButtonClosesItsWindow()
    {
        SampleForm form;
        auto *exit = form.make<TBitBtn>(QStringLiteral("BitBtn1"), form.client());
        // A close-kind button closes its window instead of calling OnClick: OnClose runs once, the
        // click count stays 0 and the form is hidden.
        exit->setKind(TBitBtn::Kind::bkClose);
        int clicks = 0;
        events(exit).OnClick = [&](QObject *) { ++clicks; };
        int closes = 0;
        form.OnClose = [&](QObject *, TCloseAction &) { ++closes; };
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(exit, Qt::LeftButton);
        QCOMPARE(closes, 1);
        QCOMPARE(clicks, 0);
        QVERIFY(!form.isVisible());
    }
};

QTEST_MAIN(TestToolkit)
#include "test_toolkit.moc"
