// The full-screen cleaning windows on an X server with two monitors (the primary 1280x1024 and
// another 1024x768, side by side, either way round): the window on the primary, the companion on
// the second one, and input on it.

#include "cleaning/blackForm.h"
#include "cleaning/cleanMouseForm.h"
#include "cleaning/companions.h"
#include "cleaning/testKeyboard.h"
#include "cleaningTestSupport.h"
#include "fakeHookKeys.h"

#include <QScreen>
#include <QtTest>

using cleaningtest::runModal;

Q_DECLARE_METATYPE(Qt::Key)

namespace {

enum Kind { Mouse, Keyboard, KeyboardTest, Screen };

// The monitors, as the X server has them.
QRect primary;
QRect second;

tk::TForm *create(Kind kind)
{
    switch (kind) {
    case Mouse:
        tk::Application()->CreateForm(CleanMouseFormVar);
        CleanMouseFormVar->cleanMouse();
        return CleanMouseFormVar;
    case Keyboard:
        tk::Application()->CreateForm(CleanMouseFormVar);
        CleanMouseFormVar->cleanKeyboard();
        return CleanMouseFormVar;
    case KeyboardTest:
        tk::Application()->CreateForm(TestKeyboardForm);
        TestKeyboardForm->cleanKeyboard();
        return TestKeyboardForm;
    case Screen:
        tk::Application()->CreateForm(black);
        return black;
    }
    return nullptr;
}

// The companion on the second monitor, once there is exactly one.
QWidget *companionOf(tk::TForm *form)
{
    fullscreen::Companions *companions = fullscreen::companionsOf(form);
    if (!companions || companions->windows().size() != 1)
        return nullptr;
    return companions->windows().first();
}

QList<QWidget *> shownCompanions()
{
    QList<QWidget *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("companion") && window->isVisible())
            shown.append(window);
    }
    return shown;
}

} // namespace

class TestCompanions : public QObject
{
    Q_OBJECT

