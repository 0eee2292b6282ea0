// The real keyboard-hook library on a real X server: what reaches a focused client, what the
// server's keymap holds, and what is left after the holder dies.
#include "fake_logind.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtTest>

// Xlib's macros (None, Bool, Status) clash with Qt's headers, so they come last.
#include "hookkeys.h"
#include "keymap.h"
#include "platform/Shell.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The keymap's actions, key by key, byte for byte.
QByteArray actionsSnapshot(Display *display)
{
    XkbDescPtr xkb = hk_keymap_fetch(display);
    if (!xkb)
        return {};
    QByteArray bytes;
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; ++key) {
        const int count = XkbKeyNumActions(xkb, key);
        bytes.append(char(count));
        if (count)
            bytes.append(reinterpret_cast<const char *>(XkbKeyActionsPtr(xkb, key)), count * sizeof(XkbAction));
    }
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    return bytes;
}

int serverActionCount(Display *display, unsigned int device = XkbUseCoreKbd)
{
    XkbDescPtr xkb = hk_keymap_fetch_device(display, device);
    if (!xkb)
        return -1;
    int count = 0;
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; ++key) {
        for (int i = 0; i < XkbKeyNumActions(xkb, key); ++i)
            count += hk_keymap_is_server_action(&XkbKeyActionsPtr(xkb, key)[i]);
    }
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    return count;
}

// The whole keymap as the server describes it, names and compatibility map included.
QByteArray keymapDump()
{
    QProcess xkbcomp;
    xkbcomp.start("xkbcomp", {"-xkb", qEnvironmentVariable("DISPLAY"), "-"});
    xkbcomp.waitForFinished(10000);
    return xkbcomp.readAllStandardOutput();
}

// What a press of a lock key can leave behind.
struct LockState
{
    int lockedMods = -1;
    int lockedGroup = -1;
    bool mouseKeys = false;
    bool operator==(const LockState &) const = default;
};

LockState lockState(Display *display)
{
    LockState state;
    XkbStateRec xkb;
    XkbGetState(display, XkbUseCoreKbd, &xkb);
    state.lockedMods = xkb.locked_mods;
    state.lockedGroup = xkb.locked_group;
    XkbDescPtr controls = XkbAllocKeyboard();
    XkbGetControls(display, XkbAllControlsMask, controls);
    state.mouseKeys = controls->ctrls->enabled_ctrls & XkbMouseKeysMask;
    XkbFreeKeyboard(controls, XkbAllComponentsMask, True);
    return state;
}

void setLockState(Display *display, const LockState &state)
{
    XkbLockModifiers(display, XkbUseCoreKbd, 0xff, state.lockedMods);
    XkbLockGroup(display, XkbUseCoreKbd, state.lockedGroup);
    XkbChangeEnabledControls(display, XkbUseCoreKbd, XkbMouseKeysMask, state.mouseKeys ? XkbMouseKeysMask : 0);
    XSync(display, False);
}

char *toString(const LockState &state)
{
    return qstrdup(QString("mods %1 group %2 mouse keys %3")
                       .arg(state.lockedMods)
                       .arg(state.lockedGroup)
                       .arg(state.mouseKeys)
                       .toLatin1()
                       .constData());
}

// The library's watchdog: a child of the given process, 0 when there is none.
pid_t watchdogPid(pid_t parent = getpid())
{
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == parent &&
            QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith("/hookkeys-watchdog"))
            return pid;
    }
    return 0;
}

// What each of a process's descriptors refers to ("socket:[123]", "pipe:[45]", a path).
QMap<int, QString> descriptors(pid_t pid)
{
    QMap<int, QString> result;
    const QString folder = QString("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t size = readlink(QFile::encodeName(folder + "/" + fd).constData(), target, sizeof target);
        if (size > 0)
            result.insert(fd.toInt(), QString::fromLocal8Bit(target, size));
    }
    return result;
}

QString probePath()
{
    return QCoreApplication::applicationDirPath() + "/hookkeys_probe";
}

} // namespace

class TestHookKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    // A test that failed half-way must not leave the next one locked.
    void cleanup() { unlock(); }

    void keysReachNoClientWhileHooked();
    void startWaitsForAnotherClientsGrab_data();
    void startWaitsForAnotherClientsGrab();
    void disableTakesServerActionsOutUntilEnable();
    void stripTakesOutOnlyServerActions();
    void zapKeys_data();
    void zapKeys();
    void killedHolderLeavesKeyboardWorking();
    void powerKeysInhibitedOnlyWhileLocked();
    void serverGoneEndsLockQuietly();
    void noMechanismMeansNoRecord();
    void unusableWaylandClientLeavesOtherMechanisms();
    void lockKeysChangeNothing_data();
    void lockKeysChangeNothing();
    void otherKeyboardsGetTheirKeymapBack_data();
    void otherKeyboardsGetTheirKeymapBack();
    void signalledWatchdogLosesNothing_data();
    void signalledWatchdogLosesNothing();
    void killedWatchdogThenKilledHolder();
    void secondMasterKeyboardIsHeldToo();
    void childrenInheritNothing_data();
    void childrenInheritNothing();

