// Clean the Keyboard of the built program as a native Wayland client of a private headless sway:
// what another Wayland client and the compositor's own key binding get before, during and after
// the lock, and after the program is killed while it holds the lock.

#include "WaylandSession.h"

#include <QFile>
#include <QtTest>

namespace {

const QString lockTitle = QStringLiteral("Brisko: Clean Keyboard");

} // namespace

class TestWaylandLockProgram : public QObject
{
    Q_OBJECT

    wayland::Pointer m_pointer;
    QString m_files;
    QString m_bound;
    QString m_kept;
    QString m_keys;
    QString m_recorderPath;
    QProcess m_recorder;

    // The compositor's binding Super+T, set in its configuration: it leaves a file behind
    // whenever it fires.
    bool bindingFires(const QString &key = QStringLiteral("t"))
    {
        const QString file = key == QLatin1String("t") ? m_bound : m_kept;
        QFile::remove(file);
        if (!wayland::type({"-M", "logo", "-s", "100", key, "-m", "logo"}))
            return false;
        // The binding runs a command; give it time to land before deciding that it did not.
        QTest::qWait(1000);
        return QFile::exists(file);
    }

    int keysRecorded()
    {
        QFile file(m_keys);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return QString::fromUtf8(file.readAll()).count(QStringLiteral("key "));
    }

    static bool recorderFocused()
    {
        const QList<wayland::Window> windows = wayland::windowsNamed(QStringLiteral("keyrecorder"));
        return !windows.isEmpty() && windows.first().focused;
    }

    // Focuses the recorder as a click on it would, types and answers how many keys it got. A
    // program that has just started may map a window of its own meanwhile, which takes the focus:
    // then it is tried again.
    int keysReachingRecorder()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!wayland::command(QStringLiteral("[app_id=keyrecorder] focus")) ||
                !wayland::waitUntil([] { return recorderFocused(); }))
                return -1;
            const int before = keysRecorded();
            if (!wayland::type({"abc"}))
                return -1;
            QTest::qWait(500);
            if (recorderFocused())
                return keysRecorded() - before;
        }
        return -1;
    }

    static bool lockWindowFocused(int timeoutMs)
    {
        return wayland::waitUntil(
            [] {
                const QList<wayland::Window> windows = wayland::windowsNamed(lockTitle);
                return std::any_of(windows.begin(), windows.end(),
                                   [](const wayland::Window &w) { return w.focused && w.fullscreenMode == 1; });
            },
            timeoutMs);
    }

    // Opens Clean the Keyboard with the main window's key (Alt+K). A key typed while the program
    // replaces its main window's native window, a moment after it first appears, is lost: then
    // it is typed again.
    static bool openLock()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!wayland::command(QStringLiteral("[title=\"^Brisko$\"] focus")) ||
                !wayland::type({"-M", "alt", "-s", "100", "k", "-m", "alt"}))
                return false;
            if (lockWindowFocused(5000))
                return true;
        }
        return false;
    }

    static bool startBrisko(wayland::Program &brisko)
    {
        return brisko.start({QStringLiteral("--no-update-check")}, {QStringLiteral("QT_QPA_PLATFORM=wayland")}) &&
               wayland::waitUntil([] { return !wayland::windowsNamed(QStringLiteral("Brisko")).isEmpty(); }, 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(wayland::inSession(), "runs beside tools/sway-exec only");
        QVERIFY(m_pointer.start(QStringLiteral(WL_POINTER_PATH)));
        m_files = wayland::writableFolder(QStringLiteral("files"));
        m_bound = m_files + QStringLiteral("/bound");
        m_keys = m_files + QStringLiteral("/keys");
        m_kept = m_files + QStringLiteral("/kept");
        QVERIFY(wayland::command(QStringLiteral("bindsym Mod4+t exec touch ") + m_bound));
        // A binding the compositor keeps even from a window that inhibits its shortcuts.
        QVERIFY(wayland::command(QStringLiteral("bindsym --inhibited Mod4+y exec touch ") + m_kept));

        m_recorderPath = wayland::copyIn({QStringLiteral(KEYRECORDER_PATH)}, QStringLiteral("recorder")) +
                         QStringLiteral("/keyrecorder");
        const QStringList line = wayland::asClient({m_recorderPath, m_keys});
        m_recorder.setProcessChannelMode(QProcess::ForwardedChannels);
        m_recorder.start(line.first(), line.mid(1));
        QVERIFY(m_recorder.waitForStarted());
        QVERIFY(wayland::waitUntil([] { return !wayland::windowsNamed(QStringLiteral("keyrecorder")).isEmpty(); }));
    }

    void cleanupTestCase()
    {
        m_recorder.kill();
        m_recorder.waitForFinished();
    }

    // Before the lock the other client gets keys and the binding fires; while Clean the Keyboard
    // is open neither happens, nor does a client that opens meanwhile get keys; after a click on
    // its background both work again.
    void lockHoldsUntilBackgroundClick()
    {
        wayland::Program brisko;
        QVERIFY(startBrisko(brisko));
        QCOMPARE(keysReachingRecorder(), 3);
        QVERIFY(bindingFires());

        QVERIFY(openLock());
        QVERIFY(!bindingFires());
        QVERIFY(bindingFires(QStringLiteral("y")));
        // A window that opens meanwhile does not take the focus from the full-screen lock window.
        const QString lateKeys = m_files + QStringLiteral("/late-keys");
        QProcess late;
        const QStringList line = wayland::asClient({m_recorderPath, lateKeys});
        late.start(line.first(), line.mid(1));
        QVERIFY(late.waitForStarted());
        QVERIFY(wayland::waitUntil([] { return wayland::windowsNamed(QStringLiteral("keyrecorder")).size() == 2; }));
        const int before = keysRecorded();
        QVERIFY(wayland::type({"abc"}));
        QTest::qWait(500);
        QCOMPARE(keysRecorded(), before);
        QFile lateFile(lateKeys);
        QVERIFY(!lateFile.open(QIODevice::ReadOnly) || !lateFile.readAll().contains("key "));
        QVERIFY(wayland::windowsNamed(lockTitle).first().focused);
        late.kill();
        late.waitForFinished();

        // The middle of the left edge is background: clear of the message, the status and the link.
        const wayland::Window lock = wayland::windowsNamed(lockTitle).first();
        QVERIFY(m_pointer.clickAt(lock.rect.topLeft() + QPoint(lock.rect.width() / 8, lock.rect.height() / 2)));
        QVERIFY(wayland::waitUntil([] { return wayland::windowsNamed(lockTitle).isEmpty(); }));
        QVERIFY(bindingFires());
        QCOMPARE(keysReachingRecorder(), 3);
    }

    // The program killed while it holds the lock gives everything back: the inhibitor belongs to
    // its connection.
    void killWhileLockedGivesBack()
    {
        wayland::Program brisko;
        QVERIFY(startBrisko(brisko));
        QVERIFY(openLock());
        QVERIFY(!bindingFires());

        brisko.process().kill();
        QVERIFY(brisko.process().waitForFinished(10000));
        QVERIFY(wayland::waitUntil([] { return wayland::windowsNamed(lockTitle).isEmpty(); }));
        QVERIFY(bindingFires());
        QCOMPARE(keysReachingRecorder(), 3);
    }
};

QTEST_MAIN(TestWaylandLockProgram)
#include "test_wayland_lock_program.moc"
