#include "LoopbackServer.h"
#include "ProgramRunner.h"

#include "platform/Registry.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString profileKey = QStringLiteral("SOFTWARE\\Zentavo\\Brisko");
const QString otherKey = QStringLiteral("Software\\Other\\Tool");
const QString geometryKey = QStringLiteral("Software\\Zentavo\\Brisko\\Update");

qint32 dayNumber(const QDate &date)
{
    return qint32(QDate(1899, 12, 30).daysTo(date));
}

// Enough values that writing the file takes a while, so that a kill can fall inside a write.
QByteArray bulk()
{
    QByteArray text = QByteArrayLiteral("[HKEY_CURRENT_USER\\Software\\Other\\Bulk]\n");
    for (int i = 0; i < 20000; ++i)
        text += "\"v" + QByteArray::number(i) + "\"=\"a value that fills the file " + QByteArray::number(i) + "\"\n";
    return text + "\n";
}

// Settings as another program and a person left them: a comment, another program's key, and
// the next update check far away so that no update window comes up.
QByteArray handWrittenSettings()
{
    const qint32 nextCheck = dayNumber(QDate::currentDate().addDays(300));
    return QByteArrayLiteral("REGEDIT4\n\n; kept by hand, never to be lost\n"
                             "[HKEY_CURRENT_USER\\Software\\Other\\Tool]\n"
                             "\"Name\"=\"hand written\"\n"
                             "\"Count\"=dword:0000002a\n\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\n"
                             "\"updateDate\"=dword:") +
           QByteArray::number(quint32(nextCheck), 16).rightJustified(8, '0') + QByteArrayLiteral("\n\n") + bulk();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A private copy of the program without the web engine, which none of these runs need.
class FaultProgram : public ProgramRunner
{
public:
    FaultProgram() { QFile::remove(folder() + QStringLiteral("/libbrisko-webpane.so")); }

    QString settingsFolder() const { return config() + QStringLiteral("/Zentavo"); }
    QString settingsFile() const { return settingsFolder() + QStringLiteral("/registry.reg"); }

    void writeSettings(const QByteArray &content) const
    {
        QDir().mkpath(settingsFolder());
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    // Stores a value through the program's own store while the program is not running.
    void store(const QString &key, const QString &name, const QVariant &value) const
    {
        qputenv("XDG_CONFIG_HOME", config().toLocal8Bit());
        platform::TRegistry registry;
        QVERIFY(registry.OpenKey(key, true));
        if (value.typeId() == QMetaType::Int)
            registry.WriteInteger(name, value.toInt());
        else
            registry.WriteString(name, value.toString());
    }

    // Brings a window to the front with the keyboard's focus, as a person would before typing.
    static void focus(const QString &window)
    {
        xdotool({"windowactivate", "--sync", window});
        xdotool({"windowfocus", "--sync", window});
        QTest::qWait(200);
    }
    static void keys(const QString &window, const QStringList &keys)
    {
        focus(window);
        xdotool(QStringList{"key", "--clearmodifiers"} + keys);
    }

    // The program runs as root in these tests; without the capabilities that let root pass over
    // permission bits, a read-only folder is read-only to it too.
    void withoutPermissionOverride()
    {
        setLauncher({QStringLiteral("setpriv"), QStringLiteral("--bounding-set=-dac_override,-dac_read_search,-fowner"),
                     QStringLiteral("--inh-caps=-all"), QStringLiteral("--")});
    }

    // The titles of the program's visible windows.
    QStringList visibleWindows()
    {
        QStringList titles;
        const QStringList ids =
            xdotool({"search", "--onlyvisible", "--pid", QString::number(process().processId()), "--name", "."})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            if (geometry(id).width() > 1)
                titles << xdotool({"getwindowname", id}).trimmed();
        }
        titles.sort();
        return titles;
    }

    // Started, the program shows its main window and nothing else (no error box), and keeps
    // running quietly until it is ended.
    void startsQuietly()
    {
        start();
        QVERIFY2(!waitForWindow(QStringLiteral("Brisko")).isEmpty(), "no main window");
        // Give a failed write at the start time to show an error or end the program.
        QTest::qWait(2000);
        QCOMPARE(process().state(), QProcess::Running);
        QCOMPARE(visibleWindows(), QStringList{QStringLiteral("Brisko")});
        process().terminate();
        QVERIFY(process().waitForFinished(20000));
    }

    // Checks, as another reader would, that every value the test put there is still there.
    void verifyHandWrittenValuesKept() const
    {
        qputenv("XDG_CONFIG_HOME", config().toLocal8Bit());
        const QByteArray text = readAll(settingsFile());
        QVERIFY2(text.contains("; kept by hand, never to be lost\n"), text.left(400).constData());
        QVERIFY2(text.contains("\"Name\"=\"hand written\"\n"), text.left(400).constData());
        platform::TRegistry registry;
        QVERIFY2(registry.OpenKeyReadOnly(otherKey), text.left(400).constData());
        QCOMPARE(registry.readString(QStringLiteral("Name")), std::optional<QString>(QStringLiteral("hand written")));
        QCOMPARE(registry.readInteger(QStringLiteral("Count")), std::optional<qint32>(42));
        QVERIFY2(registry.OpenKeyReadOnly(profileKey), text.left(400).constData());
        QVERIFY(registry.readInteger(QStringLiteral("updateDate")).has_value());
        QVERIFY(registry.OpenKeyReadOnly(QStringLiteral("Software\\Other\\Bulk")));
        QCOMPARE(registry.readString(QStringLiteral("v19999")),
                 std::optional<QString>(QStringLiteral("a value that fills the file 19999")));
    }
};

// Makes a folder and what it holds read-only for as long as it lives, then writable again so
// that the temporary folder can go.
class ReadOnly
{
public:
    explicit ReadOnly(const QString &path) : m_path(path) { apply(0555, 0444); }
    ~ReadOnly() { apply(0755, 0644); }

private:
    void apply(mode_t folderMode, mode_t fileMode)
    {
        const QFileInfo info(m_path);
        if (info.isDir()) {
            for (const QFileInfo &entry : QDir(m_path).entryInfoList(QDir::Files))
                ::chmod(entry.absoluteFilePath().toLocal8Bit().constData(),
                        entry.isExecutable() ? folderMode : fileMode);
        }
        ::chmod(m_path.toLocal8Bit().constData(), info.isDir() ? folderMode : fileMode);
    }
    QString m_path;
};

// The ids of running processes started from `program` (zombies count as gone).
QList<qint64> processesOf(const QString &program)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != program)
            continue;
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close > 0 && stat.mid(close + 2, 1) != "Z")
            found << pid;
    }
    return found;
}