private:
    void tap(KeySym keysym);
    void press(const QList<KeySym> &keys);
    void lock();
    void unlock();
    void click();
    void drain();
    // Taps the marker key until it reaches the focused client; false when it never does.
    bool markerArrives(int timeoutMs = 3000);

    FakeLogind m_logind;
    Display *m_recorder = nullptr;
    Display *m_injector = nullptr;
    Window m_window = 0;
    QList<KeySym> m_pressed;
    int m_clicks = 0;
};

void TestHookKeys::initTestCase()
{
    QVERIFY(m_logind.start());
    m_recorder = XOpenDisplay(nullptr);
    m_injector = XOpenDisplay(nullptr);
    QVERIFY2(m_recorder && m_injector, "needs an X server");
    int event, error, major, minor;
    QVERIFY(XTestQueryExtension(m_injector, &event, &error, &major, &minor));

    m_window = XCreateSimpleWindow(m_recorder, DefaultRootWindow(m_recorder), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(m_recorder, m_window, KeyPressMask | ButtonPressMask | StructureNotifyMask);
    XMapWindow(m_recorder, m_window);
    XEvent mapped;
    XWindowEvent(m_recorder, m_window, StructureNotifyMask, &mapped);
    XSetInputFocus(m_recorder, m_window, RevertToPointerRoot, CurrentTime);
    XSync(m_recorder, False);
    // The pointer rests over the recorder, so clicks land there.
    XTestFakeMotionEvent(m_injector, -1, 100, 100, 0);
    XSync(m_injector, False);
}

void TestHookKeys::cleanupTestCase()
{
    StopKeyBoardHook();
    EnableCtrlAltDel();
    if (m_recorder)
        XCloseDisplay(m_recorder);
    if (m_injector)
        XCloseDisplay(m_injector);
}

void TestHookKeys::init()
{
    XSetInputFocus(m_recorder, m_window, RevertToPointerRoot, CurrentTime);
    XSync(m_recorder, False);
    m_pressed.clear();
    m_clicks = 0;
    drain();
}

void TestHookKeys::tap(KeySym keysym)
{
    const KeyCode code = XKeysymToKeycode(m_injector, keysym);
    XTestFakeKeyEvent(m_injector, code, True, 0);
    XTestFakeKeyEvent(m_injector, code, False, 0);
    XSync(m_injector, False);
}

// Presses the keys in order, then lets go of them in reverse.
void TestHookKeys::press(const QList<KeySym> &keys)
{
    for (KeySym key : keys)
        XTestFakeKeyEvent(m_injector, XKeysymToKeycode(m_injector, key), True, 0);
    for (auto key = keys.crbegin(); key != keys.crend(); ++key)
        XTestFakeKeyEvent(m_injector, XKeysymToKeycode(m_injector, *key), False, 0);
    XSync(m_injector, False);
}

void TestHookKeys::lock()
{
    InitLibrary("www.brisko.example");
    HookRecord *record = GetHookRecPointer();
    QVERIFY(record);
    record->active = 0;
    QVERIFY(StartKeyBoardHook() & HOOKKEYS_X11);
    DisableCtrlAltDel();
}

void TestHookKeys::unlock()
{
    StopKeyBoardHook();
    EnableCtrlAltDel();
}

void TestHookKeys::click()
{
    XTestFakeButtonEvent(m_injector, 1, True, 0);
    XTestFakeButtonEvent(m_injector, 1, False, 0);
    XSync(m_injector, False);
}

void TestHookKeys::drain()
{
    XSync(m_recorder, False);
    while (XPending(m_recorder)) {
        XEvent event;
        XNextEvent(m_recorder, &event);
        if (event.type == KeyPress)
            m_pressed.append(XkbKeycodeToKeysym(m_recorder, event.xkey.keycode, 0, 0));
        else if (event.type == ButtonPress)
            ++m_clicks;
    }
}

bool TestHookKeys::markerArrives(int timeoutMs)
{
    return waitUntil(
        [this] {
            tap(XK_m);
            drain();
            return m_pressed.contains(XK_m);
        },
        timeoutMs);
}

void TestHookKeys::keysReachNoClientWhileHooked()
{
    // Stopping what never started is harmless.
    StopKeyBoardHook();
    EnableCtrlAltDel();

    tap(XK_a);
    QVERIFY(waitUntil(
        [this] {
            drain();
            return m_pressed.contains(XK_a);
        },
        2000));

    QCOMPARE(InitLibrary("www.brisko.example"), 0);
    HookRecord *record = GetHookRecPointer();
    QVERIFY(record);
    record->active = 0;
    const uint32_t started = StartKeyBoardHook();
    QCOMPARE(started, record->active);
    QVERIFY(record->active & HOOKKEYS_X11);

    tap(XK_b);
    tap(XK_Return);
    // The pointer stays free: the click that ends the lock must get through.
    click();
    QVERIFY(waitUntil(
        [this] {
            drain();
            return m_clicks > 0;
        },
        2000));

    StopKeyBoardHook();
    QCOMPARE(record->active, 0u);
    StopKeyBoardHook();
    QCOMPARE(record->active, 0u);

    QVERIFY(markerArrives());
    QVERIFY(!m_pressed.contains(XK_b));
    QVERIFY(!m_pressed.contains(XK_Return));

    // A second use in the same process locks again.
    InitLibrary("www.brisko.example");
    record->active = 0;
    QVERIFY(StartKeyBoardHook() & HOOKKEYS_X11);
    m_pressed.clear();
    tap(XK_c);
    StopKeyBoardHook();
    QVERIFY(markerArrives());
    QVERIFY(!m_pressed.contains(XK_c));
}

void TestHookKeys::startWaitsForAnotherClientsGrab_data()
{
    // When the other client lets go: -1 only after StopKeyBoardHook.
    QTest::addColumn<int>("releaseAfterMs");
    QTest::addColumn<bool>("lockedAtStart");
    QTest::newRow("grab ends at once") << 50 << true;
    QTest::newRow("grab ends a second later") << 1000 << false;
    QTest::newRow("grab kept until the close") << -1 << false;
}

void TestHookKeys::startWaitsForAnotherClientsGrab()
{
    QFETCH(int, releaseAfterMs);
    QFETCH(bool, lockedAtStart);

    Display *other = XOpenDisplay(nullptr);
    QCOMPARE(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
             GrabSuccess);
    XSync(other, False);
    std::thread releaser;
    if (releaseAfterMs >= 0) {
        releaser = std::thread([other, releaseAfterMs] {
            QThread::msleep(releaseAfterMs);
            XUngrabKeyboard(other, CurrentTime);
            XSync(other, False);
        });
    }
    const QByteArray keymapBefore = actionsSnapshot(m_injector);
    const int inhibitorsBefore = m_logind.inhibitors().size();

    InitLibrary(nullptr);
    HookRecord *record = GetHookRecPointer();
    QVERIFY(record);
    record->active = 0;
    const uint32_t result = StartKeyBoardHook();
    QCOMPARE(result, record->active);
    // Never claimed before it holds; and never 0 while a grab is still being tried, so that the
    // close calls StopKeyBoardHook.
    QCOMPARE(bool(result & HOOKKEYS_LOCKED), lockedAtStart);
    QCOMPARE(bool(result & HOOKKEYS_PENDING), !lockedAtStart);
    DisableCtrlAltDel();
    if (!lockedAtStart) {
        // Nothing changes before the grab is held.
        QCOMPARE(actionsSnapshot(m_injector), keymapBefore);
        QCOMPARE(m_logind.inhibitors().size(), inhibitorsBefore);
    }

    if (releaseAfterMs >= 0) {
        // The bit is set the moment the grab is ours, and what Disable asked for is done then.
        QVERIFY(waitUntil([&] { return record->active == HOOKKEYS_X11; }, 3000));
        QVERIFY(waitUntil([&] { return serverActionCount(m_injector) == 0; }, 3000));
        QCOMPARE(m_logind.inhibitors().size(), inhibitorsBefore + 1);
        tap(XK_b);
        releaser.join();
        StopKeyBoardHook();
        EnableCtrlAltDel();
    } else {
        // The window closes before the grab was ever taken: nothing may grab afterwards.
        StopKeyBoardHook();
        EnableCtrlAltDel();
        QCOMPARE(record->active, 0u);
        XUngrabKeyboard(other, CurrentTime);
        XSync(other, False);
        QThread::msleep(500);
        QCOMPARE(record->active, 0u);
        QCOMPARE(m_logind.inhibitors().size(), inhibitorsBefore);
    }
    QCOMPARE(record->active, 0u);
    QCOMPARE(actionsSnapshot(m_injector), keymapBefore);
    // The keyboard is free: another client can grab it, and keys reach the focused one.
    QCOMPARE(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
             GrabSuccess);
    XUngrabKeyboard(other, CurrentTime);
    XCloseDisplay(other);
    QVERIFY(markerArrives());
    QVERIFY(!m_pressed.contains(XK_b));
}

void TestHookKeys::disableTakesServerActionsOutUntilEnable()
{
    QCOMPARE(QProcess::execute("setxkbmap", {"-option", "terminate:ctrl_alt_bksp"}), 0);
    const QByteArray dumpBefore = keymapDump();
    QVERIFY(dumpBefore.contains("Terminate_Server"));
    XkbDescPtr before = hk_keymap_fetch(m_injector);
    QVERIFY(serverActionCount(m_injector) > 0);

    InitLibrary("www.brisko.example");
    HookRecord *record = GetHookRecPointer();
    record->active = 0;
    QVERIFY(StartKeyBoardHook());
    DisableCtrlAltDel();
    // A second call changes nothing more and starts nothing more.
    DisableCtrlAltDel();

    XkbDescPtr during = hk_keymap_fetch(m_injector);
    int replaced = 0;
    for (int key = before->min_key_code; key <= before->max_key_code; ++key) {
        QCOMPARE(XkbKeyNumActions(during, key), XkbKeyNumActions(before, key));
        for (int i = 0; i < XkbKeyNumActions(before, key); ++i) {
            const XkbAction &was = XkbKeyActionsPtr(before, key)[i];
            const XkbAction &is = XkbKeyActionsPtr(during, key)[i];
            if (hk_keymap_is_server_action(&was)) {
                QCOMPARE(int(is.type), XkbSA_NoAction);
                ++replaced;
            } else if (hk_keymap_is_lock_action(&was)) {
                QCOMPARE(int(is.type), XkbSA_NoAction);
            } else {
                QVERIFY2(memcmp(&was, &is, sizeof was) == 0, qPrintable(QString("key %1").arg(key)));
            }
        }
    }
    // Terminate on BackSpace and a terminal switch on each of F1 to F12 at least.
    QVERIFY(replaced >= 13);

    StopKeyBoardHook();
    EnableCtrlAltDel();
    EnableCtrlAltDel();
    QCOMPARE(keymapDump(), dumpBefore);
    XkbDescPtr after = hk_keymap_fetch(m_injector);
    QVERIFY(hk_keymap_same_actions(after, before, before->min_key_code, before->max_key_code));
    for (XkbDescPtr xkb : {before, during, after})
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
}

void TestHookKeys::stripTakesOutOnlyServerActions()
{
    // What the watchdog builds, checked apart from whether the server takes it.
    QCOMPARE(QProcess::execute("setxkbmap", {"-option", "terminate:ctrl_alt_bksp"}), 0);
    XkbDescPtr saved = hk_keymap_fetch(m_injector);
    XkbDescPtr built = hk_keymap_fetch(m_injector);
    const int expected = serverActionCount(m_injector);
    int first = -1, last = -1;
    QCOMPARE(hk_keymap_strip(built, &first, &last), expected);
    QVERIFY(first >= built->min_key_code && first <= last && last <= built->max_key_code);
    QVERIFY(!hk_keymap_same_actions(built, saved, first, last));
    // Keys outside the range are untouched.
    QVERIFY(hk_keymap_same_actions(built, saved, built->min_key_code, first - 1) || first == built->min_key_code);
    QVERIFY(hk_keymap_same_actions(built, saved, last + 1, built->max_key_code) || last == built->max_key_code);
    int first2 = -1, last2 = -1;
    QCOMPARE(hk_keymap_strip(built, &first2, &last2), 0);

    const KeyCode backspace = XKeysymToKeycode(m_injector, XK_BackSpace);
    bool hadTerminate = false;
    for (int i = 0; i < XkbKeyNumActions(saved, backspace); ++i)
        hadTerminate |= XkbKeyActionsPtr(saved, backspace)[i].type == XkbSA_Terminate;
    QVERIFY(hadTerminate);
    for (int i = 0; i < XkbKeyNumActions(built, backspace); ++i)
        QVERIFY(XkbKeyActionsPtr(built, backspace)[i].type != XkbSA_Terminate);

    // Ranges outside the keymap never compare equal, rather than reading past it.
    QVERIFY(!hk_keymap_same_actions(built, saved, 0, 300));
    XkbFreeKeyboard(saved, XkbAllComponentsMask, True);
    XkbFreeKeyboard(built, XkbAllComponentsMask, True);
}

void TestHookKeys::zapKeys_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("no hook") << "none"
                             << "terminated";
    // The server carries out its own actions before any grab is looked at.
    QTest::newRow("grab alone") << "grab"
                                << "terminated";
    QTest::newRow("grab and disable") << "disable"
                                      << "alive";
}

