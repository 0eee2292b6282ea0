/*
 * Qt Test cases for TCleanMouseFormVar in its two modes, driving it through the global
 * CleanMouseFormVar, runModal and the recording hookkeys exports. init resets the recorded calls
 * before each test, and cleanup deletes the form afterwards. Mouse-mode tests (cleanMouse) check
 * the layout, the button indicators, the position labels and which clicks and keys end the window,
 * and they expect no hook calls. Keyboard-mode tests (cleanKeyboard) check the exact hook calls at
 * start and close, the lock status line for each word the library reports, and the screen-saver
 * flag.
 */
#include "cleaning/cleanMouseForm.h"
#include "cleaningTestSupport.h"
#include "fakeHookKeys.h"
#include "platform/SystemParameters.h"
#include "platform/WebSite.h"

#include <QProcess>
#include <QtTest>

using cleaningtest::addCharacterKeyRows;
using cleaningtest::runModal;

Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

QStringList hookCalls()
{
    // SkipEmptyParts drops the empty piece after the last newline, so an empty log gives an empty
    // list.
    return QString::fromLocal8Bit(fakeHookCalls()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits up to ten seconds; if xdotool is not finished by then, whatever it has printed so far is
// returned.
QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString initCall()
{
    // The first call expected in keyboard mode: InitLibrary is given website::home() as its text.
    return QStringLiteral("InitLibrary ") + website::home();
}

// A point of the window's background, clear of the message, the panel and the link.
QPoint background(const TCleanMouseFormVar *form)
{
    // A quarter across and halfway down; on a 1920×1080 form this is (480, 540).
    return QPoint(form->width() / 4, form->height() / 2);
}

QWidget *controlNamed(TCleanMouseFormVar *form, const QString &name)
{
    // "window" means the form itself; any other name is looked up as a component, and the result
    // is null if it is not a widget.
    if (name == QLatin1String("window"))
        return form;
    return qobject_cast<QWidget *>(form->findComponent(name));
}

QPoint pointIn(TCleanMouseFormVar *form, QWidget *control)
{
    // Inside a control, the point is slightly off centre by (+3, +1). For a 273×81 panel this is
    // (139, 41).
    return control == form ? background(form) : QPoint(control->width() / 2 + 3, control->height() / 2 + 1);
}

struct Indicators
{
    bool left, middle, right;
    // The defaulted comparison lets QCOMPARE compare all three flags, and toString below supplies
    // the text shown on failure.
    bool operator==(const Indicators &) const = default;
};

Indicators indicators(const TCleanMouseFormVar *form)
{
    return {form->leftButton->isChecked(), form->middleButton->isChecked(), form->rightButton->isChecked()};
}

char *toString(const Indicators &i)
{
    // QTest frees the string that this returns.
    return qstrdup(QStringLiteral("left %1 middle %2 right %3").arg(i.left).arg(i.middle).arg(i.right).toLatin1());
}

} // namespace

class TestCleanMouseForm : public QObject
{
    Q_OBJECT

    cleaningtest::Desktop desktop;

    // CreateForm fills the global CleanMouseFormVar, and cleanup deletes it.
    TCleanMouseFormVar *create()
    {
        tk::Application()->CreateForm(CleanMouseFormVar);
        return CleanMouseFormVar;
    }

private slots:
    void initTestCase()
    {
        // desktop records what the form asks to open, which tests read back with opened().
        QVERIFY(desktop.isValid());
        cleaningtest::createMainWindow();
    }

    // Each test starts with an empty log, the marker word, a non-null record and HOOKKEYS_X11 as
    // the word a start writes.
    void init() { fakeHookReset(); }

    void cleanup()
    {
        delete CleanMouseFormVar;
        CleanMouseFormVar = nullptr;
    }

    void createdFullScreenWithoutTitleBar()
    {
        TCleanMouseFormVar *form = create();
        QCOMPARE(form->GetWindowLong(tk::GWL_STYLE) & tk::WS_CAPTION, 0u);
        QCOMPARE(form->ClientWidth(), tk::screenWidth());
        QCOMPARE(form->ClientHeight(), tk::screenHeight());
        QVERIFY(form->KeyPreview);
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        // Creating the form alone calls nothing in the hook library.
        QVERIFY(hookCalls().isEmpty());
    }

    void mouseModeSetsUpThePanel()
    {
        TCleanMouseFormVar *form = create();
        form->cleanMouse();
        QCOMPARE(form->Caption(), QStringLiteral("Brisko: Mouse"));
        QCOMPARE(form->UserMessage->text(), QStringLiteral("Press [Q] to enable the mouse"));
        // The 273×81 panel is centred; on a 1920×1080 form it sits at (823, 499) after integer
        // division.
        QCOMPARE(form->testMouse->pos(), QPoint((form->width() - 273) / 2, (form->height() - 81) / 2));
        runModal(form, [&] {
            QVERIFY(form->testMouse->isVisible());
            QCOMPARE(indicators(form), Indicators({false, false, false}));
            QCOMPARE(form->geometry(), QRect(0, 0, tk::screenWidth(), tk::screenHeight()));
            // A 32-pixel message strip across the top and a 64-pixel link strip across the bottom.
            QCOMPARE(form->UserMessage->geometry(), QRect(0, 0, form->width(), 32));
            QCOMPARE(form->label3->geometry(), QRect(0, form->height() - 64, form->width(), 64));
        });
        QVERIFY(hookCalls().isEmpty());
    }

    void mouseModeKeys_data() { addCharacterKeyRows(); }

    void mouseModeKeys()
    {
        QFETCH(Qt::Key, key);
        QFETCH(bool, closes);
        TCleanMouseFormVar *form = create();
        form->cleanMouse();
        const int result = runModal(form, [&] { cleaningtest::typeKey(form, key); });
        QCOMPARE(result, closes ? tk::mrCancel : tk::mrNone);
        // Whether or not the key closes the form, it is hidden once the modal run returns.
        QVERIFY(!form->isVisible());
        QVERIFY(hookCalls().isEmpty());
    }

    void mouseModeClicksLeaveItOpen_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("left on background") << "window" << Qt::LeftButton << false;
        QTest::newRow("right on background") << "window" << Qt::RightButton << false;
        QTest::newRow("middle on background") << "window" << Qt::MiddleButton << false;
        QTest::newRow("double on background") << "window" << Qt::LeftButton << true;
        QTest::newRow("on message") << "UserMessage" << Qt::LeftButton << false;
        QTest::newRow("on panel") << "testMouse" << Qt::LeftButton << false;
        QTest::newRow("on link") << "label3" << Qt::LeftButton << false;
        QTest::newRow("double on link") << "label3" << Qt::LeftButton << true;
        QTest::newRow("double on indicator") << "leftButton" << Qt::LeftButton << true;
    }

    void mouseModeClicksLeaveItOpen()
    {
        QFETCH(QString, target);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, doubleClick);
        TCleanMouseFormVar *form = create();
        form->cleanMouse();
        const int result = runModal(form, [&] {
            QWidget *control = controlNamed(form, target);
            const QPoint at = pointIn(form, control);
            // For a double click, this click supplies the first press.
            QTest::mouseClick(control, button, {}, at);
            if (doubleClick) {
                QTest::mouseDClick(control, button, {}, at);
                // The release ends the pair, so no button is left pressed.
                QTest::mouseRelease(control, button, {}, at);
            }
            QCOMPARE(indicators(form), Indicators({false, false, false}));
        });
        QCOMPARE(result, tk::mrNone);
        // The link does nothing in this mode.
        QTest::qWait(200);
        QCOMPARE(desktop.opened(), QStringList());
    }

    void heldButtonsShowInTheIndicators_data()
    {
        QTest::addColumn<QList<Qt::MouseButton>>("held");
        QTest::addColumn<Indicators>("pushed");
        QTest::newRow("left") << QList{Qt::LeftButton} << Indicators{true, false, false};
        QTest::newRow("middle") << QList{Qt::MiddleButton} << Indicators{false, true, false};
        QTest::newRow("right") << QList{Qt::RightButton} << Indicators{false, false, true};
        QTest::newRow("left and right") << QList{Qt::LeftButton, Qt::RightButton} << Indicators{true, false, true};
    }

    void heldButtonsShowInTheIndicators()
    {
        QFETCH(QList<Qt::MouseButton>, held);
        QFETCH(Indicators, pushed);
        const Indicators up{false, false, false};
        TCleanMouseFormVar *form = create();
        form->cleanMouse();
        const int result = runModal(form, [&] {
            const QPoint at = background(form);
            for (Qt::MouseButton button : held)
                QTest::mousePress(form, button, {}, at);
            // Each held button pushes only its own indicator; left and right together push both.
            QCOMPARE(indicators(form), pushed);
            for (Qt::MouseButton button : held)
                QTest::mouseRelease(form, button, {}, at);
            QCOMPARE(indicators(form), up);

            // A key while the buttons are held pops every indicator up.
            for (Qt::MouseButton button : held)
                QTest::mousePress(form, button, {}, at);
            QCOMPARE(indicators(form), pushed);
            // Even with the buttons still down, any key pops every indicator; the releases that
            // follow must not push them again.
            QTest::keyPress(form, Qt::Key_Shift);
            QCOMPARE(indicators(form), up);
            QTest::keyRelease(form, Qt::Key_Shift);
            for (Qt::MouseButton button : held)
                QTest::mouseRelease(form, button, {}, at);
        });
        QCOMPARE(result, tk::mrNone);
    }

    void clickOnIndicatorPopsItBackUp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("left") << "leftButton";
        QTest::newRow("middle") << "middleButton";
        QTest::newRow("right") << "rightButton";
    }

    void clickOnIndicatorPopsItBackUp()
    {
        QFETCH(QString, name);
        TCleanMouseFormVar *form = create();
        form->cleanMouse();
        const int result = runModal(form, [&] {
            auto *button = qobject_cast<tk::TSpeedButton *>(form->findComponent(name));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            // The indicator is a checkable button, and the form must not let a click leave it
            // checked.
            QVERIFY(!button->isChecked());
            QCOMPARE(indicators(form), Indicators({false, false, false}));
        });
        QCOMPARE(result, tk::mrNone);
    }

    void positionIsInScreenCoordinates_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("window") << "window";
        QTest::newRow("message") << "UserMessage";
        QTest::newRow("link") << "label3";
        QTest::newRow("panel") << "testMouse";
        QTest::newRow("indicator") << "middleButton";
        QTest::newRow("position label") << "ypos";
    }

    void positionIsInScreenCoordinates()
    {
        QFETCH(QString, target);
        TCleanMouseFormVar *form = create();
        form->cleanMouse();
        runModal(form, [&] {
            QWidget *control = controlNamed(form, target);
            const QPoint at = pointIn(form, control);
            QTest::mouseMove(control, at);
            // The expected text uses the point's global coordinates, whichever child received the
            // move.
            const QPoint screen = control->mapToGlobal(at);
            QTRY_COMPARE(form->xpos->text(), QStringLiteral("X position: %1").arg(screen.x()));
            QCOMPARE(form->ypos->text(), QStringLiteral("Y position: %1").arg(screen.y()));
            // The Y label must be at least as wide as its text needs, so the number is not
            // clipped.
            QVERIFY(form->ypos->width() >= form->ypos->sizeHint().width());
        });
    }

    // The pointer moved by the window system to a pixel of the screen; the window shows that
    // pixel also when Qt scales the display (the test is run with Xft.dpi 144 too).
    void positionIsInScreenPixels_data()
    {
        QTest::addColumn<QPointF>("fraction"); // of the screen's size in pixels
        QTest::newRow("background") << QPointF(0.25, 0.5);
        QTest::newRow("message strip") << QPointF(0.5, 0.0);
        QTest::newRow("far corner") << QPointF(1.0, 1.0);
    }

    void positionIsInScreenPixels()
    {
        QFETCH(QPointF, fraction);
        // getdisplaygeometry prints the width and height separated by a space; a missing part
        // reads as 0, and isEmpty then fails the test.
        const QStringList size = xdotool({"getdisplaygeometry"}).split(QLatin1Char(' '));
        const QSize pixels(size.value(0).toInt(), size.value(1).toInt());
        QVERIFY(!pixels.isEmpty());
        // An odd pixel, which falls between two of Qt's units when the display is scaled.
        const QPoint pixel(qMin(int(pixels.width() * fraction.x()) | 1, pixels.width() - 2),
                           qMin(int(pixels.height() * fraction.y()) | 1, pixels.height() - 2));
        TCleanMouseFormVar *form = create();
        form->cleanMouse();
        runModal(form, [&] {
            // The window must be on screen before the real pointer moves, or the motion would
            // reach another window.
            QVERIFY(QTest::qWaitForWindowExposed(form));
            // A move seven pixels to the left first makes the second move a real motion, even if
            // the pointer already sat on the target pixel.
            xdotool({"mousemove", "--sync", QString::number(pixel.x() - 7), QString::number(pixel.y())});
            xdotool({"mousemove", "--sync", QString::number(pixel.x()), QString::number(pixel.y())});
            QTRY_COMPARE(form->xpos->text(), QStringLiteral("X position: %1").arg(pixel.x()));
            QTRY_COMPARE(form->ypos->text(), QStringLiteral("Y position: %1").arg(pixel.y()));
        });
    }

    void keyboardModeLocksUntilBackgroundClick_data()
    {
        QTest::addColumn<bool>("nullRecord");
        QTest::addColumn<uint>("wordAfterStart");
        QTest::addColumn<QStringList>("atStart");
        QTest::addColumn<QStringList>("atClose");
        // "word=0" shows the form cleared the record's first word before starting, so a stale
        // value cannot pass for a lock.
        const QStringList started{initCall(), "GetHookRecPointer", "StartKeyBoardHook word=0", "DisableCtrlAltDel"};
        QTest::newRow("hook in place") << false << uint(HOOKKEYS_X11) << started
                                       << QStringList{"StopKeyBoardHook", "EnableCtrlAltDel"};
        // When a start leaves 0, no hook is in place and closing makes no hook call.
        QTest::newRow("hook did not start") << false << 0u << started << QStringList();
        // With a null record, the form stops after asking for it: it does not start the hook or
        // disable Ctrl+Alt+Del.
        QTest::newRow("no record") << true << 0u << QStringList{initCall(), "GetHookRecPointer"} << QStringList();
    }

    void keyboardModeLocksUntilBackgroundClick()
    {
        QFETCH(bool, nullRecord);
        QFETCH(uint, wordAfterStart);
        QFETCH(QStringList, atStart);
        QFETCH(QStringList, atClose);
        // This must be set before create, because the form asks for the record in cleanKeyboard.
        if (nullRecord)
            fakeHookAnswerNull();
        fakeHookSetWordAfterStart(wordAfterStart);

        TCleanMouseFormVar *form = create();
        form->cleanKeyboard();
        QCOMPARE(form->Caption(), QStringLiteral("Brisko: Clean Keyboard"));
        QCOMPARE(form->UserMessage->text(), QStringLiteral("Click the background to enable the keyboard"));
        // The lock is on before the window is shown.
        QCOMPARE(hookCalls(), atStart);
        // The screen-saver flag is set while the keyboard window is up and cleared once it closes.
        QVERIFY(screenSaverRunningFlag());

        const int result = runModal(form, [&] {
            QVERIFY(!form->testMouse->isVisible());
            // Q ends mouse mode but not keyboard mode, and it adds no hook call.
            QTest::keyClick(form, Qt::Key_Q);
            QCOMPARE(form->ModalResult(), tk::mrNone);
            QCOMPARE(hookCalls(), atStart);
            QTest::mouseClick(form, Qt::LeftButton, {}, background(form));
        });
        QCOMPARE(result, tk::mrCancel);
        // The close calls come after the start calls, and only when the hook was in place.
        QCOMPARE(hookCalls(), atStart + atClose);
        QVERIFY(!screenSaverRunningFlag());
    }

    void keyboardModeSaysWhileNotLocked_data()
    {
        QTest::addColumn<bool>("nullRecord");
        QTest::addColumn<uint>("wordAfterStart");
        // What the library's thread writes once the window is up; 0 for nothing.
        QTest::addColumn<uint>("wordLater");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("stopAtClose");
        QTest::newRow("locked at once") << false << uint(HOOKKEYS_X11) << 0u << QString() << true;
        // HOOKKEYS_PENDING shows the line first; the later write of HOOKKEYS_X11 must hide it.
        QTest::newRow("locked once the other grab ends")
            << false << uint(HOOKKEYS_PENDING) << uint(HOOKKEYS_X11) << "The keyboard is not locked yet" << true;
        // The close must stop the library's trying, or it would lock the keyboard after the window.
        QTest::newRow("closed before the grab")
            << false << uint(HOOKKEYS_PENDING) << 0u << "The keyboard is not locked yet" << true;
        // Starts locked, and the run itself later drops the word to 0 (see losesGrab).
        QTest::newRow("grab lost for good") << false << uint(HOOKKEYS_X11) << 0u << QString() << false;
        QTest::newRow("no lock") << false << 0u << 0u << "The keyboard is not locked" << false;
        QTest::newRow("no record") << true << 0u << 0u << "The keyboard is not locked" << false;
    }

    void keyboardModeSaysWhileNotLocked()
    {
        QFETCH(bool, nullRecord);
        QFETCH(uint, wordAfterStart);
        QFETCH(uint, wordLater);
        QFETCH(QString, status);
        QFETCH(bool, stopAtClose);
        if (nullRecord)
            fakeHookAnswerNull();
        fakeHookSetWordAfterStart(wordAfterStart);
        // Only this row also drops the word to 0 during the run.
        const bool losesGrab = QTest::currentDataTag() == QLatin1String("grab lost for good");

        TCleanMouseFormVar *form = create();
        form->cleanKeyboard();
        // The start calls are counted so that only the calls made at close are compared at the
        // end.
        const int callsAtStart = hookCalls().size();
        auto *line = qobject_cast<QLabel *>(form->findComponent(QStringLiteral("lockStatus")));
        QVERIFY(line);
        const int result = runModal(form, [&] {
            // The message the window always shows stays; the line is one of its own.
            QCOMPARE(form->UserMessage->text(), QStringLiteral("Click the background to enable the keyboard"));
            // The line is shown exactly when the row expects a status text.
            QCOMPARE(line->isVisible(), !status.isEmpty());
            if (!status.isEmpty()) {
                QCOMPARE(line->text(), status);
                // The status line must overlap neither the top message nor the bottom link.
                QVERIFY(!line->geometry().intersects(form->UserMessage->geometry()));
                QVERIFY(!line->geometry().intersects(form->label3->geometry()));
            }
            if (wordLater) {
                // Nothing tells the form about this write, so QTRY polls until the form notices
                // the word and hides the line.
                fakeHookSetWord(wordLater);
                QTRY_VERIFY(!line->isVisible());
            }
            if (losesGrab) {
                // The server went away under the lock: the word drops to 0, and the line says so.
                fakeHookSetWord(0);
                QTRY_VERIFY(line->isVisible());
                QCOMPARE(line->text(), QStringLiteral("The keyboard is not locked"));
            }
            // A click on the line is a click on the background.
            const QPoint onLine = line->isVisible() ? line->geometry().center() : background(form);
            // The click lands on the line when it is shown, otherwise on the background, and must
            // close the form either way.
            QTest::mouseClick(form, Qt::LeftButton, {}, onLine);
        });
        QCOMPARE(result, tk::mrCancel);
        const QStringList closing = stopAtClose ? QStringList{"StopKeyBoardHook", "EnableCtrlAltDel"} : QStringList();
        // A pending or held lock is stopped at close; a failed or lost lock is not.
        QCOMPARE(hookCalls().mid(callsAtStart), closing);
    }

    // Forced onto X11 in a Wayland session, the X grab is granted while the compositor goes on
    // sending keys to every native Wayland window: the window does not take it for a lock.
    void keyboardModeUnderXwayland_data()
    {
        QTest::addColumn<uint>("word");
        QTest::addColumn<bool>("waylandSession");
        QTest::addColumn<QString>("status");
        QTest::newRow("X grab, Wayland session")
            << uint(HOOKKEYS_X11) << true << "The keyboard is locked for X programs only";
        QTest::newRow("X grab, X session") << uint(HOOKKEYS_X11) << false << QString();
        // The evdev bit alongside X11 counts as a full lock even in a Wayland session, so no line
        // appears.
        QTest::newRow("kernel grab too, Wayland session") << uint(HOOKKEYS_X11 | HOOKKEYS_EVDEV) << true << QString();
        QTest::newRow("no lock, Wayland session") << 0u << true << "The keyboard is not locked";
    }

    void keyboardModeUnderXwayland()
    {
        QFETCH(uint, word);
        QFETCH(bool, waylandSession);
        QFETCH(QString, status);
        const QByteArray saved = qgetenv("WAYLAND_DISPLAY");
        // The guard puts WAYLAND_DISPLAY back even when a failed check leaves the test early, so
        // later tests see the session unchanged.
        auto restore = qScopeGuard([&] {
            if (saved.isNull())
                qunsetenv("WAYLAND_DISPLAY");
            else
                qputenv("WAYLAND_DISPLAY", saved);
        });
        if (waylandSession)
            qputenv("WAYLAND_DISPLAY", "wayland-0");
        else
            qunsetenv("WAYLAND_DISPLAY");
        fakeHookSetWordAfterStart(word);

        TCleanMouseFormVar *form = create();
        form->cleanKeyboard();
        auto *line = qobject_cast<QLabel *>(form->findComponent(QStringLiteral("lockStatus")));
        QVERIFY(line);
        runModal(form, [&] {
            QCOMPARE(line->isVisible(), !status.isEmpty());
            if (!status.isEmpty())
                QCOMPARE(line->text(), status);
            QTest::mouseClick(form, Qt::LeftButton, {}, background(form));
        });
    }

    void keyboardModeTwiceInitialisesTwice()
    {
        // Each pass runs a full open-and-close cycle; cleanup() is called by hand to delete the
        // form between passes.
        for (int use = 0; use < 2; ++use) {
            TCleanMouseFormVar *form = create();
            form->cleanKeyboard();
            QCOMPARE(runModal(form, [&] { QTest::mouseClick(form, Qt::LeftButton, {}, background(form)); }),
                     tk::mrCancel);
            cleanup();
        }
        const QStringList once{initCall(),          "GetHookRecPointer", "StartKeyBoardHook word=0",
                               "DisableCtrlAltDel", "StopKeyBoardHook",  "EnableCtrlAltDel"};
        // Every use initialises the library again and runs the whole start and stop sequence.
        QCOMPARE(hookCalls(), once + once);
    }

    void keyboardModeClicksOnControls()
    {
        TCleanMouseFormVar *form = create();
        form->cleanKeyboard();
        const int result = runModal(form, [&] {
            QTest::mouseClick(form->UserMessage, Qt::LeftButton, {}, pointIn(form, form->UserMessage));
            QTest::mouseDClick(form->UserMessage, Qt::LeftButton, {}, pointIn(form, form->UserMessage));
            QTest::mouseRelease(form->UserMessage, Qt::LeftButton, {}, pointIn(form, form->UserMessage));
            QCOMPARE(form->ModalResult(), tk::mrNone);
            QTest::mouseClick(form->label3, Qt::LeftButton, {}, pointIn(form, form->label3));
            // In keyboard mode, the link asks the desktop to open website::home(), and the form
            // stays open.
            QTRY_COMPARE(desktop.opened(), QStringList{website::home()});
            QCOMPARE(form->ModalResult(), tk::mrNone);
        });
        // Neither clicks on the message nor the link ended the run.
        QCOMPARE(result, tk::mrNone);
        // Closed by the test, still through the close handling.
        QCOMPARE(hookCalls().mid(4), QStringList({"StopKeyBoardHook", "EnableCtrlAltDel"}));
    }
};

QTEST_MAIN(TestCleanMouseForm)
#include "test_cleanMouseForm.moc"