// An X server of the test's own, which it can take away.
class OwnServer
{
public:
    OwnServer()
    {
        // The server picks a free display and reports its number once it accepts clients.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
        m_server.waitForStarted();
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_server.state() == QProcess::Running && !m_server.canReadLine())
            m_server.waitForReadyRead(100);
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_display = QStringLiteral(":") + QString::fromLatin1(number);
        m_saved = qgetenv("DISPLAY");
        if (!m_display.isEmpty())
            qputenv("DISPLAY", m_display.toLocal8Bit());
    }
    ~OwnServer()
    {
        qputenv("DISPLAY", m_saved);
        kill();
    }
    QString display() const { return m_display; }
    void kill()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }

private:
    QProcess m_server;
    QString m_display;
    QByteArray m_saved;
};

// Every value in a settings file as "[key]/"name"", in lower case, read as plain text.
QSet<QByteArray> valueNames(const QByteArray &text)
{
    QSet<QByteArray> names;
    QByteArray key;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            key = line.toLower();
        else if (line.startsWith('"') && line.indexOf("\"=") > 0)
            names.insert(key + '/' + line.left(line.indexOf("\"=") + 1).toLower());
    }
    return names;
}

// The names in `before` that `after` lacks.
QStringList lost(const QSet<QByteArray> &before, const QSet<QByteArray> &after)
{
    QStringList missing;
    for (const QByteArray &name : before) {
        if (!after.contains(name))
            missing << QString::fromLatin1(name);
    }
    return missing;
}

