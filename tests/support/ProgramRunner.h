#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built program from a private copy of its folder, with private settings, on the
// test's own X server, and drives it with xdotool as a person would.
class ProgramRunner
{
public:
    ProgramRunner()
    {
        const QDir bin(QStringLiteral(BRISKO_BIN_DIR));
        m_folder = m_root.filePath(QStringLiteral("program"));
        QDir().mkpath(m_folder);
        for (const QFileInfo &entry : bin.entryInfoList(QDir::Files))
            QFile::copy(entry.absoluteFilePath(), m_folder + QLatin1Char('/') + entry.fileName());
        m_program = m_folder + QStringLiteral("/brisko");
        m_config = m_root.filePath(QStringLiteral("config"));
        QDir().mkpath(m_config);
    }

    // Runs an installed program where it lies; `program` may be a link to it.
    explicit ProgramRunner(const QString &program) : m_folder(QFileInfo(program).canonicalPath()), m_program(program)
    {
        m_config = m_root.filePath(QStringLiteral("config"));
        QDir().mkpath(m_config);
    }

    ~ProgramRunner()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString folder() const { return m_folder; }
    QString config() const { return m_config; }
    QProcess &process() { return m_process; }

    void start(const QStringList &arguments = {}, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
#ifdef BRISKO_ASAN_RUNTIME
        // A sanitized program refuses to start unless its runtime comes before any other
        // preloaded library.
        if (env.contains(QStringLiteral("LD_PRELOAD")))
            env.insert(QStringLiteral("LD_PRELOAD"),
                       QStringLiteral(BRISKO_ASAN_RUNTIME ":") + env.value(QStringLiteral("LD_PRELOAD")));
#endif
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (m_launcher.isEmpty())
            m_process.start(m_program, arguments);
        else
            m_process.start(m_launcher.first(), m_launcher.mid(1) + QStringList{m_program} + arguments);
        QVERIFY(m_process.waitForStarted());
    }

    // A command the program is started through (the program and its arguments follow it), such
    // as one that takes away privileges; it execs the program, so the process id stays the same.
    void setLauncher(const QStringList &launcher) { m_launcher = launcher; }

    // The id of the visible window with this exact title, or empty after the timeout. A window
    // counts only once it has kept its id and place for a while: a window manager may still move
    // it just after it is first shown.
    static QString waitForWindow(const QString &title, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        QString candidate;
        QRect last;
        int settled = 0;
        while (!deadline.hasExpired()) {
            QString found;
            const QStringList ids =
                xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).split('\n', Qt::SkipEmptyParts);
            for (const QString &id : ids) {
                if (geometry(id).width() > 1)
                    found = id;
            }
            const QRect now = found.isEmpty() ? QRect() : geometry(found);
            settled = (!found.isEmpty() && found == candidate && now == last) ? settled + 1 : 0;
            candidate = found;
            last = now;
            if (settled >= 5)
                return candidate;
            QTest::qWait(100);
        }
        return {};
    }

    // Waits until the process has loaded the web engine, at most `timeoutMs`. The engine's start
    // is the heaviest work of the program; on a slow (or sanitized) build it can come seconds
    // after the main window first held still, and a test that times the program's answers waits
    // for it first.
    static bool waitForWebEngine(qint64 pid, int timeoutMs = 30000)
    {
        const QString maps = QStringLiteral("/proc/%1/maps").arg(pid);
        return QTest::qWaitFor(
            [&] {
                QFile file(maps);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("libQt6WebEngineCore");
            },
            timeoutMs);
    }

    static QRect geometry(const QString &window)
    {
        const QString out = xdotool({"getwindowgeometry", "--shell", window});
        QRect r;
        const QRegularExpression line(QStringLiteral("^(X|Y|WIDTH|HEIGHT)=(-?\\d+)$"),
                                      QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            const int v = m.captured(2).toInt();
            if (m.captured(1) == "X")
                r.moveLeft(v);
            else if (m.captured(1) == "Y")
                r.moveTop(v);
            else if (m.captured(1) == "WIDTH")
                r.setWidth(v);
            else
                r.setHeight(v);
        }
        return r;
    }

    static QString xdotool(const QStringList &arguments)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), arguments);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    // Moves the pointer to a point in screen coordinates and waits until it is there. xdotool's
    // --sync waits for the pointer to leave where it was, which never happens when it is already
    // at the point (it gives up after 15 s), so that case is left alone.
    static void moveTo(QPoint at)
    {
        const QString where = xdotool({"getmouselocation", "--shell"});
        const QRegularExpression here(QStringLiteral("^X=%1\nY=%2$").arg(at.x()).arg(at.y()),
                                      QRegularExpression::MultilineOption);
        if (!here.match(where).hasMatch())
            xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    }

    // Clicks at a point in screen coordinates.
    static void click(QPoint at, int button = 1)
    {
        moveTo(at);
        xdotool({"click", QString::number(button)});
    }

    // Saves what the screen shows of a window (the whole screen when `window` is empty).
    static bool saveScreenshot(const QString &window, const QString &file)
    {
        QStringList arguments{"-window", "root"};
        if (!window.isEmpty()) {
            const QRect r = geometry(window);
            arguments << "-crop" << QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y())
                      << "+repage";
        }
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile::remove(file);
        QProcess p;
        p.start(QStringLiteral("import"), arguments << file);
        return p.waitForFinished(20000) && p.exitCode() == 0 && QFile::exists(file);
    }

private:
    QTemporaryDir m_root;
    QString m_folder;
    QString m_program;
    QString m_config;
    QStringList m_launcher;
    QProcess m_process;
};
