// The cleaning commands of the built program on an X server with two monitors (the primary
// 1280x1024 at 0,0 and another 1024x768 at 1280,0), driven as a person would with xdotool.
// Each full-screen window covers both; the other one takes input as the window's background.

#include "NonBlackArea.h"
#include "ProgramRunner.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString xprobePath = QStringLiteral(XPROBE_PATH);
const QRect primary(0, 0, 1280, 1024);
const QRect second(1280, 0, 1024, 768);

// Buttons of the main window, top to bottom.
enum Command { CleanMouse, CleanKeyboard, TestKeyboard, CleanScreen };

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
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QString xdotool(const QStringList &arguments)
{
    return ProgramRunner::xdotool(arguments);
}

QStringList visibleWindows(const QString &title)
{
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    return xdotool({"search", "--onlyvisible", "--name", pattern}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether a visible window of this title covers exactly this part of the desktop.
bool covered(const QString &title, const QRect &area)
{
    for (const QString &id : visibleWindows(title)) {
        if (ProgramRunner::geometry(id) == area)
            return true;
    }
    return false;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

QImage screenshot(const QRect &area)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.png"));
    run(QStringLiteral("import"), {"-window", "root", file});
    return QImage(file).convertToFormat(QImage::Format_RGB32).copy(area);
}

// How many pixels of the image differ from the colour.
int pixelsNotOf(const QImage &image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (line[x] & 0xFFFFFF) != (colour & 0xFFFFFF);
    }
    return count;
}

// Another program's white window that writes down every button pressed on it. The root window
// of this server is black; the watcher is what shows through where nothing covers it.
class ClickWatcher
{
public:
    bool start(const QRect &area)
    {
        m_process.start(xprobePath, {"watch", QString::number(area.x()), QString::number(area.y()),
                                     QString::number(area.width()), QString::number(area.height())});
        return m_process.waitForReadyRead(10000) && m_process.readLine().startsWith("ready ");
    }
    ~ClickWatcher()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString presses()
    {
        m_received += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_received;
    }

private:
    QProcess m_process;
    QString m_received;
};

bool xrandr(const QStringList &arguments)
{
    int exitCode = -1;
    const QString out = run(QStringLiteral("xrandr"), arguments, &exitCode);
    if (exitCode != 0)
        qWarning("xrandr %s: %s", qPrintable(arguments.join(' ')), qPrintable(out));
    return exitCode == 0;
}

} // namespace

class TestMonitorsProgram : public QObject
{
    Q_OBJECT

    ProgramRunner m_brisko;
    QRect m_main;

    QPoint buttonCentre(Command command) const
    {
        // The buttons fill the left of the client area, which lies below the menu bar.
        const int menuHeight = m_main.height() - 242;
        return m_main.topLeft() + QPoint(107, menuHeight + 48 * command + 24);
    }

    bool runCommand(Command command, const QString &title)
    {
        const QPoint at = buttonCentre(command);
        int exitCode = -1;
        run(xprobePath, {"click", QString::number(at.x()), QString::number(at.y()), title}, &exitCode);
        return exitCode == 0 && waitUntil([&] { return covered(title, primary) && covered(title, second); });
    }

    bool waitUntilGone(const QString &title)
    {
        return waitUntil([&] { return visibleWindows(title).isEmpty(); });
    }

    // Ends whatever cleaning window is left open by a failed check, so the next test starts clean.
    void closeLeftOver(const QString &title, bool byKey)
    {
        if (visibleWindows(title).isEmpty())
            return;
        if (byKey) {
            focus(title);
            xdotool({"key", "q"});
        } else {
            ProgramRunner::click(QPoint(primary.width() / 4, primary.height() / 2));
        }
        waitUntilGone(title);
    }

