// The built program as a native Wayland client of a private headless sway without Xwayland, with
// two outputs (HEADLESS-1 1280x1024 at 0,0 and HEADLESS-2 1024x768 at 1280,0), driven through a
// virtual keyboard (wtype) and the tests' own virtual pointer, checked in the compositor's tree
// and in screenshots (grim).

#include "NonBlackArea.h"
#include "WaylandSession.h"

#include <QImage>
#include <QtTest>

namespace {

const QRect primary(0, 0, 1280, 1024);
const QRect second(1280, 0, 1024, 768);

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestWaylandProgram : public QObject
{
    Q_OBJECT

    wayland::Pointer m_pointer;
    wayland::Program m_brisko;

    static bool gone(const QString &title)
    {
        return wayland::waitUntil([&] { return wayland::windowsNamed(title).isEmpty(); });
    }

    static bool mainWindowFocused()
    {
        return wayland::waitUntil([] {
            const QList<wayland::Window> main = wayland::windowsNamed(QStringLiteral("Brisko"));
            return main.size() == 1 && main.first().focused;
        });
    }

    // Gives the main window the keyboard as a person would, with a click on its title bar: after
    // a window closes, sway leaves the keyboard on the output the pointer is on.
    void focusMainWindow()
    {
        // The main window's surface is made anew once when the web pane's engine starts.
        QList<wayland::Window> main;
        QVERIFY(wayland::waitUntil([&] {
            main = wayland::windowsNamed(QStringLiteral("Brisko"));
            return main.size() == 1;
        }));
        if (!main.first().focused)
            QVERIFY(m_pointer.clickAt(main.first().rect.topLeft() + QPoint(50, -12)));
        QVERIFY(mainWindowFocused());
    }

    // Opens a window of the program with a key of the main window (Alt and its underlined letter).
    void press(const QString &letter)
    {
        focusMainWindow();
        QVERIFY(wayland::type({"-M", "alt", "-s", "100", letter, "-m", "alt"}));
    }

    bool coversEveryOutput(const QString &title)
    {
        QString seen;
        const bool covered = wayland::waitUntil([&] { return wayland::shownOnEveryOutput(title, &seen); });
        if (!covered)
            qWarning("\"%s\" does not cover every output: %s", qPrintable(title), qPrintable(seen));
        return covered;
    }

    // Ends a window a failed check left open, so the next test starts from the main window.
    static void closeLeftOver(const QString &title)
    {
        if (wayland::windowsNamed(title).isEmpty())
            return;
        wayland::type({"q"});
        if (!wayland::windowsNamed(title).isEmpty())
            wayland::command(QStringLiteral("[title=\"^%1$\"] kill").arg(title));
        gone(title);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(wayland::inSession(), "runs beside tools/sway-exec only");
        QCOMPARE(wayland::outputs().size(), 2);
        QVERIFY(m_pointer.start(QStringLiteral(WL_POINTER_PATH)));
        // Nothing tells the program which platform to use: the session does.
        QVERIFY(m_brisko.start({QStringLiteral("--no-update-check")}));
        QVERIFY2(wayland::waitUntil([] { return !wayland::windowsNamed(QStringLiteral("Brisko")).isEmpty(); }, 30000),
                 "the main window did not come up");
    }

    void cleanupTestCase()
    {
        if (m_brisko.process().state() == QProcess::NotRunning)
            return;
        press(QStringLiteral("x"));
        const bool ended = m_brisko.process().waitForFinished(15000);
        QVERIFY2(ended, "Exit did not end the program");
        QCOMPARE(m_brisko.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_brisko.process().exitCode(), 0);
    }

    // A native client (this compositor has no Xwayland), in the middle of the first output.
    void mainWindowIsNative()
    {
        const QList<wayland::Window> main = wayland::windowsNamed(QStringLiteral("Brisko"));
        QCOMPARE(main.size(), 1);
        QCOMPARE(main.first().shell, QStringLiteral("xdg_shell"));
        QCOMPARE(main.first().output, QStringLiteral("HEADLESS-1"));
        QVERIFY2(main.first().content.height() > 242, qPrintable(describe(main.first().content)));
        QVERIFY(mainWindowFocused());
    }

    // The Help menu opens, its About item opens the about window modally, and the compositor's
    // close ends it and gives the main window the keyboard back.
    void menuAndAboutWindow()
    {
        const QString about = QStringLiteral("About Brisko");
        // The menu may take a while to open on a busy machine; a key before it is lost.
        for (int attempt = 0; attempt < 3 && wayland::windowsNamed(about).isEmpty(); ++attempt) {
            press(QStringLiteral("h"));
            QTest::qWait(1000);
            QVERIFY(wayland::type({"a"}));
            if (!wayland::waitUntil([&] { return !wayland::windowsNamed(about).isEmpty(); }, 5000))
                QVERIFY(wayland::type({"-k", "Escape"}));
        }
        QList<wayland::Window> shown;
        const bool focused = wayland::waitUntil([&] {
            shown = wayland::windowsNamed(about);
            return shown.size() == 1 && shown.first().focused;
        });
        QString names;
        for (const wayland::Window &window : wayland::windows())
            names +=
                QStringLiteral("\"%1\"%2 ").arg(window.name, window.focused ? QStringLiteral(" (focused)") : QString());
        QVERIFY2(focused, qPrintable(names));
        QCOMPARE(shown.first().shell, QStringLiteral("xdg_shell"));
        QVERIFY(wayland::command(QStringLiteral("[title=\"^About Brisko$\"] kill")));
        QVERIFY(gone(about));
        QVERIFY(mainWindowFocused());
        QCOMPARE(m_brisko.process().state(), QProcess::Running);
    }

    void everyOutputIsCovered_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("clickEnds");
        QTest::newRow("Clean the Mouse") << "m"
                                         << "Brisko: Mouse" << false;
        QTest::newRow("Clean the Keyboard") << "k"
                                            << "Brisko: Clean Keyboard" << true;
        QTest::newRow("Test the Keyboard") << "t"
                                           << "Brisko: Test Keyboard" << true;
        QTest::newRow("Clean the Screen") << "s"
                                          << "black" << true;
    }