void TestHookKeys::zapKeys()
{
    QFETCH(QString, mode);
    QFETCH(QString, outcome);
    // Each run on an X server of its own, since the point is whether that server ends.
    QProcess probe;
    probe.start(QStringLiteral(BRISKO_SOURCE_DIR) + "/tools/xvfb-exec", {probePath(), "zap", mode});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), outcome);
}

void TestHookKeys::killedHolderLeavesKeyboardWorking()
{
    QCOMPARE(QProcess::execute("setxkbmap", {"-option", "", "-option", "terminate:ctrl_alt_bksp"}), 0);
    const QByteArray dumpBefore = keymapDump();
    const QByteArray actionsBefore = actionsSnapshot(m_injector);

    const int inhibitor = m_logind.inhibitors().size();
    QProcess holder;
    holder.start(probePath(), {"hold"});
    QVERIFY(holder.waitForStarted());
    QVERIFY(holder.waitForReadyRead(10000));
    const QByteArray line = holder.readLine().trimmed();
    QVERIFY2(line.startsWith("locked ") && line != "locked 0", line.constData());
    QCOMPARE(serverActionCount(m_injector), 0);
    QVERIFY(waitUntil([&] { return m_logind.inhibitors().size() == inhibitor + 1; }, 2000));
    QVERIFY(!m_logind.released(inhibitor));

    tap(XK_b);
    kill(pid_t(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(5000));

    QVERIFY(markerArrives());
    QVERIFY(!m_pressed.contains(XK_b));
    QVERIFY(waitUntil([&] { return actionsSnapshot(m_injector) == actionsBefore; }, 3000));
    QCOMPARE(keymapDump(), dumpBefore);
    QVERIFY(waitUntil([&] { return m_logind.released(inhibitor); }, 2000));
}

void TestHookKeys::powerKeysInhibitedOnlyWhileLocked()
{
    const int inhibitor = m_logind.inhibitors().size();
    InitLibrary("www.brisko.example");
    HookRecord *record = GetHookRecPointer();
    record->active = 0;
    QVERIFY(StartKeyBoardHook());
    DisableCtrlAltDel();
    DisableCtrlAltDel();
    QVERIFY(waitUntil([&] { return m_logind.inhibitors().size() > inhibitor; }, 2000));
    const FakeLogind::Inhibitor taken = m_logind.inhibitors().at(inhibitor);
    QCOMPARE(taken.what, QString("handle-power-key:handle-suspend-key:handle-hibernate-key"));
    QCOMPARE(taken.mode, QString("block"));
    QVERIFY(!taken.who.isEmpty());
    QVERIFY(!taken.why.isEmpty());
    QVERIFY(!m_logind.released(inhibitor));

    // A program the locked program starts (the link label opens a browser) must not inherit it.
    QProcess child;
    child.start("sleep", {"5"});
    QVERIFY(child.waitForStarted());

    StopKeyBoardHook();
    EnableCtrlAltDel();
    QVERIFY(waitUntil([&] { return m_logind.released(inhibitor); }, 2000));
    child.kill();
    child.waitForFinished();
    // Taken once, for the second Disable changes nothing.
    QCOMPARE(m_logind.inhibitors().size(), inhibitor + 1);
}

void TestHookKeys::serverGoneEndsLockQuietly()
{
    // An X server of this test's own, to be killed under the holder. Without -noreset it would
    // reset whenever its last client leaves, which the library's first look at the display can
    // be, and a grab taken during the reset fails.
    QProcess server;
    server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset"});
    QVERIFY(server.waitForReadyRead(10000));
    const QString display = ":" + QString::fromLatin1(server.readLine().trimmed());

    const int inhibitor = m_logind.inhibitors().size();
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    holder.setProcessEnvironment(environment);
    holder.start(probePath(), {"hold"});
    QVERIFY(holder.waitForReadyRead(10000));
    const QByteArray locked = holder.readLine().trimmed();
    QVERIFY2(locked.startsWith("locked "), locked.constData());
    const uint word = locked.mid(7).toUInt();
    QVERIFY(word & HOOKKEYS_X11);
    // Where the kernel grab works too, it goes on holding.
    const QByteArray expected = "word " + QByteArray::number(word & ~HOOKKEYS_X11);

    server.kill();
    QVERIFY(server.waitForFinished(5000));
    // The lock ends with the server: the word drops to 0 and what Disable took is given back,
    // since the caller undoes nothing for a word of 0; and the holder lives on.
    QVERIFY(waitUntil(
        [&] {
            holder.write("word\n");
            if (!holder.waitForReadyRead(2000))
                return false;
            return holder.readLine().trimmed() == expected;
        },
        5000));
    if (!(word & HOOKKEYS_EVDEV))
        QVERIFY(waitUntil([&] { return m_logind.released(inhibitor); }, 2000));
    holder.write("stop\n");
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("stopped"));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(holder.exitCode(), 0);
}

