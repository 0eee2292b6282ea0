// The program on an X server where the environment speaks of a Wayland session that is not
// there: it falls back to X11 instead of failing to start.

#include "ProgramRunner.h"

#include <QTemporaryDir>
#include <QtTest>

class TestSessionFallback : public QObject
{
    Q_OBJECT

private slots:
    void fallsBackToX11_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("stale WAYLAND_DISPLAY") << "WAYLAND_DISPLAY"
                                               << "wayland-brisko-none";
        QTest::newRow("session type only") << "XDG_SESSION_TYPE"
                                           << "wayland";
    }

    void fallsBackToX11()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        // A runtime folder without any compositor's socket in it.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment;
        environment.insert(name, value);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        ProgramRunner program;
        program.start({QStringLiteral("--no-update-check")}, environment);
        QVERIFY2(!ProgramRunner::waitForWindow(QStringLiteral("Brisko")).isEmpty(), "no main window on X11");
        QCOMPARE(program.process().state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSessionFallback)
#include "test_session_fallback.moc"
