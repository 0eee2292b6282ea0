/*
 * Tests the keyboard test form with Qt Test. Each test builds the global form through create(),
 * which also calls cleanKeyboard, and then drives it inside runModal with simulated keys and
 * clicks. It checks the edit box text, the Ctrl, Alt and Shift toggle buttons and the modal result
 * that runModal returns. After every test, cleanup deletes and nulls the global form, so the next
 * create() starts from a fresh one. The desktop member records what the link opens.
 */
#include "cleaning/testKeyboard.h"
#include "cleaningTestSupport.h"
#include "platform/WebSite.h"

#include <QtTest>

using cleaningtest::runModal;

// Lets Qt::Key be stored in a data column and read back with QFETCH.
Q_DECLARE_METATYPE(Qt::Key)

namespace {

// This is 23 characters long, so after 7 typed characters the edit box holds exactly 30.
const QString startText = QStringLiteral("Press Keys To Test Them");

// Joins the checked buttons in the fixed order Ctrl, Alt, Shift, whatever the order they were
// pushed in, and gives an empty string when none is checked.
QString modifierButtons(const TTestKeyboardForm *form)
{
    QStringList pushed;
    if (form->ctrlButton->isChecked())
        pushed << QStringLiteral("Ctrl");
    if (form->altButton->isChecked())
        pushed << QStringLiteral("Alt");
    if (form->shiftButton->isChecked())
        pushed << QStringLiteral("Shift");
    return pushed.join(QLatin1Char('+'));
}

} // namespace

class TestTestKeyboard : public QObject
{
    Q_OBJECT

    cleaningtest::Desktop desktop;

    // Leaves the new form in the global TestKeyboardForm, which cleanup deletes.
    TTestKeyboardForm *create()
    {
        tk::Application()->CreateForm(TestKeyboardForm);
        TestKeyboardForm->cleanKeyboard();
        return TestKeyboardForm;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(desktop.isValid());
        // Created once for the whole run, before any form is built.
        cleaningtest::createMainWindow();
    }

    // Qt Test runs this after every test function, including each data row.
    void cleanup()
    {
        delete TestKeyboardForm;
        TestKeyboardForm = nullptr;
    }

    void setUpFullScreenWithCentredPanel()
    {
        TTestKeyboardForm *form = create();
        QCOMPARE(form->GetWindowLong(tk::GWL_STYLE) & tk::WS_CAPTION, 0u);
        QCOMPARE(form->ClientWidth(), tk::screenWidth());
        QCOMPARE(form->ClientHeight(), tk::screenHeight());
        // Centres a 305 by 81 panel. For example, a 1920 by 1080 form puts it at (807, 499) after
        // integer division.
        QCOMPARE(form->testKeyboard->pos(), QPoint((form->width() - 305) / 2, (form->height() - 81) / 2));
        QCOMPARE(form->keysPressed->text(), startText);
        QVERIFY(form->keysPressed->isReadOnly());
        QCOMPARE(modifierButtons(form), QString());
    }

    void keepsTheLastThirtyCharacters()
    {
        TTestKeyboardForm *form = create();
        const QString typed = QStringLiteral("the quick brown fox jumps over 12345 LAZY dogs");
        runModal(form, [&] {
            QString expected = startText;
            for (QChar c : typed) {
                QTest::keyClicks(form, QString(c));
                // Trace: the 8th character makes the string 31 long, so right(30) drops the "P" at
                // the front. Typed is 46 characters, so the start text is gone by the end.
                expected = (expected + c).right(30);
                QCOMPARE(form->keysPressed->text(), expected);
            }
        });
        // The text is still there after the modal loop has returned.
        QCOMPARE(form->keysPressed->text(), typed.right(30));
    }