// A file system of a few MiB over a folder, in a mount namespace that this test process and the
// programs it starts share with nobody, so that a disk can run full without touching the
// machine's. failure() says why it could not be made (the right to mount is root's).
class SmallFileSystem
{
public:
    SmallFileSystem(const QString &folder, qint64 bytes) : m_folder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        static const QString namespaceFailure = privateMountNamespace();
        m_failure = namespaceFailure;
        if (!m_failure.isEmpty())
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("brisko-test", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            m_failure = QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        else
            m_mounted = true;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    QString failure() const { return m_failure; }

    // Fills the file system up to the last `left` bytes with a file of its own.
    bool fillUntilFree(qint64 left)
    {
        const QByteArray filler = m_folder + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray chunk(64 * 1024, 'x');
        qint64 written = 0;
        for (;;) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
            if (n <= 0)
                break;
            written += n;
        }
        const bool full = errno == ENOSPC && available() == 0;
        const bool ok = full && ::ftruncate(fd, written - left) == 0;
        ::close(fd);
        return ok && available() >= left / 2 && available() <= left;
    }

    qint64 available() const
    {
        struct statvfs info;
        return ::statvfs(m_folder.constData(), &info) == 0 ? qint64(info.f_bavail) * qint64(info.f_frsize) : -1;
    }

private:
    // Mounts made after this stay in this process and its children.
    static QString privateMountNamespace()
    {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("unshare(CLONE_NEWNS): ") + QString::fromLocal8Bit(std::strerror(errno));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("private mounts: ") + QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }

