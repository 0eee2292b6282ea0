#include "platform/Shell.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

bool isEmptyText(const char *text)
{
    return text == nullptr || *text == '\0';
}

// A target with a scheme of two letters or more ("http:", "mailto:", "file:") is an address;
// anything else is a path in the local file system.
QString schemeOf(const QByteArray &target)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
    const QRegularExpressionMatch match = scheme.match(QString::fromLatin1(target.left(64)));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// Starts `program` with one argument in a session of its own and tells whether it could be
// executed, without waiting for it to finish. posix_spawn rather than fork: the cost of fork
// grows with the size of this process (tens of milliseconds with a web engine loaded), which
// the user-interface thread must not pay.
bool startDetached(const QByteArray &program, const QByteArray &argument)
{
    QByteArray programName = program;
    QByteArray argumentCopy = argument;
    char *argv[] = {programName.data(), argumentCopy.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The opener, and the browser it may start, get nothing else of ours: not the web engine's
    // sockets and shared memory, nor the keyboard lock's descriptors.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int error = posix_spawn(&pid, programName.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return false;

    // The opener may run as long as the application it starts; reap it whenever it ends.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace

qintptr ShellExecute(void *, const char *operation, const char *file, const char *parameters, const char *directory,
                     int)
{
    if (isEmptyText(file))
        return ERROR_FILE_NOT_FOUND;
    if (!isEmptyText(operation) && qstricmp(operation, "open") != 0)
        return SE_ERR_NOASSOC;
    if (!isEmptyText(parameters))
        return SE_ERR_NOASSOC;

    const QByteArray target(file);
    QByteArray argument = target;
    const QString scheme = schemeOf(target);
    if (scheme.isEmpty() || scheme == QLatin1String("file")) {
        QByteArray path = target;
        if (!scheme.isEmpty()) {
            path = QFile::encodeName(QUrl(QString::fromLocal8Bit(target)).toLocalFile());
            if (path.isEmpty())
                return ERROR_FILE_NOT_FOUND;
        }
        // A relative path is taken from the given folder or the current one; the opener always
        // gets an absolute path, which can never be mistaken for one of its options.
        if (!path.startsWith('/')) {
            QByteArray base = directory && *directory ? QByteArray(directory) : QByteArray();
            if (base.isEmpty()) {
                char cwd[4096];
                if (!getcwd(cwd, sizeof cwd))
                    return ERROR_FILE_NOT_FOUND;
                base = cwd;
            }
            if (!base.endsWith('/'))
                base += '/';
            path = base + path;
        }
        struct stat info;
        if (stat(path.constData(), &info) != 0)
            return ERROR_FILE_NOT_FOUND;
        argument = path;
    }

    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return SE_ERR_NOASSOC;
    if (!startDetached(QFile::encodeName(opener), argument))
        return SE_ERR_NOASSOC;
    return 42;
}

} // namespace platform