    cleaningtest::Desktop desktop;

private slots:
    void initTestCase()
    {
        QVERIFY(desktop.isValid());
        QCOMPARE(QGuiApplication::screens().size(), 2);
        primary = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(primary.size(), QSize(1280, 1024));
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen != QGuiApplication::primaryScreen())
                second = screen->geometry();
        }
        QCOMPARE(second.size(), QSize(1024, 768));
        cleaningtest::createMainWindow();
    }

    void init() { fakeHookReset(); }

    void cleanup()
    {
        delete CleanMouseFormVar;
        CleanMouseFormVar = nullptr;
        delete TestKeyboardForm;
        TestKeyboardForm = nullptr;
        delete black;
        black = nullptr;
        QTRY_VERIFY(shownCompanions().isEmpty());
    }

    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("Clean the Mouse") << int(Mouse);
        QTest::newRow("Clean the Keyboard") << int(Keyboard);
        QTest::newRow("Test the Keyboard") << int(KeyboardTest);
        QTest::newRow("Clean the Screen") << int(Screen);
    }

    // The window keeps the primary monitor; the other one gets a borderless window on top, of the
    // window's own background, kept off the taskbar, that goes when the window closes.
    void secondMonitorGetsACompanion_data() { kinds_data(); }
    void secondMonitorGetsACompanion()
    {
        QFETCH(int, kind);
        tk::TForm *form = create(Kind(kind));
        QVERIFY(shownCompanions().isEmpty());
        runModal(form, [&] {
            QTRY_COMPARE(form->geometry(), primary);
            QWidget *companion = companionOf(form);
            QVERIFY(companion);
            QTRY_COMPARE(companion->geometry(), second);
            QVERIFY(companion->isVisible());
            const Qt::WindowFlags flags = companion->windowFlags();
            QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
            QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
            QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
            QVERIFY(companion->autoFillBackground());
            const QColor colour = kind == Screen ? QColor(Qt::black) : form->palette().color(QPalette::Window);
            QCOMPARE(companion->palette().color(QPalette::Window), colour);
            QCOMPARE(shownCompanions(), QList<QWidget *>{companion});
        });
        QTRY_VERIFY(shownCompanions().isEmpty());
    }

    // A left click on the companion is a click on the background: it ends every window but Clean
    // the Mouse, and the keyboard lock goes with it.
    void clickOnCompanion_data() { kinds_data(); }
    void clickOnCompanion()
    {
        QFETCH(int, kind);
        fakeHookSetWordAfterStart(HOOKKEYS_X11);
        tk::TForm *form = create(Kind(kind));
        const int result = runModal(form, [&] {
            QWidget *companion = companionOf(form);
            QVERIFY(companion);
            QTest::mouseClick(companion, Qt::LeftButton, {}, QPoint(500, 300));
        });
        QCOMPARE(result, kind == Mouse ? tk::mrNone : tk::mrCancel);
        if (kind == Keyboard)
            QVERIFY(QByteArray(fakeHookCalls()).contains("StopKeyBoardHook"));
    }

    void keyOnCompanion_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Clean the Mouse, character") << int(Mouse) << Qt::Key_Q << true;
        QTest::newRow("Clean the Mouse, Shift") << int(Mouse) << Qt::Key_Shift << false;
        QTest::newRow("Clean the Keyboard, character") << int(Keyboard) << Qt::Key_Q << false;
        QTest::newRow("Test the Keyboard, character") << int(KeyboardTest) << Qt::Key_A << false;
        QTest::newRow("Clean the Screen, character") << int(Screen) << Qt::Key_X << true;
        QTest::newRow("Clean the Screen, arrow") << int(Screen) << Qt::Key_Left << false;
    }

    // Should a key reach a companion all the same (it never takes the focus by itself), it does
    // what it does on the window.
    void keyOnCompanion()
    {
        QFETCH(int, kind);
        QFETCH(Qt::Key, key);
        QFETCH(bool, closes);
        tk::TForm *form = create(Kind(kind));
        const int result = runModal(form, [&] {
            QWidget *companion = companionOf(form);
            QVERIFY(companion);
            QTest::keyClick(companion, key);
            if (kind == KeyboardTest)
                QVERIFY(TestKeyboardForm->keysPressed->text().endsWith(QLatin1Char('a')));
        });
        QCOMPARE(result, closes ? tk::mrCancel : tk::mrNone);
    }

    void mousePositionOnTheWholeDesktop_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<Qt::MouseButton>("button");
        // QTest takes a null point for the middle of the widget.
        QTest::newRow("top left, left button") << QPoint(1, 1) << Qt::LeftButton;
        QTest::newRow("middle, right button") << QPoint(500, 300) << Qt::RightButton;
        QTest::newRow("bottom right, middle button") << QPoint(1023, 767) << Qt::MiddleButton;
    }

    // Clean the Mouse shows where the pointer is on the second monitor, in desktop pixels, and
    // which button is held there.
    void mousePositionOnTheWholeDesktop()
    {
        QFETCH(QPoint, at);
        QFETCH(Qt::MouseButton, button);
        tk::TForm *form = create(Mouse);
        runModal(form, [&] {
            QWidget *companion = companionOf(form);
            QVERIFY(companion);
            QTest::mouseMove(companion, at);
            const QPoint desktop = second.topLeft() + at;
            QTRY_COMPARE(CleanMouseFormVar->xpos->text(), QStringLiteral("X position: %1").arg(desktop.x()));
            QCOMPARE(CleanMouseFormVar->ypos->text(), QStringLiteral("Y position: %1").arg(desktop.y()));
            QTest::mousePress(companion, button, {}, at);
            tk::TSpeedButton *shown = button == Qt::LeftButton    ? CleanMouseFormVar->leftButton
                                      : button == Qt::RightButton ? CleanMouseFormVar->rightButton
                                                                  : CleanMouseFormVar->middleButton;
            QTRY_VERIFY(shown->isChecked());
            QTest::mouseRelease(companion, button, {}, at);
            QTRY_VERIFY(!shown->isChecked());
            QCOMPARE(form->ModalResult(), tk::mrNone);
        });
    }

    void screenLabelFollowsOntoEveryMonitor_data()
    {
        QTest::addColumn<bool>("endOnSecond");
        QTest::newRow("ended on the primary monitor") << false;
        QTest::newRow("ended on the second monitor") << true;
    }

    // Clean the Screen's label goes to the pointer on whichever monitor it is, and is the window's
    // own again, shown, whatever monitor it was on when the window closed.
    void screenLabelFollowsOntoEveryMonitor()
    {
        QFETCH(bool, endOnSecond);
        tk::TForm *form = create(Screen);
        QPointer<QLabel> label = black->Label1;
        runModal(form, [&] {
            QWidget *companion = companionOf(form);
            QVERIFY(companion);
            QTest::mouseMove(companion, QPoint(200, 100));
            QTRY_COMPARE(label->window(), companion);
            QCOMPARE(label->pos(), QPoint(200, 100));
            QVERIFY(label->isVisible());
            QTest::mouseMove(form, QPoint(30, 40));
            QTRY_COMPARE(label->window(), form);
            QCOMPARE(label->pos(), QPoint(30, 40));
            QVERIFY(label->isVisible());
            if (endOnSecond) {
                QTest::mouseMove(companion, QPoint(300, 50));
                QTRY_COMPARE(label->window(), companion);
            }
            form->Close();
        });
        QTRY_VERIFY(shownCompanions().isEmpty());
        QVERIFY(label);
        QCOMPARE(label->window(), form);
        QVERIFY(!label->isHidden());
    }

    // A window destroyed while shown, its label on the second monitor, takes its companion along.
    void destroyedWhileShown()
    {
        tk::TForm *form = create(Screen);
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QWidget *companion = companionOf(form);
        QVERIFY(companion);
        QTest::mouseMove(companion, QPoint(200, 100));
        QTRY_COMPARE(black->Label1->window(), companion);
        delete black;
        black = nullptr;
        QTRY_VERIFY(shownCompanions().isEmpty());
    }
};

QTEST_MAIN(TestCompanions)
#include "test_companions.moc"