void TestHookKeys::noMechanismMeansNoRecord()
{
    if (!QDir("/dev/input").entryList({"event*"}, QDir::System).isEmpty())
        QSKIP("this machine has input devices the kernel mechanism might open");
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    HookRecord *record = GetHookRecPointer();
    qputenv("DISPLAY", display);
    QCOMPARE(record, nullptr);
    // And with a display the record is there again.
    QVERIFY(GetHookRecPointer() != nullptr);
}

// libwayland-client is loaded by the first SetLockSurface. One that cannot be used (here one
// without the functions needed, first on the library path) leaves the Wayland mechanism out: the
// surface handed over is never touched, its bit never set, and the X grab locks as ever.
void TestHookKeys::unusableWaylandClientLeavesOtherMechanisms()
{
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_LIBRARY_PATH", UNUSABLE_WAYLAND_CLIENT_DIR);
    holder.setProcessEnvironment(environment);
    holder.start(probePath(), {"hold-surface"});
    QVERIFY(holder.waitForStarted());
    QVERIFY2(holder.waitForReadyRead(10000), holder.readAllStandardError().constData());
    const QByteArray line = holder.readLine().trimmed();
    QVERIFY2(line.startsWith("locked "), line.constData());
    const uint word = line.mid(7).toUInt();
    QVERIFY2((word & HOOKKEYS_X11) && !(word & HOOKKEYS_WAYLAND), line.constData());

    tap(XK_b);
    holder.write("word\n");
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), "word " + QByteArray::number(word));
    holder.write("stop\n");
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("stopped"));
    QVERIFY(markerArrives());
    QVERIFY(!m_pressed.contains(XK_b));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(holder.exitCode(), 0);
}

