// The lock window with the real hook library, in the test's own process as a native Wayland
// client of a private headless sway: it hands its surface to the library, says what to do while
// the compositor has not granted the inhibitor, and gives it back when it closes.

#include "cleaning/cleanMouseForm.h"
#include "cleaningTestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

namespace {

const QString waitingText = QStringLiteral(
    "The keyboard is not locked yet: if the desktop asks whether Brisko may inhibit shortcuts, choose Allow");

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

} // namespace

class TestWaylandLockWindow : public QObject
{
    Q_OBJECT

    cleaningtest::Desktop desktop;
    QString m_bound;

    // The compositor's binding Super+T: it leaves a file behind whenever it fires.
    bool bindingFires()
    {
        QFile::remove(m_bound);
        if (run("wtype", {"-s", "300", "-M", "logo", "-s", "100", "t", "-m", "logo"}) != 0)
            return false;
        QTest::qWait(1000);
        return QFile::exists(m_bound);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QVERIFY(desktop.isValid());
        m_bound = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("-bound");
        QCOMPARE(run("swaymsg", {"bindsym", "Mod4+t", "exec", "touch " + m_bound}), 0);
        cleaningtest::createMainWindow();
    }

    // Before the window is on screen the compositor cannot have granted anything: the line says
    // what to do. Shown and focused, the inhibitor holds, the line goes and the compositor's
    // binding reaches the window instead of the compositor; closed, it works again.
    void statusAndInhibitorFollowTheWindow()
    {
        tk::Application()->CreateForm(CleanMouseFormVar);
        TCleanMouseFormVar *form = CleanMouseFormVar;
        auto release = qScopeGuard([&] {
            delete CleanMouseFormVar;
            CleanMouseFormVar = nullptr;
        });
        form->cleanKeyboard();
        QVERIFY(hookRecord);
        QCOMPARE(hookRecord->active & HOOKKEYS_WAYLAND, 0u);
        auto *line = qobject_cast<QLabel *>(form->findComponent(QStringLiteral("lockStatus")));
        QVERIFY(line);
        QCOMPARE(line->text(), waitingText);

        bool lineWhileLocked = true;
        bool firedWhileLocked = true;
        cleaningtest::runModal(form, [&] {
            QVERIFY(QTest::qWaitFor([&] { return (hookRecord->active & HOOKKEYS_WAYLAND) != 0; }, 10000));
            QVERIFY(QTest::qWaitFor([&] { return !line->isVisible(); }, 2000));
            lineWhileLocked = line->isVisible();
            firedWhileLocked = bindingFires();
            form->Close();
        });
        QVERIFY(!lineWhileLocked);
        QVERIFY(!firedWhileLocked);
        QCOMPARE(hookRecord->active, 0u);
        QVERIFY(bindingFires());
    }
};

QTEST_MAIN(TestWaylandLockWindow)
#include "test_wayland_lockwindow.moc"
