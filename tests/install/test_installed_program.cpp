// The program as a package lays it out: installed into a staging folder, started through the
// link on PATH, and used as a person would. Every step leaves a screenshot in the build tree.

#include "LoopbackServer.h"
#include "ProgramRunner.h"

#include "platform/Registry.h"

#include <QDirIterator>
#include <QtTest>

namespace {

// Folder the package installs the program into, as a path under the root that begins with "/", so
// staged(installDir) points inside the staging folder.
const QString installDir = QStringLiteral(INSTALL_DIR);
const QString appstreamId = QStringLiteral(APPSTREAM_ID);

// Buttons of the main window, top to bottom.
enum Command { CleanMouse, CleanKeyboard, TestKeyboard, CleanScreen };

// exitCode stays -1 unless the process ended normally, so a crash, a failed start or a timeout can
// never pass as exit code 0.
struct Result
{
    int exitCode = -1;
    QString output;
};

// Merged channels let output carry stderr as well, for failure messages. An empty environment
// leaves the child with this process's environment. After 120 seconds the child is killed and
// waited for, and whatever it printed is still read.
Result run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

// The title is escaped and anchored at both ends, so only windows with exactly this name count,
// not ones that merely contain it.
bool visible(const QString &title)
{
    return !ProgramRunner::xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
                .trimmed()
                .isEmpty();
}

// Polls every 100 ms. Returns false if the window is still visible after 10 seconds, so callers
// can fail instead of hanging.
bool waitUntilGone(const QString &title)
{
    QDeadlineTimer deadline(10000);
    while (visible(title)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

// The running processes started from this file.
QList<qint64> processesOf(const QString &file)
{
    // Walks the numeric entries of /proc and compares each process's exe link with file. Because
    // the link holds a resolved path, file must be canonical, as the caller in cleanTheKeyboard
    // passes it; entries that cannot be read give an empty target and never match.
    QList<qint64> found;
    for (const QFileInfo &entry : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.fileName().toLongLong(&number);
        if (number && QFileInfo(entry.filePath() + QStringLiteral("/exe")).symLinkTarget() == file)
            found << pid;
    }
    return found;
}

// With --sync, xdotool waits for the focus to arrive before returning. The short pause and
// --clearmodifiers keep modifiers from an earlier step out of the keys sent.
void keys(const QString &window, const QStringList &keys)
{
    ProgramRunner::xdotool({"windowfocus", "--sync", window});
    QTest::qWait(200);
    ProgramRunner::xdotool(QStringList{"key", "--clearmodifiers"} + keys);
}

} // namespace

// Private slots run in declaration order. startsThroughTheLinkAndNamesItsFolder creates m_program
// and m_main, and each later window test first checks m_program, so those tests fail at once
// instead of driving a missing program.
class TestInstalledProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_stage;
    QString m_folder; // the program folder inside the staging folder
    std::unique_ptr<ProgramRunner> m_program;
    LoopbackServer m_proxy;
    QProcess m_site; // the maker's site as the web pane sees it
    // xdotool id of the main window, used as the origin for button clicks and as the target of
    // menu keys.
    QString m_main;

    // path must begin with "/", because it is appended directly to the staging folder.
    QString staged(const QString &path) const { return m_stage.path() + path; }

    QString shot(const QString &name) const { return QStringLiteral(SCREENSHOT_DIR "/") + name; }

    // The x offset is fixed and y is counted up from the bottom of the frame, growing by 48 per
    // enum step. For example, CleanMouse (0) gives height - 218 and CleanScreen (3) gives height -
    // 74.
    QPoint buttonCentre(Command command) const
    {
        // The buttons fill the left of the client area, which lies below the menu bar.
        const QRect frame = ProgramRunner::geometry(m_main);
        return frame.topLeft() + QPoint(107, frame.height() - 242 + 48 * command + 24);
    }

    // Returns an empty id if no window with that title shows up within 20 seconds; callers check
    // for that.
    QString runCommand(Command command, const QString &title)
    {
        ProgramRunner::click(buttonCentre(command));
        return ProgramRunner::waitForWindow(title, 20000);
    }

private slots:
    // DESTDIR makes cmake --install write every file under the staging folder while the files
    // still record /usr as their prefix. The later tests look at that tree through staged().
    void initTestCase()
    {
        QVERIFY(m_stage.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), m_stage.path());
        const Result installed =
            run(QStringLiteral(CMAKE_COMMAND_PATH), {"--install", BRISKO_BUILD_DIR, "--prefix", "/usr"}, env);
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.output));
        // m_folder is set only after a successful install. The link and start tests rely on it.
        m_folder = staged(installDir);
    }

    // One row per expected file: first the program folder's contents, then the desktop integration
    // files, and one PNG icon per listed size.
    void layout_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *name : {"brisko", "libhookkeys.so", "hookkeys-watchdog", "libbrisko-webpane.so", "ReadMe.txt",
                                 "Order.txt", "Products.txt", "whatsnew.txt", "license.rtf", "Languages"})
            QTest::newRow(name) << installDir + QLatin1Char('/') + QLatin1String(name);
        QTest::newRow("desktop entry") << "/usr/share/applications/" + appstreamId + ".desktop";
        QTest::newRow("metainfo") << "/usr/share/metainfo/" + appstreamId + ".metainfo.xml";
        QTest::newRow("copyright") << QStringLiteral("/usr/share/doc/brisko/copyright");
        QTest::newRow("manual page") << QStringLiteral("/usr/share/man/man1/brisko.1.gz");
        QTest::newRow("scalable icon") << QStringLiteral("/usr/share/icons/hicolor/scalable/apps/brisko.svg");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::newRow(qPrintable(QStringLiteral("icon %1").arg(size)))
                << QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/brisko.png").arg(size);
    }

    // For PNG icons, the image width must match the size named in the path. For example,
    // ".../hicolor/48x48/apps/brisko.png" gives section -3 "48x48", then "48", so width 48.
    void layout()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo::exists(staged(path)), qPrintable(path));
        if (path.endsWith(QLatin1String(".png")))
            QCOMPARE(QImage(staged(path)).size().width(),
                     path.section(QLatin1Char('/'), -3, -3).section('x', 0, 0).toInt());
    }

    // Nothing lands outside the program folder and the desktop's own places.
    void nothingElseIsInstalled()
    {
        // Each entry is a prefix. Folders end in "/" so that only their contents match, and the
        // link on PATH is allowed by its own name.
        const QStringList allowed{installDir + "/",        "/usr/bin/brisko",      "/usr/share/applications/",
                                  "/usr/share/icons/",     "/usr/share/metainfo/", "/usr/share/man/man1/",
                                  "/usr/share/doc/brisko/"};
        // Files, System and Hidden together cover regular files, links (broken ones included) and
        // dot files, so nothing escapes the check.
        for (QDirIterator it(m_stage.path(), QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();) {
            // Strips the staging folder from the path, so it reads as an absolute path on the
            // target system and can be matched against allowed.
            const QString path = it.next().mid(m_stage.path().size());
            const bool inside = std::any_of(allowed.begin(), allowed.end(),
                                            [&](const QString &place) { return path.startsWith(place); });
            QVERIFY2(inside, qPrintable(path + QStringLiteral(" is installed")));
        }
    }

    // Checks that the link exists, that it resolves to the same real file as the program in the
    // install folder, and that this program is executable.
    void linkOnPathLeadsToTheProgram()
    {
        const QFileInfo link(staged("/usr/bin/brisko"));
        QVERIFY(link.isSymLink());
        // Relative, so the same link works in the staging folder and on the system.
        QCOMPARE(link.canonicalFilePath(), QFileInfo(m_folder + "/brisko").canonicalFilePath());
        QVERIFY(QFileInfo(m_folder + "/brisko").isExecutable());
    }

    // Each row names a checking tool, its options, and the installed file it reads; the file path
    // is appended last in the test.
    void desktopFilesPassTheirValidators_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList()
                                       << "/usr/share/applications/" + appstreamId + ".desktop";
        // The screenshots live on the maker's site, which the tests never reach.
        // groff reports what it cannot set as warnings.
        QTest::newRow("manual page") << "man" << QStringList{"--warnings", "-l"}
                                     << QStringLiteral("/usr/share/man/man1/brisko.1.gz");
        QTest::newRow("metainfo") << "appstreamcli" << QStringList{"validate", "--no-net", "--pedantic"}
                                  << "/usr/share/metainfo/" + appstreamId + ".metainfo.xml";
    }

    // Requires every validator to exist, so a missing tool fails with a clear message instead of a
    // confusing exit code.
    void desktopFilesPassTheirValidators()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QVERIFY2(!QStandardPaths::findExecutable(validator).isEmpty(), qPrintable(validator + " is not installed"));
        // arguments is a local copy fetched from the row, so appending the staged file leaves the
        // test data unchanged.
        const Result result = run(validator, arguments << staged(file));
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        // desktop-file-validate and groff report with a zero exit code; nothing is wanted.
        QVERIFY2(!result.output.contains(QLatin1String("error:")) && !result.output.contains(QLatin1String("warning:")),
                 qPrintable(result.output));
    }

    // Port 0 lets the system pick a free port; the chosen port is written into the settings store.
    void startsThroughTheLinkAndNamesItsFolder()
    {
        QVERIFY(m_proxy.listen("127.0.0.1", 0));
        m_program = std::make_unique<ProgramRunner>(staged("/usr/bin/brisko"));
        // The update check goes through the proxy the settings store names.
        qputenv("XDG_CONFIG_HOME", m_program->config().toLocal8Bit());
        {
            // XDG_CONFIG_HOME is set first, so this registry object writes the proxy into the same
            // configuration folder the program is given.
            platform::TRegistry registry;
            QVERIFY(registry.OpenKey(QStringLiteral("SOFTWARE\\Zentavo\\Brisko"), true));
            registry.WriteString(QStringLiteral("proxy"), QStringLiteral("127.0.0.1:%1").arg(m_proxy.port()));
        }
        // The web pane shows the stand-in page of the screenshots instead of an error.
        m_site.start(QStringLiteral("python3"), {QStringLiteral(BRISKO_SOURCE_DIR "/tools/demo-site.py")});
        // The demo site prints its port as its first line. A line that cannot be parsed gives 0,
        // which the next check rejects.
        QVERIFY(m_site.waitForReadyRead(10000));
        const int sitePort = m_site.readLine().trimmed().toInt();
        QVERIFY(sitePort > 0);
        QProcessEnvironment env;
        // The web pane's Chromium is pointed at the demo site as its HTTP proxy, so its page loads
        // come from there.
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QStringLiteral("--proxy-server=http://127.0.0.1:%1 --disable-background-networking").arg(sitePort));
        // The environment holds only this one variable.
        m_program->start({}, env);
        m_main = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
        QVERIFY2(!m_main.isEmpty(), "the main window did not appear");

        // "rootDir" names the installed folder, found through the link.
        std::optional<QString> rootDir;
        QDeadlineTimer deadline(10000);
        // The program writes rootDir some time after its window appears, so the key is read again
        // every 200 ms for up to 10 seconds.
        do {
            QTest::qWait(200);
            platform::TRegistry registry;
            if (registry.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Zentavo\\Brisko")))
                rootDir = registry.readString(QStringLiteral("rootDir"));
        } while (!rootDir && !deadline.hasExpired());
        // Expected value: the real install folder with a trailing slash. This shows the program
        // resolved the link on PATH to its real location.
        QCOMPARE(rootDir.value_or(QString()), QFileInfo(m_folder).canonicalFilePath() + QLatin1Char('/'));
        QTest::qWait(1000);
        QVERIFY(ProgramRunner::saveScreenshot(m_main, shot("main-window.png")));
    }

    void cleanTheMouse()
    {
        QVERIFY(m_program);
        const QString window = runCommand(CleanMouse, QStringLiteral("Brisko: Mouse"));
        QVERIFY2(!window.isEmpty(), "the mouse window did not appear");
        QVERIFY(ProgramRunner::saveScreenshot(QString(), shot("clean-mouse.png")));
        keys(window, {"q"});
        QVERIFY(waitUntilGone(QStringLiteral("Brisko: Mouse")));
    }

    void cleanTheKeyboard()
    {
        QVERIFY(m_program);
        const QString title = QStringLiteral("Brisko: Clean Keyboard");
        const QString window = runCommand(CleanKeyboard, title);
        QVERIFY2(!window.isEmpty(), "the keyboard window did not appear");
        // The library found its watchdog beside itself in the installed folder.
        const QString watchdog = QFileInfo(m_folder + "/hookkeys-watchdog").canonicalFilePath();
        // Polls until at least one process started from the installed watchdog file is running, up
        // to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!processesOf(watchdog).isEmpty(), 10000);
        QVERIFY(ProgramRunner::saveScreenshot(QString(), shot("clean-keyboard.png")));
        // Keys go nowhere; a click ends the lock.
        ProgramRunner::xdotool({"key", "Escape"});
        QTest::qWait(500);
        // The lock window must still be there after Escape; only the click below may close it.
        QVERIFY(visible(title));
        const QRect screen = ProgramRunner::geometry(window);
        ProgramRunner::click(screen.center());
        QVERIFY(waitUntilGone(title));
    }

    void cleanTheScreen()
    {
        QVERIFY(m_program);
        const QString window = runCommand(CleanScreen, QStringLiteral("black"));
        QVERIFY2(!window.isEmpty(), "the black window did not appear");
        QVERIFY(ProgramRunner::saveScreenshot(QString(), shot("clean-screen.png")));
        keys(window, {"x"});
        QVERIFY(waitUntilGone(QStringLiteral("black")));
    }

    void testTheKeyboard()
    {
        QVERIFY(m_program);
        const QString title = QStringLiteral("Brisko: Test Keyboard");
        const QString window = runCommand(TestKeyboard, title);
        QVERIFY2(!window.isEmpty(), "the test window did not appear");
        ProgramRunner::xdotool({"windowfocus", "--sync", window});
        ProgramRunner::xdotool({"type", "--delay", "30", "hello 42"});
        QTest::qWait(500);
        QVERIFY(ProgramRunner::saveScreenshot(QString(), shot("test-keyboard.png")));
        // A click on the background, beside the panel, closes it.
        const QRect screen = ProgramRunner::geometry(window);
        // The click lands at a quarter of the window's width and half its height, to the left of
        // the centre.
        ProgramRunner::click(screen.topLeft() + QPoint(screen.width() / 4, screen.height() / 2));
        QVERIFY(waitUntilGone(title));
    }

    void checkForUpdatesThroughTheProxy()
    {
        QVERIFY(m_program);
        // Every request the program sends through the proxy gets this one fixed HTTP/1.0 reply.
        m_proxy.setHandler(
            [](Exchange &exchange) { exchange.send("HTTP/1.0 200 OK\r\n\r\nBrisko,41557.0160524421,,2.9\r\n"); });
        // Help, "Check web for Brisko updates": down the menu from its first item.
        keys(m_main, {"alt+h"});
        QTest::qWait(300);
        // Six steps down from the menu's first item reach the update entry; Return opens it.
        ProgramRunner::xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
        const QString window = ProgramRunner::waitForWindow(QStringLiteral("Brisko update"), 20000);
        QVERIFY2(!window.isEmpty(), "the update window did not appear");
        QVERIFY(ProgramRunner::saveScreenshot(window, shot("update-window.png")));

        // OK checks now.
        keys(window, {"Return"});
        // Waits up to 20 seconds until the proxy has seen exactly one request.
        QTRY_COMPARE_WITH_TIMEOUT(m_proxy.requestCount(), 1, 20000);
        const QByteArray request = m_proxy.requests().constFirst().requestLine;
        // An absolute URL in the request line is the form a client uses when talking to a proxy.
        // This shows the check went through the configured proxy to the expected host.
        QVERIFY2(request.startsWith("GET http://" + QByteArray(BRISKO_WEB_HOST_FOR_TESTS) + "/versions.txt?"),
                 request.constData());
        // The answer: this is the latest version, in a box over the window.
        // The box carries the program's title and is narrower than the main window.
        QString box;
        QDeadlineTimer deadline(10000);
        while (box.isEmpty() && !deadline.hasExpired()) {
            QTest::qWait(200);
            // Each pass looks at every visible window titled exactly like the main window. Ids
            // whose width falls outside the range are skipped; if several match, the last one is
            // kept.
            for (const QString &id : ProgramRunner::xdotool({"search", "--onlyvisible", "--name", "^Brisko$"})
                                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const int width = ProgramRunner::geometry(id).width();
                if (width > 1 && width < 548)
                    box = id;
            }
        }
        QVERIFY2(!box.isEmpty(), "no answer was shown");
        QTest::qWait(500);
        QVERIFY(ProgramRunner::saveScreenshot(QString(), shot("update-checked.png")));
        // Return dismisses only the answer box; the update window must still be visible
        // afterwards.
        keys(box, {"Return"});
        QTest::qWait(500);
        QVERIFY(visible(QStringLiteral("Brisko update")));
        // The OK button has become Close.
        keys(window, {"alt+c"});
        QVERIFY(waitUntilGone(QStringLiteral("Brisko update")));
    }

    void aboutWindowAndQuit()
    {
        QVERIFY(m_program);
        keys(m_main, {"alt+h"});
        QTest::qWait(300);
        ProgramRunner::xdotool({"key", "a"});
        const QString about = ProgramRunner::waitForWindow(QStringLiteral("About Brisko"), 20000);
        QVERIFY2(!about.isEmpty(), "the about window did not open");
        QTest::qWait(500);
        QVERIFY(ProgramRunner::saveScreenshot(about, shot("about-window.png")));
        keys(about, {"alt+q"});
        // alt+q in the About window ends the whole program. It must exit normally with code 0
        // within 20 seconds.
        QVERIFY(m_program->process().waitForFinished(20000));
        QCOMPARE(m_program->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program->process().exitCode(), 0);
    }

    // The program is shut down first, then the update proxy and the demo site it was using.
    void cleanupTestCase()
    {
        m_program.reset();
        m_proxy.stop();
        m_site.kill();
        m_site.waitForFinished();
    }
};

// No application object with widgets is needed here: every window belongs to the started program
// and is driven through xdotool.
QTEST_GUILESS_MAIN(TestInstalledProgram)
#include "test_installed_program.moc"