    // Each full-screen window is a full-screen toplevel on every output, the keyboard goes to it,
    // and a click on either output is a click on its background: it ends every window but
    // Clean the Mouse, which a character key ends.
    void everyOutputIsCovered()
    {
        QFETCH(QString, letter);
        QFETCH(QString, title);
        QFETCH(bool, clickEnds);
        press(letter);
        auto closing = qScopeGuard([&] { closeLeftOver(title); });
        QVERIFY(coversEveryOutput(title));
        QVERIFY(wayland::waitUntil([&] {
            const QList<wayland::Window> windows = wayland::windowsNamed(title);
            return std::any_of(windows.begin(), windows.end(), [](const wayland::Window &w) {
                return w.focused && w.output == QLatin1String("HEADLESS-1");
            });
        }));

        // A point of the background clear of the message, panel and link, on the other output.
        const QPoint background = second.topLeft() + QPoint(second.width() / 8, second.height() / 2);
        if (clickEnds) {
            QVERIFY(m_pointer.clickAt(background));
        } else {
            QVERIFY(m_pointer.clickAt(primary.topLeft() + QPoint(primary.width() / 8, primary.height() / 2)));
            QVERIFY(m_pointer.clickAt(background));
            QVERIFY(m_pointer.click(3));
            QTest::qWait(500);
            QVERIFY(wayland::coversEveryOutput(title));
            // The keyboard has followed the pointer onto the other output: the key still ends it.
            QVERIFY(wayland::type({"q"}));
        }
        QVERIFY(gone(title));
    }

    // An output that comes while a window is open gets its own full-screen window at once.
    // (sway 1.7 keeps a headless output it was told to disable, so one that goes is not tried here.)
    void outputAddedWhileOpen()
    {
        const QString title = QStringLiteral("black");
        press(QStringLiteral("s"));
        auto closing = qScopeGuard([&] { closeLeftOver(title); });
        QVERIFY(coversEveryOutput(title));

        QVERIFY(wayland::command(QStringLiteral("create_output")));
        QVERIFY(wayland::waitUntil([] { return wayland::outputs().size() == 3; }));
        QVERIFY(coversEveryOutput(title));
        const wayland::Output added = wayland::outputs().last();
        QVERIFY(m_pointer.clickAt(added.rect.center()));
        QVERIFY(gone(title));
    }