    void controlCharactersAreAppended_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("appended");
        QTest::newRow("Enter") << Qt::Key_Return << QStringLiteral("\r");
        QTest::newRow("Esc") << Qt::Key_Escape << QStringLiteral("\x1b");
        QTest::newRow("Backspace") << Qt::Key_Backspace << QStringLiteral("\b");
        // Delete is typed but adds no character.
        QTest::newRow("Delete, no character") << Qt::Key_Delete << QString();
    }

    void controlCharactersAreAppended()
    {
        QFETCH(Qt::Key, key);
        QFETCH(QString, appended);
        TTestKeyboardForm *form = create();
        const int result = runModal(form, [&] {
            QTest::keyClick(form, Qt::Key_X);
            cleaningtest::typeKey(form, key);
            // Example: for Enter, the start text plus "x\r" is 25 characters, so nothing is
            // trimmed.
            QCOMPARE(form->keysPressed->text(), (startText + QLatin1Char('x') + appended).right(30));
        });
        // None of these keys, Esc included, sets a modal result.
        QCOMPARE(result, tk::mrNone);
    }

    void modifierButtonsFollowTheShiftState_data()
    {
        // Steps: "+Key" presses, "-Key" releases; after each the buttons pushed in.
        QTest::addColumn<QStringList>("steps");
        // Each entry of pushed is the expected modifierButtons() result after the step with the
        // same index.
        QTest::addColumn<QStringList>("pushed");
        QTest::newRow("Shift") << QStringList{"+Shift", "-Shift"} << QStringList{"Shift", ""};
        QTest::newRow("Ctrl") << QStringList{"+Ctrl", "-Ctrl"} << QStringList{"Ctrl", ""};
        QTest::newRow("Alt") << QStringList{"+Alt", "-Alt"} << QStringList{"Alt", ""};
        QTest::newRow("Ctrl and Shift") << QStringList{"+Ctrl", "+Shift", "-Shift", "-Ctrl"}
                                        << QStringList{"Ctrl", "Ctrl+Shift", "Ctrl", ""};
        // The A press and release leave the buttons unchanged. The expected strings follow
        // modifierButtons' fixed order, not the order the keys were pressed.
        QTest::newRow("all three, then a letter")
            << QStringList{"+Alt", "+Ctrl", "+Shift", "+A", "-A", "-Alt", "-Ctrl", "-Shift"}
            << QStringList{"Alt",   "Ctrl+Alt", "Ctrl+Alt+Shift", "Ctrl+Alt+Shift", "Ctrl+Alt+Shift", "Ctrl+Shift",
                           "Shift", ""};
    }

    void modifierButtonsFollowTheShiftState()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, pushed);
        const QHash<QString, Qt::Key> keys{
            {"Shift", Qt::Key_Shift}, {"Ctrl", Qt::Key_Control}, {"Alt", Qt::Key_Alt}, {"A", Qt::Key_A}};
        const QHash<QString, Qt::KeyboardModifier> modifiers{
            {"Shift", Qt::ShiftModifier}, {"Ctrl", Qt::ControlModifier}, {"Alt", Qt::AltModifier}};
        TTestKeyboardForm *form = create();
        const int result = runModal(form, [&] {
            // Starts with no modifiers and is updated only after each event is sent.
            Qt::KeyboardModifiers held;
            for (int i = 0; i < steps.size(); ++i) {
                const bool press = steps[i].startsWith(QLatin1Char('+'));
                const QString name = steps[i].mid(1);
                // Each event carries the modifiers held before it, as the X server reports them.
                const QString text = name == QLatin1String("A") ? QStringLiteral("A") : QString();
                QTest::simulateEvent(form, press, keys[name], held, text, false);
                // A is not in modifiers, so it never changes held.
                if (modifiers.contains(name))
                    held.setFlag(modifiers[name], press);
                QCOMPARE(modifierButtons(form), pushed[i]);
            }
        });
        QCOMPARE(result, tk::mrNone);
    }

    void buttonPushedByHandStaysUntilTheNextKey()
    {
        TTestKeyboardForm *form = create();
        runModal(form, [&] {
            QTest::mouseClick(form->shiftButton, Qt::LeftButton);
            QTest::mouseClick(form->altButton, Qt::LeftButton);
            // Lets the two clicks be processed before the buttons are read.
            QTest::qWait(100);
            QCOMPARE(modifierButtons(form), QStringLiteral("Alt+Shift"));
            // The first key event replaces the hand-pushed state, so Shift goes out and only Alt
            // stays pushed.
            QTest::simulateEvent(form, true, Qt::Key_Alt, {}, QString(), false);
            QCOMPARE(modifierButtons(form), QStringLiteral("Alt"));
            QTest::simulateEvent(form, false, Qt::Key_Alt, Qt::AltModifier, QString(), false);
            QCOMPARE(modifierButtons(form), QString());
        });
    }

    void keysKeepTheirOrdinaryEffect()
    {
        TTestKeyboardForm *form = create();
        runModal(form, [&] {
            QTest::mouseClick(form->keysPressed, Qt::LeftButton);
            QTRY_VERIFY(form->keysPressed->hasFocus());
            QTest::keyClick(form->keysPressed, Qt::Key_Home);
            QCOMPARE(form->keysPressed->cursorPosition(), 0);
            // With focus in the edit box, Ctrl+A still selects everything, even though the key
            // also adds one character to the text.
            QTest::keyClick(form->keysPressed, Qt::Key_A, Qt::ControlModifier);
            QCOMPARE(form->keysPressed->selectedText(), form->keysPressed->text());
            QCOMPARE(form->keysPressed->text().size(), startText.size() + 1);
            // keyClick releases Ctrl again, so no button is left pushed.
            QCOMPARE(modifierButtons(form), QString());
        });
    }

    void clicks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("closes");
        // Only the background closes the form, with mrCancel. Each named control leaves the result
        // at mrNone.
        QTest::newRow("background") << "" << true;
        QTest::newRow("panel") << "testKeyboard" << false;
        QTest::newRow("edit box") << "keysPressed" << false;
        QTest::newRow("toggle button") << "ctrlButton" << false;
        QTest::newRow("message") << "UserMessage" << false;
        QTest::newRow("caption of the line") << "Label1" << false;
    }

    void clicks()
    {
        QFETCH(QString, target);
        QFETCH(bool, closes);
        TTestKeyboardForm *form = create();
        const int result = runModal(form, [&] {
            if (target.isEmpty()) {
                // A quarter of the width lies left of the centred panel whenever the form is wider
                // than 610. For example, at 1920 the click lands at x 480, while the panel starts
                // at 807.
                QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(form->width() / 4, form->height() / 2));
            } else {
                auto *control = qobject_cast<QWidget *>(form->findComponent(target));
                // Fails the row if no component has that name or it is not a widget.
                QVERIFY(control);
                QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(2, 2));
            }
        });
        QCOMPARE(result, closes ? tk::mrCancel : tk::mrNone);
    }

    void linkOpensTheHomePage()
    {
        TTestKeyboardForm *form = create();
        const int result = runModal(form, [&] {
            QTest::mouseClick(form->label3, Qt::LeftButton);
            // QTRY polls until the desktop has recorded the opened address.
            QTRY_COMPARE(desktop.opened(), QStringList{website::home()});
            QCOMPARE(form->ModalResult(), tk::mrNone);
        });
        QCOMPARE(result, tk::mrNone);
    }
};

// The class is declared in this file, so its moc output must be included here.
QTEST_MAIN(TestTestKeyboard)
#include "test_testKeyboard.moc"