    void focus(const QString &title)
    {
        for (const QString &id : visibleWindows(title)) {
            if (ProgramRunner::geometry(id) == primary)
                xdotool({"windowfocus", "--sync", id});
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(xprobePath), qPrintable(xprobePath));
        QVERIFY2(run(QStringLiteral("xrandr"), {"--listactivemonitors"}).startsWith(QLatin1String("Monitors: 2\n")),
                 "the X server does not have two monitors");
        m_brisko.start({QStringLiteral("--no-update-check")});
        // The engine's window swap comes first (see ProgramRunner::waitForWebEngine).
        ProgramRunner::waitForWebEngine(m_brisko.process().processId());
        const QString id = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
        QVERIFY2(!id.isEmpty(), "the main window did not come up");
        m_main = ProgramRunner::geometry(id);
        // The main window still comes up in the middle of the primary monitor.
        QVERIFY2(primary.contains(m_main), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                          .arg(m_main.x())
                                                          .arg(m_main.y())
                                                          .arg(m_main.width())
                                                          .arg(m_main.height())));
        QVERIFY(qAbs(m_main.center().x() - primary.center().x()) < 20);
    }

    void everyMonitorIsCovered_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("clickEnds");
        QTest::newRow("Clean the Mouse") << int(CleanMouse) << "Brisko: Mouse" << false;
        QTest::newRow("Clean the Keyboard") << int(CleanKeyboard) << "Brisko: Clean Keyboard" << true;
        QTest::newRow("Test the Keyboard") << int(TestKeyboard) << "Brisko: Test Keyboard" << true;
        QTest::newRow("Clean the Screen") << int(CleanScreen) << "black" << true;
    }

    // The second monitor shows nothing but the window's background, another program's window
    // beneath included; a click there reaches no other program, and does what a click on the
    // window's background does: it ends every window but Clean the Mouse.
    void everyMonitorIsCovered()
    {
        QFETCH(int, command);
        QFETCH(QString, title);
        QFETCH(bool, clickEnds);
        ClickWatcher watcher;
        const QRect watched(1500, 200, 400, 300);
        QVERIFY(watcher.start(watched));
        const QPoint onWatcher = watched.center();
        ProgramRunner::click(onWatcher);
        QTRY_COMPARE(watcher.presses(), QStringLiteral("press 1\n"));

        QVERIFY(runCommand(Command(command), title));
        auto closing = qScopeGuard([&] { closeLeftOver(title, !clickEnds); });
        QTest::qWait(300);
        // A point of the main window's background, clear of its message, panel and link.
        const QPoint background(primary.width() / 8, primary.height() / 2);
        ProgramRunner::moveTo(background);
        // Clean the Screen's label is at the pointer; the background is beside it.
        const QRgb colour = screenshot(QRect(background - QPoint(20, 20), QSize(1, 1))).pixel(0, 0);
        if (command == CleanScreen)
            QCOMPARE(colour & 0xFFFFFF, 0u);
        // On top, and kept off taskbars: a utility window that belongs to the main one.
        QString companion;
        for (const QString &id : visibleWindows(title)) {
            if (ProgramRunner::geometry(id) == second)
                companion = id;
        }
        const QString properties = run(QStringLiteral("xprop"),
                                       {"-id", companion, "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "WM_TRANSIENT_FOR"});
        for (const char *property : {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_STATE_ABOVE", "WM_TRANSIENT_FOR(WINDOW)"})
            QVERIFY2(properties.contains(QLatin1String(property)), qPrintable(properties));

        QImage shot;
        QVERIFY(waitUntil([&] {
            shot = screenshot(second);
            return pixelsNotOf(shot, colour) == 0;
        }));
        QCOMPARE(shot.size(), second.size());

        ProgramRunner::moveTo(onWatcher);
        // Every button in Clean the Mouse; the left one ends the others.
        for (int button : clickEnds ? QList<int>{1} : QList<int>{3, 2, 1})
            xdotool({"click", QString::number(button)});
        if (clickEnds) {
            QVERIFY(waitUntilGone(title));
        } else {
            QTest::qWait(500);
            QVERIFY(covered(title, primary) && covered(title, second));
            focus(title);
            xdotool({"key", "q"});
            QVERIFY(waitUntilGone(title));
        }
        QTest::qWait(300);
        QCOMPARE(watcher.presses(), QStringLiteral("press 1\n"));
        // The window and its companion are gone: the other program shows again.
        QCOMPARE(pixelsNotOf(screenshot(watched), qRgb(255, 255, 255)), 0);
    }

    // Clean the Screen's label is at the pointer on whichever monitor it is.
    void screenLabelFollowsThePointer()
    {
        QVERIFY(runCommand(CleanScreen, QStringLiteral("black")));
        auto closing = qScopeGuard([&] { closeLeftOver(QStringLiteral("black"), false); });
        for (const QPoint &pointer : {QPoint(1700, 400), QPoint(300, 200), QPoint(2000, 100)}) {
            ProgramRunner::moveTo(pointer);
            QImage shot;
            QVERIFY(waitUntil([&] {
                shot = screenshot(QRect(0, 0, 2304, 1024));
                return nonBlackArea(shot).topLeft() == pointer;
            }));
            const QRect label = nonBlackArea(shot);
            QVERIFY2(label.width() < 250 && label.height() < 30,
                     qPrintable(QStringLiteral("%1x%2").arg(label.width()).arg(label.height())));
        }
        xdotool({"click", "1"});
        QVERIFY(waitUntilGone(QStringLiteral("black")));
    }

    // A monitor that comes, changes or goes while the window is open is covered or uncovered at once.
    void monitorChangesWhileOpen()
    {
        const QRect third(2304, 0, 800, 600);
        ClickWatcher watcher;
        QVERIFY(watcher.start(QRect(2400, 100, 300, 300)));
        QVERIFY(runCommand(CleanScreen, QStringLiteral("black")));
        auto restore = qScopeGuard([&] {
            closeLeftOver(QStringLiteral("black"), false);
            xrandr({"--output", "DUMMY2", "--off", "--output", "DUMMY1", "--mode", "1024x768", "--pos", "1280x0"});
        });
        ProgramRunner::moveTo(QPoint(100, 100));

        QVERIFY(xrandr({"--addmode", "DUMMY2", "800x600"}));
        QVERIFY(xrandr({"--output", "DUMMY2", "--mode", "800x600", "--pos", "2304x0"}));
        QVERIFY(waitUntil([&] { return covered(QStringLiteral("black"), third); }));
        QVERIFY(waitUntil([&] { return nonBlackArea(screenshot(third)).isEmpty(); }));

        const QRect smaller(1280, 0, 800, 600);
        QVERIFY(xrandr({"--output", "DUMMY1", "--mode", "800x600"}));
        QVERIFY(waitUntil([&] { return covered(QStringLiteral("black"), smaller); }));
        QVERIFY(!covered(QStringLiteral("black"), second));

        QVERIFY(xrandr({"--output", "DUMMY2", "--off"}));
        QVERIFY(waitUntil([&] { return !covered(QStringLiteral("black"), third); }));
        // Still open, on the monitors that are left.
        QVERIFY(covered(QStringLiteral("black"), primary));
        QVERIFY(covered(QStringLiteral("black"), smaller));
        QCOMPARE(visibleWindows(QStringLiteral("black")).size(), 2);

        ProgramRunner::click(smaller.center());
        QVERIFY(waitUntilGone(QStringLiteral("black")));
    }
};

QTEST_GUILESS_MAIN(TestMonitorsProgram)
#include "test_monitors_program.moc"