    // Clean the Screen shows nothing but black and its label, whose top-left corner is at the
    // pointer on whichever output it is: the pointer's place in each window is right.
    void screenLabelFollowsThePointer()
    {
        const QString title = QStringLiteral("black");
        press(QStringLiteral("s"));
        auto closing = qScopeGuard([&] { closeLeftOver(title); });
        QVERIFY(coversEveryOutput(title));
        for (const QPoint &pointer : {QPoint(1700, 400), QPoint(300, 200), QPoint(2000, 100)}) {
            const bool onSecond = second.contains(pointer);
            const QPoint local = pointer - (onSecond ? second : primary).topLeft();
            // A pointer that jumps onto a window only enters it; a move follows, as the hand's would.
            QVERIFY(m_pointer.move(pointer + QPoint(3, 3)));
            QVERIFY(m_pointer.move(pointer));
            // The compositor draws its pointer into the screenshot, its tip a few pixels at most
            // from the label's corner.
            QImage shot;
            const bool moved = wayland::waitUntil([&] {
                shot = wayland::screenshot(onSecond ? QStringLiteral("HEADLESS-2") : QStringLiteral("HEADLESS-1"));
                return (nonBlackArea(shot).topLeft() - local).manhattanLength() <= 6;
            });
            QVERIFY2(moved, qPrintable(describe(nonBlackArea(shot))));
            QCOMPARE(shot.size(), (onSecond ? second : primary).size());
            const QRect label = nonBlackArea(shot);
            QVERIFY2(label.width() > 100 && label.width() < 250 && label.height() < 30, qPrintable(describe(label)));
        }
        QVERIFY(m_pointer.click());
        QVERIFY(gone(title));
    }

    // Where only the session type says Wayland (WAYLAND_DISPLAY lost, as under some launchers),
    // the program still finds the compositor at its usual place and runs natively; a platform the
    // user forces is kept, even where it cannot work (there is no X server here).
    void platformOfTheSession_data()
    {
        QTest::addColumn<QStringList>("launcher");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("native");
        QTest::newRow("session type only")
            << QStringList{"env", "-u", "WAYLAND_DISPLAY"} << QStringList{"XDG_SESSION_TYPE=wayland"} << true;
        QTest::newRow("X11 forced") << QStringList() << QStringList{"QT_QPA_PLATFORM=xcb"} << false;
    }

    void platformOfTheSession()
    {
        QFETCH(QStringList, launcher);
        QFETCH(QStringList, environment);
        QFETCH(bool, native);
        // libwayland's default name for the compositor's socket.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString usual = runtime + QStringLiteral("/wayland-0");
        if (!QFile::exists(usual))
            QVERIFY(QFile::link(runtime + QLatin1Char('/') + qEnvironmentVariable("WAYLAND_DISPLAY"), usual));
        wayland::Program other(QStringLiteral("other"));
        const QString title = QStringLiteral("Brisko");
        QVERIFY(other.start({QStringLiteral("--no-update-check")}, environment, launcher));
        auto stopping = qScopeGuard([&] {
            other.stop();
            wayland::waitUntil([&] { return wayland::windowsNamed(title).size() == 1; });
        });
        if (native) {
            QVERIFY(wayland::waitUntil([&] { return wayland::windowsNamed(title).size() == 2; }, 30000));
            for (const wayland::Window &window : wayland::windowsNamed(title))
                QCOMPARE(window.shell, QStringLiteral("xdg_shell"));
        } else {
            QVERIFY(other.process().waitForFinished(30000));
            QVERIFY(other.process().exitStatus() != QProcess::NormalExit || other.process().exitCode() != 0);
            QCOMPARE(wayland::windowsNamed(title).size(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestWaylandProgram)
#include "test_wayland_program.moc"
