#include "LoopbackServer.h"
#include "ProgramRunner.h"

#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

// The page the pane is given for the maker's form: a text field, and a script that tells the
// server when the page has loaded and what the field holds after each change.
const QByteArray formPage = R"(<!DOCTYPE html><html><head><title>form</title></head>
<body style="margin:0">
<input id="field" style="position:absolute;left:10px;top:10px;width:280px;height:50px">
<script>
window.onload = function () { fetch('/loaded'); };
document.getElementById('field').oninput = function () {
  fetch('/typed?value=' + encodeURIComponent(this.value));
};
</script></body></html>)";

// Watches the X server from a connection of its own and counts every map and unmap of a
// top-level window titled `title`, however its manager frames it; the main window's native
// window being replaced shows as a second map.
class MapCounter
{
public:
    explicit MapCounter(const QByteArray &title) : m_title(title)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
        m_thread = std::thread([this] { run(); });
    }

    ~MapCounter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool isValid() const { return m_display; }
    int maps() const { return m_maps; }
    int unmaps() const { return m_unmaps; }
    // The window of the first map; 0 until then.
    Window firstWindow() const { return m_first; }

private:
    static int ignoreErrors(Display *, XErrorEvent *) { return 0; }

    QByteArray titleOf(Window window) const
    {
        char *name = nullptr;
        QByteArray title;
        if (XFetchName(m_display, window, &name) && name)
            title = name;
        if (name)
            XFree(name);
        return title;
    }

    void mapped(Window window)
    {
        if (m_mapped.count(window) || titleOf(window) != m_title)
            return;
        m_mapped.insert(window);
        if (!m_first)
            m_first = window;
        ++m_maps;
    }

    void run()
    {
        XSetErrorHandler(ignoreErrors);
        const int fd = ConnectionNumber(m_display);
        while (!m_stop) {
            if (!XPending(m_display)) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(m_display)) {
                // Told of each top-level's own maps wherever a manager puts it. One mapped before
                // this took hold is counted from its state.
                const Window window = event.xcreatewindow.window;
                XSelectInput(m_display, window, StructureNotifyMask);
                XWindowAttributes attributes;
                if (XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state != IsUnmapped)
                    mapped(window);
            } else if (event.type == MapNotify && event.xmap.event == event.xmap.window) {
                mapped(event.xmap.window);
            } else if ((event.type == UnmapNotify && event.xunmap.event == event.xunmap.window) ||
                       (event.type == DestroyNotify && event.xdestroywindow.event == event.xdestroywindow.window)) {
                const Window window = event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window;
                if (m_mapped.erase(window))
                    ++m_unmaps;
            }
        }
    }

    QByteArray m_title;
    Display *m_display = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_maps{0};
    std::atomic<int> m_unmaps{0};
    std::atomic<Window> m_first{0};
    std::set<Window> m_mapped;
};

