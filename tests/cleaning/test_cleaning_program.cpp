// The cleaning commands of the built program, driven as a person would: clicks and keys through
// the X server, screenshots of the whole screen.

#include "NonBlackArea.h"
#include "ProgramRunner.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Xlib's macros clash with Qt's headers, so it comes last.
#include <X11/Xlib.h>

namespace {

const QString binDir = QStringLiteral(BRISKO_BIN_DIR);
const QString xprobePath = QStringLiteral(XPROBE_PATH);

// Buttons of the main window, top to bottom.
enum Command { CleanMouse, CleanKeyboard, TestKeyboard, CleanScreen, Exit };

QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList visibleWindows(const QString &title)
{
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    return ProgramRunner::xdotool({"search", "--onlyvisible", "--name", pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QImage screenshot()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.png"));
    run(QStringLiteral("import"), {"-window", "root", file});
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Another program on the same display that writes down every key it receives.
class KeyRecorder
{
public:
    bool start()
    {
        m_process.start(xprobePath, {"record"});
        if (!m_process.waitForReadyRead(10000))
            return false;
        const QString ready = QString::fromUtf8(m_process.readLine()).trimmed();
        m_window = ready.section(QLatin1Char(' '), 1);
        return ready.startsWith(QLatin1String("ready "));
    }
    ~KeyRecorder()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    void type(const QString &text)
    {
        ProgramRunner::xdotool({"windowfocus", "--sync", m_window});
        ProgramRunner::xdotool({"type", "--delay", "20", text});
    }
    QString received()
    {
        m_received += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_received;
    }

private:
    QProcess m_process;
    QString m_window;
    QString m_received;
};

} // namespace

class TestCleaningProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_brisko;
    QRect m_main;
    QSize m_screen;

    QPoint buttonCentre(Command command) const
    {
        // The buttons fill the left of the client area, which lies below the menu bar.
        const int menuHeight = m_main.height() - 242;
        return m_main.topLeft() + QPoint(107, menuHeight + 48 * command + 24);
    }

    // Clicks a command's button and waits for its window; returns how long it took to map.
    bool runCommand(Command command, const QString &title)
    {
        const QPoint at = buttonCentre(command);
        int exitCode = -1;
        const QString ms =
            run(xprobePath, {"click", QString::number(at.x()), QString::number(at.y()), title}, &exitCode).trimmed();
        if (exitCode != 0)
            return false;
        qInfo("\"%s\" mapped %s ms after the click", qPrintable(title), qPrintable(ms));
        return !visibleWindows(title).isEmpty();
    }

    bool waitUntilGone(const QString &title)
    {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (visibleWindows(title).isEmpty())
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Gives a window the keyboard focus before keys are typed, as a person's first look (or
    // click) would; on a busy machine the window may not have taken it yet by itself.
    void focus(const QString &title)
    {
        const QStringList windows = visibleWindows(title);
        if (!windows.isEmpty())
            ProgramRunner::xdotool({"windowfocus", "--sync", windows.last()});
    }

    void click(const QPoint &at) { ProgramRunner::click(at); }

    // Usable means a command still works: the mouse window comes and goes with a key.
    void verifyMainWindowUsable()
    {
        QVERIFY(runCommand(CleanMouse, QStringLiteral("Brisko: Mouse")));
        focus(QStringLiteral("Brisko: Mouse"));
        ProgramRunner::xdotool({"key", "q"});
        QVERIFY(waitUntilGone(QStringLiteral("Brisko: Mouse")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFile::exists(xprobePath), qPrintable(xprobePath));
        // A program folder of its own: the program creates its Languages folder beside itself.
        const QString program = m_dir.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(program));
        for (const QString name : {"brisko", "libhookkeys.so", "hookkeys-watchdog", "libbrisko-webpane.so"}) {
            const QString from = binDir + QLatin1Char('/') + name;
            QVERIFY2(QFile::exists(from), qPrintable(from + QStringLiteral(" is missing")));
            QVERIFY(QFile::copy(from, program + QLatin1Char('/') + name));
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        // The web pane's page load stops at a closed port on this machine.
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--proxy-server=http://127.0.0.1:9"));
        m_brisko.setProcessEnvironment(env);
        m_brisko.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Any argument keeps the update check from asking at start.
        m_brisko.start(program + QStringLiteral("/brisko"), {QStringLiteral("--no-update-check")});
        QVERIFY(m_brisko.waitForStarted());

        // The engine's start comes first (see ProgramRunner::waitForWebEngine).
        ProgramRunner::waitForWebEngine(m_brisko.processId());
        QVERIFY(!ProgramRunner::waitForWindow(QStringLiteral("Brisko")).isEmpty());

        // The main window is the one of real size (Qt keeps a tiny leader window of the same
        // name); it is placed once it is mapped, so its place is taken once it holds still.
        QRect previous;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && (m_main.height() <= 242 || m_main != previous)) {
            previous = m_main;
            for (const QString &id : visibleWindows(QStringLiteral("Brisko"))) {
                const QRect geometry = ProgramRunner::geometry(id);
                if (geometry.height() > 242)
                    m_main = geometry;
            }
            QTest::qWait(200);
        }
        QVERIFY2(m_main.height() > 242 && m_main == previous, "the main window did not come up");
        const QStringList size = ProgramRunner::xdotool({"getdisplaygeometry"}).split(QLatin1Char(' '));
        m_screen = QSize(size.value(0).toInt(), size.value(1).toInt());
        QVERIFY(!m_screen.isEmpty());
    }

    void cleanupTestCase()
    {
        if (m_brisko.state() == QProcess::NotRunning)
            return;
        // Exit is the last button; the program ends.
        click(buttonCentre(Exit));
        const bool ended = m_brisko.waitForFinished(10000);
        if (!ended)
            m_brisko.kill();
        QVERIFY(ended);
        QCOMPARE(m_brisko.exitStatus(), QProcess::NormalExit);
    }

    void cleanTheScreen()
    {
        QVERIFY(runCommand(CleanScreen, QStringLiteral("black")));
        const QPoint pointer(400, 300);
        ProgramRunner::xdotool({"mousemove", "--sync", QString::number(pointer.x()), QString::number(pointer.y())});

        QImage shot;
        QRect label;
        QDeadlineTimer deadline(5000);
        do {
            QTest::qWait(100);
            shot = screenshot();
            label = nonBlackArea(shot);
        } while (label.topLeft() != pointer && !deadline.hasExpired());
        QCOMPARE(shot.size(), m_screen);
        // Black everywhere but for the small label at the pointer.
        QCOMPARE(label.topLeft(), pointer);
        QVERIFY2(label.width() < 250 && label.height() < 30,
                 qPrintable(QStringLiteral("%1x%2").arg(label.width()).arg(label.height())));
        QCOMPARE(shot.pixelColor(label.bottomRight()), QColor(Qt::white));

        focus(QStringLiteral("black"));
        ProgramRunner::xdotool({"key", "x"});
        QVERIFY(waitUntilGone(QStringLiteral("black")));
        // The main window repaints what the black window covered a moment after it has gone.
        QTRY_VERIFY(nonBlackArea(screenshot()).contains(m_main));
        verifyMainWindowUsable();
    }

    // The input that ends a cleaning window ends there: holding the key that closes it, its
    // repeats and its release never reach the main window's focused button.
    void heldKeyEndsOnlyTheScreenWindow()
    {
        QVERIFY(runCommand(CleanScreen, QStringLiteral("black")));
        focus(QStringLiteral("black"));
        ProgramRunner::xdotool({"keydown", "space"});
        QVERIFY(waitUntilGone(QStringLiteral("black")));
        QTest::qWait(1200); // the key repeats
        ProgramRunner::xdotool({"keyup", "space"});
        QTest::qWait(1000);
        const bool reopened = !visibleWindows(QStringLiteral("black")).isEmpty();
        if (reopened) {
            focus(QStringLiteral("black"));
            ProgramRunner::xdotool({"key", "x"});
            waitUntilGone(QStringLiteral("black"));
        }
        QVERIFY2(!reopened, "the released key reached the main window and opened the screen window again");
        verifyMainWindowUsable();
    }

    // A double click that ends the screen window over a button of the main window: the second
    // click stays with the window the first one closed.
    void doubleClickEndsOnlyTheScreenWindow()
    {
        const QString lock = QStringLiteral("Brisko: Clean Keyboard");
        QVERIFY(runCommand(CleanScreen, QStringLiteral("black")));
        const QPoint over = buttonCentre(CleanKeyboard);
        ProgramRunner::xdotool({"mousemove", "--sync", QString::number(over.x()), QString::number(over.y())});
        ProgramRunner::xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
        QVERIFY(waitUntilGone(QStringLiteral("black")));
        QTest::qWait(1000);
        const bool locked = !visibleWindows(lock).isEmpty();
        if (locked) {
            click(QPoint(m_screen.width() / 2, m_screen.height() / 2));
            waitUntilGone(lock);
        }
        QVERIFY2(!locked, "the second click started the keyboard lock");
        verifyMainWindowUsable();
    }

    void testTheKeyboard()
    {
        const QString title = QStringLiteral("Brisko: Test Keyboard");
        QVERIFY(runCommand(TestKeyboard, title));
        focus(title);
        ProgramRunner::xdotool({"type", "--delay", "30", "hello 42"});

        // Select the line with the mouse and read it back from the selection.
        const QPoint panel((m_screen.width() - 305) / 2, (m_screen.height() - 81) / 2);
        const QRect line(panel + QPoint(8, 24), QSize(289, 21));
        const int y = QString::number(line.center().y()).toInt();
        ProgramRunner::xdotool({"mousemove", "--sync", QString::number(line.right() - 2), QString::number(y)});
        ProgramRunner::xdotool({"mousedown", "1"});
        ProgramRunner::xdotool({"mousemove", "--sync", QString::number(line.left() + 1), QString::number(y)});
        ProgramRunner::xdotool({"mouseup", "1"});
        QTest::qWait(200);
        QCOMPARE(run(xprobePath, {"primary"}), QStringLiteral("ress Keys To Test Themhello 42"));
        QVERIFY(!visibleWindows(title).isEmpty());

        click(QPoint(m_screen.width() / 4, m_screen.height() / 2));
        QVERIFY(waitUntilGone(title));
        verifyMainWindowUsable();
    }

    void cleanTheKeyboard()
    {
        KeyRecorder recorder;
        QVERIFY(recorder.start());
        recorder.type(QStringLiteral("abc"));
        QTRY_COMPARE(recorder.received(), QStringLiteral("abc"));

        const QString title = QStringLiteral("Brisko: Clean Keyboard");
        QVERIFY(runCommand(CleanKeyboard, title));
        recorder.type(QStringLiteral("xyz"));
        QTest::qWait(1000);
        QCOMPARE(recorder.received(), QStringLiteral("abc"));
        QVERIFY(!visibleWindows(title).isEmpty());

        click(QPoint(m_screen.width() / 2, m_screen.height() / 2));
        QVERIFY(waitUntilGone(title));
        recorder.type(QStringLiteral("def"));
        QTRY_COMPARE(recorder.received(), QStringLiteral("abcdef"));
        verifyMainWindowUsable();
    }

    void cleanTheKeyboardWhileAnotherProgramHoldsIt_data()
    {
        QTest::addColumn<bool>("releasedWhileOpen");
        QTest::newRow("let go while the window is open") << true;
        QTest::newRow("window closed first") << false;
    }

    // An open menu, a game or a screen locker holds the keyboard at the click: the lock takes hold
    // once it lets go, and never after the window has closed.
    void cleanTheKeyboardWhileAnotherProgramHoldsIt()
    {
        QFETCH(bool, releasedWhileOpen);
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const auto grab = [other] {
            const int status =
                XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime);
            XSync(other, False);
            return status;
        };
        const auto release = [other] {
            XUngrabKeyboard(other, CurrentTime);
            XSync(other, False);
        };
        QCOMPARE(grab(), GrabSuccess);

        const QString title = QStringLiteral("Brisko: Clean Keyboard");
        QVERIFY(runCommand(CleanKeyboard, title));
        QTest::qWait(500);
        if (releasedWhileOpen) {
            release();
            // A grab of the test's own that succeeds is let go at once, so that the program can
            // still take the keyboard on its next attempt.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const int status = grab();
                    if (status == GrabSuccess)
                        release();
                    return status == AlreadyGrabbed;
                }(),
                10000);
        }
        click(QPoint(m_screen.width() / 2, m_screen.height() / 2));
        QVERIFY(waitUntilGone(title));
        release();
        QTest::qWait(1000);
        // Nothing of the program holds the keyboard any more (on a busy machine its thread may
        // take a moment longer to let go, but it never keeps or takes the keyboard again).
        QTRY_COMPARE_WITH_TIMEOUT(grab(), GrabSuccess, 5000);
        release();
        XCloseDisplay(other);
        verifyMainWindowUsable();
    }
};

QTEST_GUILESS_MAIN(TestCleaningProgram)
#include "test_cleaning_program.moc"