void TestHookKeys::lockKeysChangeNothing_data()
{
    QTest::addColumn<QList<KeySym>>("keys");
    QTest::newRow("Caps Lock") << QList<KeySym>{XK_Caps_Lock};
    QTest::newRow("Num Lock") << QList<KeySym>{XK_Num_Lock};
    QTest::newRow("group switch") << QList<KeySym>{XK_Alt_L, XK_Shift_L};
    QTest::newRow("Mouse Keys") << QList<KeySym>{XK_Shift_L, XK_Num_Lock};
}

void TestHookKeys::lockKeysChangeNothing()
{
    QFETCH(QList<KeySym>, keys);
    QCOMPARE(QProcess::execute("setxkbmap", {"-layout", "us,de", "-option", "", "-option", "grp:alt_shift_toggle"}), 0);
    const LockState before = lockState(m_injector);
    const QByteArray keymapBefore = actionsSnapshot(m_injector);
    // Unlocked, the keys do change the state; put it back.
    press(keys);
    QVERIFY(waitUntil([&] { return !(lockState(m_injector) == before); }, 2000));
    setLockState(m_injector, before);
    QCOMPARE(lockState(m_injector), before);
    drain();
    m_pressed.clear();

    lock();
    press(keys);
    press(keys);
    press(keys);
    // The keypad would move the pointer and click if Mouse Keys were on.
    press({XK_KP_5});
    press({XK_KP_Add});
    tap(XK_m);
    QThread::msleep(200);
    QCOMPARE(lockState(m_injector), before);
    drain();
    QVERIFY(m_pressed.isEmpty());
    QCOMPARE(m_clicks, 0);
    unlock();
    QCOMPARE(lockState(m_injector), before);
    QCOMPARE(actionsSnapshot(m_injector), keymapBefore);
    QVERIFY(markerArrives());
    QCOMPARE(QProcess::execute("setxkbmap", {"-layout", "us", "-option", ""}), 0);
}

