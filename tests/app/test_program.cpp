#include "ProgramRunner.h"

#include <QtTest>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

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

    // The web engine starts without telling the user about its set-up on standard error.
    void webEngineStartsQuietly()
    {
        ProgramRunner program;
        QProcess brisko;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), program.config());
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        brisko.setProcessEnvironment(env);
        brisko.start(program.folder() + QStringLiteral("/brisko"), {QStringLiteral("--no-update-check")});
        QVERIFY(brisko.waitForStarted());
        QVERIFY(!ProgramRunner::waitForWindow(QStringLiteral("Brisko")).isEmpty());
        // The engine is loaded once the window is on screen; its page then fails to load here.
        const QString maps = QStringLiteral("/proc/%1/maps").arg(brisko.processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile file(maps);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("libQt6WebEngineCore");
            }(),
            20000);
        QTest::qWait(4000);
        brisko.terminate();
        QVERIFY(brisko.waitForFinished(20000));
        const QString errors = QString::fromLocal8Bit(brisko.readAllStandardError());
        for (const char *noise : {"qt.webenginecontext", "Sandboxing disabled", "initialized from a plugin",
                                  "AA_ShareOpenGLContexts", ":ERROR:", "js: "})
            QVERIFY2(!errors.contains(QLatin1String(noise)), qPrintable(errors));
    }

    // The hook library reaches libwayland-client (and libffi) only when a native Wayland client
    // hands it a surface: on X11 neither the start nor locking the keyboard loads them.
    void waylandClientLibraryIsNotLoadedOnX11()
    {
        ProgramRunner program;
        // Without the page: its engine, started after the first map, loads libffi by itself.
        QVERIFY(QFile::remove(program.folder() + "/libbrisko-webpane.so"));
        program.start();
        const QString main = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
        QVERIFY(!main.isEmpty());
        const QString maps = QStringLiteral("/proc/%1/maps").arg(program.process().processId());
        const auto mapped = [&maps] {
            QFile file(maps);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray started = mapped();
        QVERIFY(started.contains("/libhookkeys.so"));
        QVERIFY(!started.contains("libwayland-client"));
        // Nor the X input extension's library, which the library loads with the first lock.
        QVERIFY(!started.contains("/libXi.so"));

        // Clean the Keyboard, the second of the buttons below the menu bar: the library locks.
        const QRect frame = ProgramRunner::geometry(main);
        ProgramRunner::click(frame.topLeft() + QPoint(107, frame.height() - 242 + 48 + 24));
        const QString lock = ProgramRunner::waitForWindow(QStringLiteral("Brisko: Clean Keyboard"), 15000);
        QVERIFY(!lock.isEmpty());
        const QByteArray locked = mapped();
        QVERIFY(!locked.contains("libwayland-client"));
        QVERIFY(!locked.contains("libffi"));

        // A click on its background closes it.
        ProgramRunner::click(ProgramRunner::geometry(lock).topLeft() + QPoint(20, 20));
        program.process().terminate();
        QVERIFY(program.process().waitForFinished(20000));
    }

    void runsWithoutTheWebEngineModule()
    {
        // The pane stays empty; everything else works.
        ProgramRunner program;
        QVERIFY(QFile::remove(program.folder() + "/libbrisko-webpane.so"));
        program.start();
        const QString window = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
        QVERIFY(!window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.config() + "/Zentavo/registry.reg"), 10000);
        const QRect frame = ProgramRunner::geometry(window);
        ProgramRunner::click(frame.topLeft() + QPoint(100, frame.height() - 242 + 192 + 25));
        QVERIFY(program.process().waitForFinished(20000));
        QCOMPARE(program.process().exitCode(), 0);
    }

    void menuOpensDocumentsAndPagesThroughTheDesktop()
    {
        ProgramRunner program;
        writeFile(program.folder() + "/ReadMe.txt", "Read me\n");
        const QString log = program.config() + "/opened.log";
        QProcessEnvironment env;
        env.insert("PATH", QStringLiteral(BRISKO_TEST_DATA "/fake-bin:") + qEnvironmentVariable("PATH"));
        env.insert("OPENED_LOG", log);
        program.start({}, env);
        const QString window = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
        QVERIFY(!window.isEmpty());
        ProgramRunner::xdotool({"windowfocus", "--sync", window});

        // Help, User Manual: by the menu's access keys, as a person would.
        ProgramRunner::xdotool({"key", "--clearmodifiers", "alt+h"});
        QTest::qWait(300);
        ProgramRunner::xdotool({"key", "u"});
        QTRY_COMPARE_WITH_TIMEOUT(readLines(log), QStringList({"1", program.folder() + "/ReadMe.txt"}), 10000);

        // Help, Technical Support: the arrow keys down from the first item (separators and the
        // greyed item are passed over), then Enter.
        QFile::remove(log);
        ProgramRunner::xdotool({"key", "--clearmodifiers", "alt+h"});
        QTest::qWait(300);
        ProgramRunner::xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
        QTRY_COMPARE_WITH_TIMEOUT(readLines(log),
                                  QStringList({"1", "http://" BRISKO_WEB_HOST_FOR_TESTS "/support.html"}), 10000);
        program.process().terminate();
        QVERIFY(program.process().waitForFinished(20000));
    }

    void showsTheLanguageFilesTexts()
    {
        ProgramRunner program;
        writeFile(program.folder() + "/Languages/English.ini", "[TMainFormVar]\r\n"
                                                               "MainFormVar.Caption=Brisko Nettoyage\r\n"
                                                               "BitBtn1.Caption=  &Quitter\r\n");
        program.start();
        const QString window = ProgramRunner::waitForWindow(QStringLiteral("Brisko Nettoyage"));
        QVERIFY2(!window.isEmpty(), "the translated caption was not shown");
        // The translated Exit button answers its new access key.
        ProgramRunner::xdotool({"windowfocus", "--sync", window});
        ProgramRunner::xdotool({"key", "--clearmodifiers", "alt+q"});
        QVERIFY(program.process().waitForFinished(20000));
        QCOMPARE(program.process().exitCode(), 0);
    }

    void malformedLanguageFileShowsTheErrorAndStillOpens()
    {
        ProgramRunner program;
        writeFile(program.folder() + "/Languages/English.ini",
                  "[TMainFormVar]\r\nCleanMouseButton.Caption=ends in a backslash \\\r\n");
        program.start();
        // The error box comes first, titled with the program's name, while the window is made.
        const QString box = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
        QVERIFY(!box.isEmpty());
        QVERIFY(ProgramRunner::geometry(box).width() < 548);
        ProgramRunner::xdotool({"windowfocus", "--sync", box});
        ProgramRunner::xdotool({"key", "Return"});
        // Then the main window opens, but nothing of what follows its first showing runs.
        QDeadlineTimer deadline(20000);
        QString window;
        while (window.isEmpty() && !deadline.hasExpired()) {
            const QString found = ProgramRunner::waitForWindow(QStringLiteral("Brisko"), 2000);
            if (!found.isEmpty() && ProgramRunner::geometry(found).width() == 548)
                window = found;
        }
        QVERIFY(!window.isEmpty());
        QTest::qWait(1500);
        QVERIFY(!QFile::exists(program.config() + "/Zentavo/registry.reg"));
        program.process().terminate();
        QVERIFY(program.process().waitForFinished(20000));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
