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
#include <sys/stat.h>
#include <sys/wait.h>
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

// Starts `program` with one argument, detached from this process (its own session, reaped by
// init), and tells whether it could be executed. Everything the child needs is prepared before
// fork, since a multi-threaded process may only make async-signal-safe calls in the child.
bool startDetached(const QByteArray &program, const QByteArray &argument)
{
    QByteArray programName = program;
    QByteArray argumentCopy = argument;
    char *argv[] = {programName.data(), argumentCopy.data(), nullptr};

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            const int devNull = open("/dev/null", O_RDONLY);
            if (devNull >= 0) {
                dup2(devNull, STDIN_FILENO);
                if (devNull != STDIN_FILENO)
                    close(devNull);
            }
            signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv(programName.constData(), argv);
        }
        // The grandchild gets here only when the exec failed, the child only when it could not
        // fork: both report through the pipe. A successful exec closes it without a word.
        if (grandchild <= 0) {
            const int error = errno;
            [[maybe_unused]] ssize_t written = write(report[1], &error, sizeof error);
        }
        _exit(grandchild == 0 ? 127 : 0);
    }

    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word once the opener has been executed.
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return got == 0;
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