bool processHasLoaded(qint64 pid, const QByteArray &library)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// The web pane in the running program, under a window manager as on a desktop.
class TestWebPaneProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (program.isEmpty())
            QSKIP("openbox, the window manager these tests run under, is not installed");
        QVERIFY(m_home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
        environment.remove(QStringLiteral("SESSION_MANAGER"));
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager.start(program, {QStringLiteral("--sm-disable")});
        QVERIFY(m_windowManager.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                QProcess xprop;
                xprop.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                return xprop.waitForFinished() && xprop.readAllStandardOutput().contains("window id");
            }(),
            10000);
        // The manager announces itself a moment before it manages windows.
        QTest::qWait(500);
    }

    void cleanupTestCase()
    {
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            m_windowManager.waitForFinished();
        }
    }

    // The main window keeps the native window it was first shown with while the page engine
    // starts: it is mapped once, a click in that moment reaches its button, and a click in the
    // page followed by typing reaches the page's text field; the keyboard leaves the page again.
    void mainWindowStaysAndThePageTakesTypedText()
    {
        // The pane's requests for the maker's site go to this server, as to a proxy.
        LoopbackServer server;
        QVERIFY(server.listen("127.0.0.1", 0));
        server.setHandler([](Exchange &exchange) {
            const QByteArray line = exchange.request.requestLine;
            const bool page = line.contains(".html");
            const QByteArray body = page ? formPage : QByteArray();
            exchange.send("HTTP/1.1 200 OK\r\nContent-Type: " + QByteArray(page ? "text/html" : "text/plain") +
                          "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                          body);
        });
        const auto requested = [&server](const QByteArray &part) {
            for (const RecordedRequest &request : server.requests()) {
                if (request.requestLine.contains(part))
                    return true;
            }
            return false;
        };

        MapCounter counter("Brisko");
        QVERIFY(counter.isValid());
        ProgramRunner program;
        QProcessEnvironment env;
        env.insert(
            QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
            QStringLiteral("--proxy-server=http://127.0.0.1:%1 --disable-background-networking").arg(server.port()));
        program.start({QStringLiteral("--no-update-check")}, env);
        const qint64 pid = program.process().processId();

        // The window is on screen; the engine's module is loaded once it is, and the engine then
        // starts on the user-interface thread. A click sent in that moment waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(counter.firstWindow(), 30000);
        const QString window = QString::number(counter.firstWindow());
        const QRect frame = ProgramRunner::geometry(window);
        const int menuHeight = frame.height() - 242;
        QTRY_VERIFY_WITH_TIMEOUT(processHasLoaded(pid, "libbrisko-webpane.so"), 30000);
        // Test the Keyboard, the third button.
        ProgramRunner::click(frame.topLeft() + QPoint(107, menuHeight + 96 + 24));
        QVERIFY2(!ProgramRunner::waitForWindow(QStringLiteral("Brisko: Test Keyboard"), 30000).isEmpty(),
                 "the click while the engine started was lost");
        ProgramRunner::click(QPoint(40, 300));
        QTRY_VERIFY_WITH_TIMEOUT(
            ProgramRunner::xdotool({"search", "--onlyvisible", "--name", "^Brisko: Test Keyboard$"}).isEmpty(), 10000);

        // The page has loaded: the main window was mapped once, never taken away, and is the
        // same native window.
        QTRY_VERIFY_WITH_TIMEOUT(requested("/loaded"), 30000);
        QTest::qWait(500);
        QCOMPARE(counter.maps(), 1);
        QCOMPARE(counter.unmaps(), 0);
        QCOMPARE(ProgramRunner::xdotool({"search", "--onlyvisible", "--name", "^Brisko$"}).trimmed(), window);

        // Into the page's text field (the pane begins 216 pixels in), then typed as a person would.
        ProgramRunner::click(frame.topLeft() + QPoint(216 + 60, menuHeight + 30));
        QTest::qWait(300);
        ProgramRunner::xdotool({"type", "--delay", "30", "Clean 42"});
        QTRY_VERIFY2_WITH_TIMEOUT(requested("/typed?value=Clean%2042 "), "the typed text did not reach the page",
                                  15000);

        // Tab past the page's only field goes on to the main window's buttons: two more Tabs
        // and Space press the third, Test the Keyboard.
        ProgramRunner::xdotool({"key", "--delay", "100", "Tab", "Tab", "Tab", "space"});
        QVERIFY2(!ProgramRunner::waitForWindow(QStringLiteral("Brisko: Test Keyboard"), 15000).isEmpty(),
                 "Tab did not leave the page");
        ProgramRunner::click(QPoint(40, 300));
        QTRY_VERIFY_WITH_TIMEOUT(
            ProgramRunner::xdotool({"search", "--onlyvisible", "--name", "^Brisko: Test Keyboard$"}).isEmpty(), 10000);

        // Back in the main window, its access keys work with the page focused: Alt+X is Exit.
        ProgramRunner::click(frame.topLeft() + QPoint(216 + 60, menuHeight + 30));
        QTest::qWait(300);
        ProgramRunner::xdotool({"key", "--clearmodifiers", "alt+x"});
        QVERIFY(program.process().waitForFinished(20000));
        QCOMPARE(program.process().exitCode(), 0);
    }

private:
    QTemporaryDir m_home;
    QProcess m_windowManager;
};

QTEST_GUILESS_MAIN(TestWebPaneProgram)
#include "test_webpane_program.moc"
