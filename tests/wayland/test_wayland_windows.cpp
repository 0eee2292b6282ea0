// The full-screen cleaning windows as native Wayland windows of a private headless sway with two
// outputs (HEADLESS-1 1280x1024 at 0,0 and HEADLESS-2 1024x768 at 1280,0): what they show for the
// pointer of the tests' own virtual pointer and the keys of a virtual keyboard. This test is
// itself the compositor's client (tools/sway-exec --client).

#include "WaylandSession.h"
#include "cleaning/blackForm.h"
#include "cleaning/cleanMouseForm.h"
#include "cleaning/testKeyboard.h"
#include "cleaningTestSupport.h"

#include <QApplication>
#include <QtTest>

using cleaningtest::runModal;

namespace {

// The pointer client lies beside this test in the folder it was copied to.
QString pointerProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/wl_pointer");
    return QFile::exists(beside) ? beside : QStringLiteral(WL_POINTER_PATH);
}

bool coversEveryOutput(const QString &title)
{
    QString seen;
    const bool covered = wayland::waitUntil([&] { return wayland::shownOnEveryOutput(title, &seen); });
    if (!covered)
        qWarning("\"%s\" does not cover every output: %s", qPrintable(title), qPrintable(seen));
    return covered;
}

} // namespace

class TestWaylandWindows : public QObject
{
    Q_OBJECT

    cleaningtest::Desktop desktop;
    wayland::Pointer pointer;

private slots:
    void initTestCase()
    {
        QVERIFY2(wayland::inSession(), "runs beside tools/sway-exec only");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QVERIFY(desktop.isValid());
        QVERIFY(pointer.start(pointerProgram()));
        cleaningtest::createMainWindow();
    }

    void mousePositionIsTheLayouts_data()
    {
        QTest::addColumn<QList<QPoint>>("points");
        // Over the background, the panel of indicators and the message; then the other output,
        // whose window's position Wayland does not tell its client.
        QTest::newRow("first output") << QList<QPoint>{{301, 513}, {640, 512}, {640, 10}, {1279, 1023}};
        QTest::newRow("second output") << QList<QPoint>{{1281, 1}, {1793, 385}, {2303, 767}};
    }

    // Clean the Mouse shows the pointer's place in the output layout, the compositor's own
    // coordinates, on every output.
    void mousePositionIsTheLayouts()
    {
        QFETCH(QList<QPoint>, points);
        tk::Application()->CreateForm(CleanMouseFormVar);
        TCleanMouseFormVar *form = CleanMouseFormVar;
        form->cleanMouse();
        runModal(form, [&] {
            QVERIFY(coversEveryOutput(QStringLiteral("Brisko: Mouse")));
            for (const QPoint &point : points) {
                // A pointer that jumps onto a window only enters it; a move follows, as the
                // hand's would.
                const bool lastColumn = point.x() == 1279 || point.x() == 2303;
                QVERIFY(pointer.move(point + QPoint(lastColumn ? -1 : 1, 0)));
                QVERIFY(pointer.move(point));
                QTRY_COMPARE(form->xpos->text(), QStringLiteral("X position: %1").arg(point.x()));
                QTRY_COMPARE(form->ypos->text(), QStringLiteral("Y position: %1").arg(point.y()));
            }
            // A held button shows while it is held, over the background of either output.
            QVERIFY(pointer.move(points.first()));
            QVERIFY(pointer.press(3));
            QTRY_VERIFY(form->rightButton->isChecked());
            QVERIFY(pointer.release(3));
            QTRY_VERIFY(!form->rightButton->isChecked());
            QCOMPARE(form->ModalResult(), tk::mrNone);
        });
        delete form;
        CleanMouseFormVar = nullptr;
    }

    // Test the Keyboard gets the keys of the compositor's keyboard, Esc and Backspace included,
    // and the modifiers held with them; a click on the other output's background ends it.
    void keysReachTestTheKeyboard()
    {
        tk::Application()->CreateForm(TestKeyboardForm);
        TTestKeyboardForm *form = TestKeyboardForm;
        form->cleanKeyboard();
        const int result = runModal(form, [&] {
            QVERIFY(coversEveryOutput(QStringLiteral("Brisko: Test Keyboard")));
            QVERIFY(wayland::type({"ab", "-k", "Escape", "-k", "BackSpace"}));
            QTRY_COMPARE(form->keysPressed->text(), QStringLiteral("Press Keys To Test Them") + "ab\x1b\b");
            QVERIFY(!form->shiftButton->isChecked());
            // A key with Shift held pushes in its indicator, the next key without pops it up.
            QVERIFY(wayland::type({"-M", "shift", "-s", "100", "c", "-m", "shift"}));
            QTRY_COMPARE(form->keysPressed->text().size(), 28);
            QVERIFY(form->shiftButton->isChecked());
            QVERIFY(!form->ctrlButton->isChecked());
            QVERIFY(wayland::type({"d"}));
            QTRY_VERIFY(form->keysPressed->text().endsWith(QLatin1Char('d')));
            QVERIFY(!form->shiftButton->isChecked());
            QVERIFY(pointer.clickAt(QPoint(1400, 600)));
            QTRY_COMPARE(form->ModalResult(), tk::mrCancel);
        });
        QCOMPARE(result, tk::mrCancel);
        delete form;
        TestKeyboardForm = nullptr;
    }

    // Clean the Screen ends on a click on either output, and on a character key.
    void screenWindowEnds_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::newRow("click on the first output") << QPoint(100, 900);
        QTest::newRow("click on the second output") << QPoint(2000, 700);
        QTest::newRow("character key") << QPoint();
    }

    void screenWindowEnds()
    {
        QFETCH(QPoint, click);
        tk::Application()->CreateForm(black);
        Tblack *form = black;
        const int result = runModal(form, [&] {
            QVERIFY(coversEveryOutput(QStringLiteral("black")));
            if (click.isNull())
                QVERIFY(wayland::type({"x"}));
            else
                QVERIFY(pointer.clickAt(click));
            QTRY_COMPARE(form->ModalResult(), tk::mrCancel);
        });
        QCOMPARE(result, tk::mrCancel);
        delete form;
        black = nullptr;
    }
};

int main(int argc, char *argv[])
{
    // The windows are the Wayland platform's; the program's own start picks it the same way.
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    TestWaylandWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_wayland_windows.moc"
