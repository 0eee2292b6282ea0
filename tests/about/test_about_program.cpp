/*
 * Runs the built program as its own process and drives it as a user would with xdotool, finding
 * windows by title through ProgramRunner and reading their icons with xprop. The about window is
 * opened from the Help menu, closed with its closing button, then opened again and used to quit,
 * and the program must end normally with code 0.
 */
#include "ProgramRunner.h"

#include <QtTest>

namespace {

// The icon sizes a window offers the desktop, from its _NET_WM_ICON property.
QList<QSize> iconSizes(const QString &window)
{
    QProcess p;
    // A large -len keeps xprop from cutting the icon property short, so every icon size it holds
    // gets listed.
    p.start(QStringLiteral("xprop"), {"-len", "100000000", "-id", window, "_NET_WM_ICON"});
    p.waitForFinished(10000);
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    QList<QSize> sizes;
    const QRegularExpression icon(QStringLiteral("Icon \\((\\d+) x (\\d+)\\)"));
    for (auto it = icon.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        sizes << QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return sizes;
}

void key(const QString &window, const QString &keys)
{
    ProgramRunner::xdotool({"windowfocus", "--sync", window});
    ProgramRunner::xdotool({"key", "--clearmodifiers", keys});
}

QString openAbout(const QString &mainWindow)
{
    key(mainWindow, "alt+h");
    // Gives the Help menu time to open before its item's key is pressed.
    QTest::qWait(300);
    ProgramRunner::xdotool({"key", "a"});
    return ProgramRunner::waitForWindow(QStringLiteral("About Brisko"), 20000);
}

} // namespace

class TestAboutProgram : public QObject
{
    Q_OBJECT

private slots:
    void aboutWindowOpensClosesAndQuits()
    {
        ProgramRunner program;
        program.start();
        const QString main = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
        QVERIFY(!main.isEmpty());
        // Every window carries the program's icon.
        QVERIFY(iconSizes(main).contains(QSize(32, 32)));

        QString about = openAbout(main);
        QVERIFY2(!about.isEmpty(), "the about window did not open");
        QCOMPARE(ProgramRunner::geometry(about).size(), QSize(692, 463));
        QVERIFY(iconSizes(about).contains(QSize(32, 32)));

        // The closing button, whichever place and access key it has now: the window goes, the
        // program stays.
        key(about, "alt+a");
        QTest::qWait(500);
        if (!ProgramRunner::waitForWindow(QStringLiteral("About Brisko"), 1000).isEmpty())
            key(about, "alt+e");
        QTRY_VERIFY_WITH_TIMEOUT(ProgramRunner::waitForWindow(QStringLiteral("About Brisko"), 500).isEmpty(), 10000);
        QCOMPARE(program.process().state(), QProcess::Running);

        // A fresh window, and Quit ends the whole program.
        about = openAbout(main);
        QVERIFY(!about.isEmpty());
        key(about, "alt+q");
        // Quit must end the whole process within 20 seconds, with a normal exit and code 0.
        QVERIFY(program.process().waitForFinished(20000));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAboutProgram)
#include "test_about_program.moc"