void TestHookKeys::otherKeyboardsGetTheirKeymapBack_data()
{
    QTest::addColumn<bool>("addedDuringLock");
    QTest::newRow("keymap reloaded during the lock") << false;
    QTest::newRow("keyboard added during the lock") << true;
}

void TestHookKeys::otherKeyboardsGetTheirKeymapBack()
{
    QFETCH(bool, addedDuringLock);
    // A second master device brings a keyboard and an XTEST keyboard of its own: two more keyboard
    // devices with keymaps of their own.
    int opcode, event, error, major = 2, minor = 0;
    QVERIFY(XQueryExtension(m_injector, "XInputExtension", &opcode, &event, &error));
    QCOMPARE(XIQueryVersion(m_injector, &major, &minor), Success);
    QCOMPARE(QProcess::execute("setxkbmap", {"-layout", "us", "-option", "", "-option", "terminate:ctrl_alt_bksp"}), 0);
    const QByteArray coreBefore = actionsSnapshot(m_injector);
    const auto addKeyboards = [&] {
        char name[] = "second";
        XIAddMasterInfo add{XIAddMaster, name, True, True};
        XIChangeHierarchy(m_injector, reinterpret_cast<XIAnyHierarchyChangeInfo *>(&add), 1);
        XSync(m_injector, False);
        QList<int> ids;
        int count = 0;
        XIDeviceInfo *devices = XIQueryDevice(m_injector, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (QByteArray(devices[i].name).startsWith("second ") &&
                (devices[i].use == XIMasterKeyboard || devices[i].use == XISlaveKeyboard))
                ids.append(devices[i].deviceid);
        }
        XIFreeDeviceInfo(devices);
        return ids;
    };
    QList<int> second;
    if (!addedDuringLock)
        second = addKeyboards();
    lock();
    if (addedDuringLock)
        second = addKeyboards();
    QCOMPARE(second.size(), 2);
    QCOMPARE(serverActionCount(m_injector), 0);
    for (int id : second)
        QVERIFY(waitUntil([&] { return serverActionCount(m_injector, id) == 0; }, 3000));
    // The desktop applies a layout to the new keyboard: its terminal switching is taken out again.
    const QString slave = QString::number(second.last());
    QCOMPARE(QProcess::execute("setxkbmap", {"-device", slave, "-option", "", "-option", "terminate:ctrl_alt_bksp"}),
             0);
    QVERIFY(waitUntil([&] { return serverActionCount(m_injector, second.last()) == 0; }, 3000));

    unlock();
    QCOMPARE(actionsSnapshot(m_injector), coreBefore);
    for (int id : second)
        QVERIFY2(serverActionCount(m_injector, id) >= 13, qPrintable(QString("device %1").arg(id)));

    XIRemoveMasterInfo remove{XIRemoveMaster, second.first(), XIFloating, 0, 0};
    XIChangeHierarchy(m_injector, reinterpret_cast<XIAnyHierarchyChangeInfo *>(&remove), 1);
    XSync(m_injector, False);
}

