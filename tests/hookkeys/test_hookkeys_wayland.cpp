// The real keyboard-hook library's Wayland mechanism in a native Wayland client on a real
// compositor (sway, headless): the record's bit follows what the compositor reports for the
// inhibitor, and the compositor's own key bindings stay with the inhibited window while it is.
#include "hookkeys.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtTest>
#include <qpa/qplatformnativeinterface.h>

namespace {

// Copied beside the test, which runs as the compositor's user.
QString keyRecorderPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/keyrecorder");
}

int run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

struct Handles
{
    wl_display *display = nullptr;
    wl_surface *surface = nullptr;
};

Handles handlesOf(QWidget &window)
{
    window.winId();
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return {static_cast<wl_display *>(native->nativeResourceForWindow("display", window.windowHandle())),
            static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window.windowHandle()))};
}

quint32 word(HookRecord *record)
{
    return __atomic_load_n(&record->active, __ATOMIC_SEQ_CST);
}

} // namespace

class TestHookKeysWayland : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_bound;

    // The compositor's binding Super+T: it leaves a file behind whenever it fires.
    bool bindingFires()
    {
        QFile::remove(m_bound);
        if (run("wtype", {"-s", "300", "-M", "logo", "-s", "100", "t", "-m", "logo"}) != 0)
            return false;
        // The binding runs a command; give it time to land before deciding that it did not.
        QTest::qWait(1000);
        return QFile::exists(m_bound);
    }

    static void lockWith(QWidget &window, HookRecord **record)
    {
        InitLibrary(nullptr);
        const Handles handles = handlesOf(window);
        QVERIFY(handles.display && handles.surface);
        SetLockSurface(handles.display, handles.surface);
        *record = GetHookRecPointer();
        QVERIFY(*record);
        (*record)->active = 0;
        StartKeyBoardHook();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QVERIFY(m_dir.isValid());
        m_bound = m_dir.filePath("bound");
        QCOMPARE(run("swaymsg", {"bindsym", "Mod4+t", "exec", "touch " + m_bound}), 0);
        // The compositor's binding works before anything is locked.
        QWidget plain;
        plain.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QVERIFY(bindingFires());
    }

    // Without a surface the session offers no mechanism here (no X display, no input devices);
    // a surface on a compositor that offers inhibitors gives one, and the next use forgets it.
    void recordOnlyWithSurface()
    {
        QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
        InitLibrary(nullptr);
        QVERIFY(!GetHookRecPointer());
        QWidget window;
        const Handles handles = handlesOf(window);
        SetLockSurface(handles.display, handles.surface);
        QVERIFY(GetHookRecPointer());
        InitLibrary(nullptr);
        QVERIFY(!GetHookRecPointer());
        SetLockSurface(handles.display, handles.surface);
        SetLockSurface(nullptr, nullptr);
        QVERIFY(!GetHookRecPointer());
    }

    // The bit stands for the compositor's word: not before the window is shown and focused, gone
    // while another window has the focus, back when the window has it again.
    void bitFollowsTheCompositor()
    {
        QWidget window;
        HookRecord *record = nullptr;
        lockWith(window, &record);
        QVERIFY(record);
        QCOMPARE(word(record), HOOKKEYS_PENDING);
        // Not mapped, so it cannot have the focus: the compositor has nothing to report.
        QTest::qWait(500);
        QCOMPARE(word(record), HOOKKEYS_PENDING);
        DisableCtrlAltDel();

        window.showFullScreen();
        QTRY_COMPARE_WITH_TIMEOUT(word(record), HOOKKEYS_WAYLAND, 10000);
        QVERIFY(!bindingFires());

        // Another window takes the focus (the compositor gives it, no key could): the inhibitor is
        // inactive, the binding works again.
        QProcess recorder;
        recorder.setProcessChannelMode(QProcess::ForwardedChannels);
        recorder.start(keyRecorderPath(), {m_dir.filePath("keys")});
        QVERIFY(recorder.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(run("swaymsg", {"[app_id=keyrecorder]", "focus"}), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(word(record), HOOKKEYS_PENDING, 10000);
        QVERIFY(bindingFires());

        // The window has the focus again once the other one is gone.
        recorder.kill();
        recorder.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(word(record), HOOKKEYS_WAYLAND, 10000);
        QVERIFY(!bindingFires());

        StopKeyBoardHook();
        EnableCtrlAltDel();
        QCOMPARE(word(record), 0u);
        QVERIFY(bindingFires());
    }

    // A hook stopped before the compositor ever answered leaves no inhibitor behind for the
    // window to pick up when it is shown; the next use locks as the first.
    void stopBeforeActive()
    {
        QWidget window;
        HookRecord *record = nullptr;
        lockWith(window, &record);
        QVERIFY(record);
        StopKeyBoardHook();
        QCOMPARE(word(record), 0u);
        window.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(bindingFires());
        QCOMPARE(word(record), 0u);

        QWidget next;
        lockWith(next, &record);
        next.showFullScreen();
        QTRY_COMPARE_WITH_TIMEOUT(word(record), HOOKKEYS_WAYLAND, 10000);
        QVERIFY(!bindingFires());
        StopKeyBoardHook();
        QVERIFY(bindingFires());
    }
};

QTEST_MAIN(TestHookKeysWayland)
#include "test_hookkeys_wayland.moc"
