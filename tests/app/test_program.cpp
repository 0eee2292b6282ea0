#include "ProgramRunner.h"

#include <QtTest>

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void startsShowsItsWindowAndExitsCleanly()
    {
        ProgramRunner program;
        program.start();
        const QString window = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
        QVERIFY2(!window.isEmpty(), "no window titled Brisko appeared");
        const QRect frame = ProgramRunner::geometry(window);
        // The client area is 548 x 242 below the menu bar.
        QCOMPARE(frame.width(), 548);
        const int menuHeight = frame.height() - 242;
        QVERIFY2(menuHeight > 10 && menuHeight < 40, qPrintable(QString::number(frame.height())));

        // The settings are saved once the window is up.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.config() + "/Zentavo/registry.reg"), 10000);

        // The Exit button, the last of the five.
        ProgramRunner::click(frame.topLeft() + QPoint(100, menuHeight + 192 + 25));
        QVERIFY(program.process().waitForFinished(20000));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