void TestHookKeys::signalledWatchdogLosesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("survives");
    QTest::newRow("SIGKILL") << int(SIGKILL) << false;
    // Asked to end, it puts everything back first.
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGTSTP, SIGXCPU})
        QTest::newRow(sigabbrev_np(signal)) << signal << true;
}

void TestHookKeys::signalledWatchdogLosesNothing()
{
    QFETCH(int, signal);
    QFETCH(bool, survives);
    QCOMPARE(QProcess::execute("setxkbmap", {"-layout", "us", "-option", "", "-option", "terminate:ctrl_alt_bksp"}), 0);
    const QByteArray keymapBefore = actionsSnapshot(m_injector);
    const LockState before = lockState(m_injector);
    lock();
    const pid_t watchdog = watchdogPid();
    QVERIFY(watchdog > 0);
    QCOMPARE(serverActionCount(m_injector), 0);
    QCOMPARE(kill(watchdog, signal), 0);
    // A child that ended is a zombie until the library collects it.
    const auto ended = [watchdog] {
        QFile status(QString("/proc/%1/stat").arg(watchdog));
        if (!status.open(QIODevice::ReadOnly))
            return true;
        const QByteArray stat = status.readAll();
        return stat.at(stat.lastIndexOf(')') + 2) == 'Z';
    };
    if (survives) {
        QThread::msleep(300);
        QVERIFY(!ended());
        QCOMPARE(watchdogPid(), watchdog);
    } else {
        // Replaced, once what it changed is back, by one that covers the program's end again.
        QVERIFY(waitUntil(ended, 3000));
        QVERIFY(waitUntil([&] { return watchdogPid() > 0 && watchdogPid() != watchdog; }, 3000));
    }
    QVERIFY(waitUntil([&] { return serverActionCount(m_injector) == 0; }, 2000));
    // Caps Lock pressed after the watchdog was signalled changes nothing either.
    tap(XK_Caps_Lock);
    unlock();
    QCOMPARE(actionsSnapshot(m_injector), keymapBefore);
    QCOMPARE(lockState(m_injector), before);
    QVERIFY(markerArrives());
}

void TestHookKeys::killedWatchdogThenKilledHolder()
{
    QCOMPARE(QProcess::execute("setxkbmap", {"-layout", "us", "-option", "", "-option", "terminate:ctrl_alt_bksp"}), 0);
    const QByteArray keymapBefore = actionsSnapshot(m_injector);
    QProcess holder;
    holder.start(probePath(), {"hold"});
    QVERIFY(holder.waitForReadyRead(10000));
    const QByteArray line = holder.readLine().trimmed();
    QVERIFY2(line.startsWith("locked ") && line != "locked 0", line.constData());
    const pid_t holderPid = pid_t(holder.processId());
    const pid_t first = watchdogPid(holderPid);
    QVERIFY(first > 0);
    QCOMPARE(kill(first, SIGKILL), 0);
    QVERIFY(waitUntil([&] { return watchdogPid(holderPid) > 0 && watchdogPid(holderPid) != first; }, 3000));
    QVERIFY(waitUntil([&] { return serverActionCount(m_injector) == 0; }, 2000));
    // The program dies too: the second watchdog puts back the keymap as it was before the lock.
    kill(holderPid, SIGKILL);
    QVERIFY(holder.waitForFinished(5000));
    QVERIFY(waitUntil([&] { return actionsSnapshot(m_injector) == keymapBefore; }, 3000));
}

