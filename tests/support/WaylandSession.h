#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QtTest>

#include <functional>
#include <optional>

// What a test beside a private headless sway (tools/sway-exec) uses: clients started as the
// compositor's user, the compositor's own view of its windows and outputs, keys through the
// virtual keyboard (wtype) and clicks through a virtual pointer of the tests' own (wl_pointer).
namespace wayland {

// Whether the test runs beside sway-exec's compositor.
inline bool inSession()
{
    return qEnvironmentVariableIsSet("SWAY_EXEC_AS") && qEnvironmentVariableIsSet("SWAY_EXEC_DIR");
}

// A folder the compositor's clients can read and write; what they need is copied there.
inline QString sharedFolder()
{
    return qEnvironmentVariable("SWAY_EXEC_DIR");
}

// A command line that runs `program` as a client of the compositor, with `environment` (NAME=value).
inline QStringList asClient(const QStringList &program, const QStringList &environment = {})
{
    return QStringList{qEnvironmentVariable("SWAY_EXEC_AS")} + environment + program;
}

inline QString run(const QStringList &command, int *exitCode = nullptr, int timeoutMs = 15000)
{
    QProcess process;
    const QStringList line = asClient(command);
    process.start(line.first(), line.mid(1));
    // A test that is itself a client of the compositor keeps answering it meanwhile: the
    // compositor holds back a window's new state until its client has drawn it.
    QDeadlineTimer deadline(timeoutMs);
    while (!process.waitForFinished(10) && process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            process.kill();
            process.waitForFinished();
            break;
        }
        QCoreApplication::processEvents();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qDebug("%s: %s", qPrintable(command.first()), errors.constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Copies files into a new folder under the shared one, which the clients can read, and returns it.
inline QString copyIn(const QStringList &files, const QString &folderName)
{
    QDir shared(sharedFolder());
    const QString folder = shared.filePath(folderName);
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
    for (const QString &file : files) {
        const QString target = folder + QLatin1Char('/') + QFileInfo(file).fileName();
        QFile::remove(target);
        QFile::copy(file, target);
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ReadOther | QFileDevice::ReadGroup |
                                          ((QFile::permissions(file) & QFileDevice::ExeOwner)
                                               ? QFileDevice::ExeOther | QFileDevice::ExeGroup
                                               : QFileDevice::Permissions()));
    }
    return folder;
}

// A new folder under the shared one that the clients may write in.
inline QString writableFolder(const QString &folderName)
{
    const QString folder = QDir(sharedFolder()).filePath(folderName);
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    return folder;
}

// A command to the compositor (swaymsg), true when it says it succeeded.
inline bool command(const QString &text)
{
    const QJsonArray replies = QJsonDocument::fromJson(run({"swaymsg", "-r", text}).toUtf8()).array();
    if (replies.isEmpty())
        return false;
    for (const QJsonValue &reply : replies) {
        if (!reply.toObject().value(QLatin1String("success")).toBool())
            return false;
    }
    return true;
}

inline QRect rectOf(const QJsonObject &node)
{
    const QJsonObject r = node.value(QLatin1String("rect")).toObject();
    return QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                 r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
}

struct Output
{
    QString name;
    QRect rect;
};

// The active outputs, in the compositor's order.
inline QList<Output> outputs()
{
    QList<Output> found;
    for (const QJsonValue &value :
         QJsonDocument::fromJson(run({"swaymsg", "-r", "-t", "get_outputs"}).toUtf8()).array()) {
        const QJsonObject output = value.toObject();
        if (output.value(QLatin1String("active")).toBool())
            found.append({output.value(QLatin1String("name")).toString(), rectOf(output)});
    }
    return found;
}

// A window as the compositor sees it.
struct Window
{
    QString name;
    QString appId;
    QRect rect;
    int fullscreenMode = 0;
    bool focused = false;
    bool floating = false;
    QString output;
    // "xdg_shell" for a native client, "xwayland" for an X one.
    QString shell;
    // Where the client's own surface lies, inside any frame the compositor draws.
    QRect content;
};

namespace detail {

inline void collect(const QJsonObject &node, const QString &output, bool floating, QList<Window> &found)
{
    const QString type = node.value(QLatin1String("type")).toString();
    const QString here = type == QLatin1String("output") ? node.value(QLatin1String("name")).toString() : output;
    if ((type == QLatin1String("con") || type == QLatin1String("floating_con")) &&
        node.contains(QLatin1String("app_id"))) {
        const QJsonObject inner = node.value(QLatin1String("window_rect")).toObject();
        const QRect windowRect(inner.value(QLatin1String("x")).toInt(), inner.value(QLatin1String("y")).toInt(),
                               inner.value(QLatin1String("width")).toInt(),
                               inner.value(QLatin1String("height")).toInt());
        found.append({node.value(QLatin1String("name")).toString(), node.value(QLatin1String("app_id")).toString(),
                      rectOf(node), node.value(QLatin1String("fullscreen_mode")).toInt(),
                      node.value(QLatin1String("focused")).toBool(), floating, here,
                      node.value(QLatin1String("shell")).toString(), windowRect.translated(rectOf(node).topLeft())});
    }
    for (const QJsonValue &child : node.value(QLatin1String("nodes")).toArray())
        collect(child.toObject(), here, floating, found);
    for (const QJsonValue &child : node.value(QLatin1String("floating_nodes")).toArray())
        collect(child.toObject(), here, true, found);
}

} // namespace detail

// Every mapped window of every client, from the compositor's tree (swaymsg -t get_tree).
inline QList<Window> windows()
{
    QList<Window> found;
    detail::collect(QJsonDocument::fromJson(run({"swaymsg", "-r", "-t", "get_tree"}).toUtf8()).object(), QString(),
                    false, found);
    return found;
}

// The windows with this title (or, when `byAppId`, this application id).
inline QList<Window> windowsNamed(const QString &name, bool byAppId = false)
{
    QList<Window> named;
    for (const Window &window : windows()) {
        if ((byAppId ? window.appId : window.name) == name)
            named.append(window);
    }
    return named;
}

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

// Whether every output is covered by a full-screen window of this title, one on each output.
inline bool coversEveryOutput(const QString &title, QString *seen = nullptr)
{
    const QList<Window> named = windowsNamed(title);
    const QList<Output> all = outputs();
    if (seen) {
        seen->clear();
        for (const Window &w : named)
            *seen += QStringLiteral("%1 on %2: %3,%4 %5x%6 fullscreen %7; ")
                         .arg(w.name, w.output)
                         .arg(w.rect.x())
                         .arg(w.rect.y())
                         .arg(w.rect.width())
                         .arg(w.rect.height())
                         .arg(w.fullscreenMode);
    }
    if (named.size() != all.size())
        return false;
    for (const Output &output : all) {
        const bool covered = std::any_of(named.begin(), named.end(), [&](const Window &w) {
            return w.output == output.name && w.rect == output.rect && w.fullscreenMode == 1;
        });
        if (!covered)
            return false;
    }
    return true;
}

// What an output shows (grim), or the whole layout when `output` is empty; a null image on
// failure. Only the output the pointer is on is sure to be up to date: the compositor hands a
// full-screen window's buffer to an output without a pointer as it is, and a screenshot of that
// output can show an older frame.
inline QImage screenshot(const QString &output = {})
{
    const QString folder = writableFolder(QStringLiteral("screenshots"));
    const QString file = folder + QStringLiteral("/screen.png");
    QFile::remove(file);
    int exitCode = -1;
    run(output.isEmpty() ? QStringList{"grim", file} : QStringList{"grim", "-o", output, file}, &exitCode);
    QImage image(file);
    QFile::remove(file);
    return exitCode == 0 ? image.convertToFormat(QImage::Format_RGB32) : QImage();
}

// Whether a window of this title covers every output, full screen, and the compositor has had
// the time to show it: its tree tells what it is about to show, and it shows that once the
// client has drawn it, or after at most 200 ms.
inline bool shownOnEveryOutput(const QString &title, QString *seen = nullptr)
{
    if (!coversEveryOutput(title, seen))
        return false;
    QTest::qWait(400);
    return coversEveryOutput(title, seen);
}

// Keys through a fresh virtual keyboard (wtype arguments). It waits a moment first, as the
// compositor can lose the first key of a keyboard that has just appeared.
inline bool type(const QStringList &arguments)
{
    int exitCode = -1;
    run(QStringList{"wtype", "-s", "300"} + arguments, &exitCode);
    return exitCode == 0;
}

// A pointer device of the tests' own (wl_pointer): one device for its whole life.
class Pointer
{
public:
    ~Pointer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool start(const QString &program)
    {
        const QString folder = copyIn({program}, QStringLiteral("pointer"));
        const QStringList line = asClient({folder + QLatin1Char('/') + QFileInfo(program).fileName()});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(line.first(), line.mid(1));
        return m_process.waitForStarted() && answer() == QLatin1String("ready");
    }

    // Moves the pointer to a point of the output layout.
    bool move(const QPoint &at)
    {
        QRect layout;
        for (const Output &output : outputs())
            layout |= output.rect;
        return send(QStringLiteral("extent %1 %2").arg(layout.right() + 1).arg(layout.bottom() + 1)) &&
               send(QStringLiteral("move %1 %2").arg(at.x()).arg(at.y()));
    }
    // Buttons: 1 left, 2 middle, 3 right.
    bool press(int button = 1) { return send(QStringLiteral("press %1").arg(button)); }
    bool release(int button = 1) { return send(QStringLiteral("release %1").arg(button)); }
    bool click(int button = 1) { return send(QStringLiteral("click %1").arg(button)); }
    bool clickAt(const QPoint &at, int button = 1) { return move(at) && click(button); }

private:
    bool send(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        const QString said = answer();
        if (said != QLatin1String("ok"))
            qWarning("virtual pointer: \"%s\" answered \"%s\"", qPrintable(line), qPrintable(said));
        return said == QLatin1String("ok");
    }

    QString answer()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return {};
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
};

// The built program run as a client of the compositor from a copy of its folder, with settings
// of its own.
class Program
{
public:
    explicit Program(const QString &name = QStringLiteral("brisko"))
    {
        QStringList files;
        for (const QFileInfo &entry : QDir(QStringLiteral(BRISKO_BIN_DIR)).entryInfoList(QDir::Files))
            files.append(entry.absoluteFilePath());
        m_folder = copyIn(files, name);
        m_config = writableFolder(name + QStringLiteral("-config"));
    }

    ~Program() { stop(); }

    QString folder() const { return m_folder; }
    QProcess &process() { return m_process; }

    // Starts the program with extra environment (NAME=value) and arguments.
    bool start(const QStringList &arguments = {}, const QStringList &environment = {})
    {
        const QStringList line = asClient(QStringList{m_folder + QStringLiteral("/brisko")} + arguments,
                                          QStringList{QStringLiteral("XDG_CONFIG_HOME=") + m_config} + environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(line.first(), line.mid(1));
        return m_process.waitForStarted();
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QString m_folder;
    QString m_config;
    QProcess m_process;
};

} // namespace wayland