    QByteArray m_folder;
    QString m_failure;
    bool m_mounted = false;
};

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    // Every start writes the settings; the program killed at any moment of it leaves the file
    // whole, with every earlier value in it.
    void killedWhileWritingSettingsLosesNothing()
    {
        FaultProgram program;
        program.writeSettings(handWrittenSettings());
        auto *random = QRandomGenerator::global();
        for (int round = 0; round < 12; ++round) {
            program.start();
            int delay = -1;
            if (round % 3 == 0) {
                // The moment the folder or the file changes: a write has begun.
                waitForAChange(program.settingsFolder(), program.settingsFile());
            } else {
                // The settings are written once the main window is on screen; aim around then.
                if (round % 3 == 1)
                    waitForMainWindowQuickly();
                delay = int(random->bounded(round % 3 == 1 ? 300 : 1500));
                QTest::qWait(delay);
            }
            ::kill(pid_t(program.process().processId()), SIGKILL);
            QVERIFY(program.process().waitForFinished(10000));
            const QString context = delay < 0 ? QStringLiteral("round %1, killed as a write began").arg(round)
                                              : QStringLiteral("round %1, killed %2 ms in").arg(round).arg(delay);
            program.verifyHandWrittenValuesKept();
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(context));
        }
        // A last, whole start writes the program's values next to the hand-written ones.
        program.start();
        QVERIFY(!ProgramRunner::waitForWindow(QStringLiteral("Brisko")).isEmpty());
        qputenv("XDG_CONFIG_HOME", program.config().toLocal8Bit());
        QTRY_VERIFY_WITH_TIMEOUT(readAll(program.settingsFile()).contains("\"rootDir\"="), 10000);
        program.process().terminate();
        QVERIFY(program.process().waitForFinished(20000));
        program.verifyHandWrittenValuesKept();
    }

    // The update window comes up at the start. The program killed at any moment while it asks
    // the web for the version list or stores "Don't ask me again until" and the window's size
    // leaves the settings file whole, with every value it held before.
    void killedDuringTheUpdateCheckLosesNothing()
    {
        LoopbackServer proxy;
        QVERIFY(proxy.listen("127.0.0.1", 0));
        proxy.setHandler([](Exchange &exchange) {
            QThread::msleep(QRandomGenerator::global()->bounded(600));
            exchange.send("HTTP/1.0 200 OK\r\n\r\nBrisko,41557.0160524421,,2.9\r\n");
        });
        FaultProgram program;
        program.writeSettings(handWrittenSettings());
        program.store(profileKey, QStringLiteral("proxy"), QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
        enum Action { Cancel, DontAsk, CheckNow };
        struct Round
        {
            Action action;
            bool atAWrite; // killed the moment a write begins, else after a random delay
        };
        const std::array<Round, 5> kinds{
            {{Cancel, true}, {Cancel, false}, {DontAsk, true}, {DontAsk, false}, {CheckNow, false}}};
        auto *random = QRandomGenerator::global();
        for (int round = 0; round < 10; ++round) {
            const Round kind = kinds[size_t(round) % kinds.size()];
            program.store(profileKey, QStringLiteral("updateDate"), dayNumber(QDate::currentDate()));
            const QByteArray before = readAll(program.settingsFile());
            program.start();
            QVERIFY(!ProgramRunner::waitForWindow(QStringLiteral("Brisko")).isEmpty());
            const QString window = ProgramRunner::waitForWindow(QStringLiteral("Brisko update"), 15000);
            QVERIFY2(!window.isEmpty(), "the update window did not come up");
            // "Don't ask me again until" is one step down from "Check web for updates now".
            if (kind.action == DontAsk)
                FaultProgram::keys(window, {QStringLiteral("Down")});
            FaultProgram::focus(window);
            const auto unchanged = folderState(program.settingsFolder(), program.settingsFile());
            ProgramRunner::xdotool({"key", "--clearmodifiers", kind.action == Cancel ? "Escape" : "Return"});
            int delay = -1;
            if (kind.atAWrite) {
                waitForAChange(program.settingsFolder(), program.settingsFile(), unchanged);
            } else {
                delay = int(random->bounded(kind.action == CheckNow ? 1500 : 500));
                QTest::qWait(delay);
            }
            ::kill(pid_t(program.process().processId()), SIGKILL);
            QVERIFY(program.process().waitForFinished(10000));
            const QString context = QStringLiteral("round %1, killed %2")
                                        .arg(round)
                                        .arg(delay < 0 ? QStringLiteral("as a write began")
                                                       : QStringLiteral("%1 ms after the key").arg(delay));
            program.verifyHandWrittenValuesKept();
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(context));
            const QStringList missing = lost(valueNames(before), valueNames(readAll(program.settingsFile())));
            QVERIFY2(missing.isEmpty(),
                     qPrintable(context + QStringLiteral(": lost ") + missing.join(QLatin1Char(' '))));
        }
        QVERIFY2(proxy.requestCount() > 0, "the version list was never asked for");

        // A last, whole run stores the next date and the window's size beside every earlier value.
        const QDate until = QDate::currentDate().addDays(7);
        program.store(profileKey, QStringLiteral("updateDate"), dayNumber(QDate::currentDate()));
        const QByteArray before = readAll(program.settingsFile());
        program.start();
        QVERIFY(!ProgramRunner::waitForWindow(QStringLiteral("Brisko")).isEmpty());
        const QString window = ProgramRunner::waitForWindow(QStringLiteral("Brisko update"), 15000);
        QVERIFY(!window.isEmpty());
        FaultProgram::keys(window, {QStringLiteral("Down")});
        FaultProgram::keys(window, {QStringLiteral("Return")});
        const auto stored = [&](const QString &key, const QString &name) {
            platform::TRegistry registry;
            return registry.OpenKeyReadOnly(key) ? registry.readInteger(name) : std::nullopt;
        };
        QTRY_COMPARE_WITH_TIMEOUT(stored(profileKey, QStringLiteral("updateDate")),
                                  std::optional<qint32>(dayNumber(until)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(stored(geometryKey, QStringLiteral("Top")).has_value(), 10000);
        program.process().terminate();
        QVERIFY(program.process().waitForFinished(20000));
        program.verifyHandWrittenValuesKept();
        QCOMPARE(lost(valueNames(before), valueNames(readAll(program.settingsFile()))), QStringList());
    }

    // The language file's folder cannot be made in a read-only program folder.
    void readOnlyProgramFolder()
    {
        FaultProgram program;
        program.withoutPermissionOverride();
        program.writeSettings(handWrittenSettings());
        QVERIFY(!QFileInfo::exists(program.folder() + QStringLiteral("/Languages")));
        ReadOnly guard(program.folder());
        program.startsQuietly();
        QVERIFY2(!QFileInfo::exists(program.folder() + QStringLiteral("/Languages")),
                 "the program ran with root's permission override; the test proves nothing");
        program.verifyHandWrittenValuesKept();
    }

    void settingsCannotBeWritten_data()
    {
        QTest::addColumn<bool>("folderReadOnly");
        QTest::addColumn<bool>("fileUnreadable");
        QTest::newRow("read-only settings folder") << true << false;
        QTest::newRow("unreadable settings file") << false << true;
    }

    // The program starts as usual and the settings file stays as it was.
    void settingsCannotBeWritten()
    {
        QFETCH(bool, folderReadOnly);
        QFETCH(bool, fileUnreadable);
        FaultProgram program;
        program.withoutPermissionOverride();
        const QByteArray before = handWrittenSettings();
        program.writeSettings(before);
        if (fileUnreadable)
            QCOMPARE(::chmod(program.settingsFile().toLocal8Bit().constData(), 0), 0);
        std::optional<ReadOnly> guard;
        if (folderReadOnly)
            guard.emplace(program.settingsFolder());
        program.startsQuietly();
        guard.reset();
        ::chmod(program.settingsFile().toLocal8Bit().constData(), 0644);
        QCOMPARE(readAll(program.settingsFile()), before);
        // No half-written replacement left beside it.
        QCOMPARE(QDir(program.settingsFolder()).entryList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // The disk runs full as the program stores its settings at the start: the program says so
    // and keeps running, and the settings file keeps all it held, with nothing left beside it.
    void diskFullWhenTheSettingsAreWritten()
    {
        FaultProgram program;
        const QByteArray before = handWrittenSettings();
        SmallFileSystem disk(program.settingsFolder(), 4 * 1024 * 1024);
        if (!disk.failure().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no small file system of the test's own here: ") + disk.failure()));
        program.writeSettings(before);
        // Less room than a copy of the file needs.
        QVERIFY(disk.fillUntilFree(64 * 1024));
        program.start();
        const QString main = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
        QVERIFY(!main.isEmpty());
        // The failed write is reported in a box over the main window.
        const bool reported = QTest::qWaitFor([&] { return program.visibleWindows().size() == 2; }, 15000);
        QTest::qWait(1000);
        const bool running = program.process().state() == QProcess::Running;
        program.process().terminate();
        QVERIFY(program.process().waitForFinished(20000));
        QCOMPARE(readAll(program.settingsFile()), before);
        QCOMPARE(QDir(program.settingsFolder()).entryList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
        program.verifyHandWrittenValuesKept();
        QVERIFY2(reported, "the failed write was not reported");
        QVERIFY2(running, "the program ended");
    }

    // The X server goes away while the keyboard is locked: the program and its watchdog end,
    // and nothing of them is left running.
    void serverGoneWhileTheKeyboardIsLocked()
    {
        FaultProgram program;
        program.writeSettings(handWrittenSettings());
        const QString watchdog = program.folder() + QStringLiteral("/hookkeys-watchdog");
        {
            OwnServer server;
            QVERIFY(!server.display().isEmpty());
            QProcessEnvironment env;
            env.insert(QStringLiteral("DISPLAY"), server.display());
            program.start({}, env);
            const QString main = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
            QVERIFY(!main.isEmpty());
            const QRect frame = ProgramRunner::geometry(main);
            // Clean the Keyboard, the second of the buttons below the menu bar.
            ProgramRunner::click(frame.topLeft() + QPoint(107, frame.height() - 242 + 48 + 24));
            QVERIFY(!ProgramRunner::waitForWindow(QStringLiteral("Brisko: Clean Keyboard"), 15000).isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(!processesOf(watchdog).isEmpty(), 10000);
            server.kill();
            QVERIFY2(program.process().waitForFinished(20000), "the program outlived its X server");
            QTRY_VERIFY2_WITH_TIMEOUT(processesOf(watchdog).isEmpty(), "the watchdog outlived the X server", 20000);
        }
        // Nothing of the program is left running, in no process of its own.
        QVERIFY(processesOf(program.folder() + QStringLiteral("/brisko")).isEmpty());
        program.verifyHandWrittenValuesKept();
    }

private:
    // What tells that a folder's entries or a file changed.
    static std::array<qint64, 6> folderState(const QString &folder, const QString &file)
    {
        struct stat d
        {
        }, f{};
        ::stat(folder.toLocal8Bit().constData(), &d);
        ::stat(file.toLocal8Bit().constData(), &f);
        return {d.st_mtim.tv_sec, d.st_mtim.tv_nsec, qint64(f.st_ino), f.st_size, f.st_mtim.tv_sec, f.st_mtim.tv_nsec};
    }

    // Returns as soon as the folder's entries or the file differ from `before`, or after 20 s.
    static void waitForAChange(const QString &folder, const QString &file, const std::array<qint64, 6> &before)
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && folderState(folder, file) == before) {
        }
    }
    static void waitForAChange(const QString &folder, const QString &file)
    {
        waitForAChange(folder, file, folderState(folder, file));
    }

    static void waitForMainWindowQuickly()
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() &&
               ProgramRunner::xdotool({"search", "--onlyvisible", "--name", "^Brisko$"}).trimmed().isEmpty())
            QTest::qWait(20);
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "test_faults.moc"