void TestHookKeys::secondMasterKeyboardIsHeldToo()
{
    // A second master keyboard (xinput create-master) types into the focused window on its own.
    int opcode, event, error, major = 2, minor = 2;
    QVERIFY(XQueryExtension(m_injector, "XInputExtension", &opcode, &event, &error));
    QCOMPARE(XIQueryVersion(m_injector, &major, &minor), Success);
    char name[] = "typist";
    XIAddMasterInfo add{XIAddMaster, name, True, True};
    XIChangeHierarchy(m_injector, reinterpret_cast<XIAnyHierarchyChangeInfo *>(&add), 1);
    XSync(m_injector, False);
    int pointer = 0, keyboard = 0, count = 0;
    XIDeviceInfo *devices = XIQueryDevice(m_injector, XIAllMasterDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (QByteArray(devices[i].name) == "typist pointer")
            pointer = devices[i].deviceid;
        if (QByteArray(devices[i].name) == "typist keyboard")
            keyboard = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    QVERIFY(pointer && keyboard);
    // Its keys are sent through its own XTEST keyboard, and go to the recorder.
    Display *typist = XOpenDisplay(nullptr);
    XISetClientPointer(typist, None, pointer);
    XISetFocus(m_recorder, keyboard, m_window, CurrentTime);
    XSync(m_recorder, False);
    const auto type = [&](KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(typist, keysym);
        XTestFakeKeyEvent(typist, code, True, 0);
        XTestFakeKeyEvent(typist, code, False, 0);
        XSync(typist, False);
    };
    type(XK_a);
    QVERIFY(waitUntil(
        [&] {
            drain();
            return m_pressed.contains(XK_a);
        },
        2000));

    lock();
    type(XK_b);
    QThread::msleep(300);
    unlock();
    type(XK_c);
    QVERIFY(waitUntil(
        [&] {
            drain();
            return m_pressed.contains(XK_c);
        },
        2000));
    QVERIFY(!m_pressed.contains(XK_b));

    XCloseDisplay(typist);
    XIRemoveMasterInfo remove{XIRemoveMaster, pointer, XIFloating, 0, 0};
    XIChangeHierarchy(m_injector, reinterpret_cast<XIAnyHierarchyChangeInfo *>(&remove), 1);
    XSync(m_injector, False);
}

void TestHookKeys::childrenInheritNothing_data()
{
    QTest::addColumn<QString>("child");
    QTest::newRow("watchdog") << "watchdog";
    // The link label opens the maker's site while the keyboard is locked.
    QTest::newRow("opener") << "opener";
}

void TestHookKeys::childrenInheritNothing()
{
    QFETCH(QString, child);
    // Descriptors this process leaves open across exec, as the web engine's are.
    int pipeEnds[2], sockets[2];
    QVERIFY(pipe(pipeEnds) == 0);
    QVERIFY(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) == 0);
    const int file = open("/proc/self/exe", O_RDONLY);
    QVERIFY(file >= 0);
    const QList<int> leaky{pipeEnds[0], pipeEnds[1], sockets[0], sockets[1], file};
    const QMap<int, QString> own = descriptors(getpid());
    QStringList leaked;
    for (int fd : leaky)
        leaked.append(own.value(fd));

    lock();
    QMap<int, QString> its;
    if (child == "watchdog") {
        const pid_t watchdog = watchdogPid();
        QVERIFY(watchdog > 0);
        its = descriptors(watchdog);
        // Its end of the channel, besides the standard streams and what it opened itself (its X
        // connection, its signal descriptor).
        QVERIFY2(its.value(3).startsWith("socket:"), qPrintable(its.value(3)));
    } else {
        QTemporaryDir folder;
        QFile opener(folder.filePath("xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\n"
                     "for fd in /proc/$$/fd/*; do echo \"${fd##*/} $(readlink $fd)\"; done > \"$0.list\"\n"
                     "mv \"$0.list\" \"$0.out\"\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(folder.path()) + ":" + path);
        const qintptr result =
            platform::ShellExecute(nullptr, "open", "http://www.brisko.example/", nullptr, nullptr, platform::SW_SHOW);
        qputenv("PATH", path);
        QVERIFY(result > 32);
        QFile listing(folder.filePath("xdg-open.out"));
        QVERIFY(waitUntil([&] { return listing.exists(); }, 5000));
        QVERIFY(listing.open(QIODevice::ReadOnly));
        for (const QByteArray &line : listing.readAll().split('\n')) {
            const QString text = QString::fromLocal8Bit(line);
            if (!text.isEmpty())
                its.insert(text.section(' ', 0, 0).toInt(), text.section(' ', 1));
        }
        QVERIFY(!its.isEmpty());
    }
    unlock();
    for (int fd : leaky)
        close(fd);
    for (auto fd = its.cbegin(); fd != its.cend(); ++fd) {
        QVERIFY2(fd.key() <= 2 || !leaked.contains(fd.value()),
                 qPrintable(QString("descriptor %1: %2").arg(fd.key()).arg(fd.value())));
    }
}

QTEST_GUILESS_MAIN(TestHookKeys)
#include "test_hookkeys.moc"
