/*
 * Reports facts about the running process from /proc and the user database: the executable's path,
 * the arguments it started with, and the effective user's login name. The arguments are read once
 * into a function-local static, which argumentsTaken forces during static initialisation, and each
 * later call returns a copy of that saved list.
 */
#include "platform/ProcessInfo.h"

#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

QString moduleFileName()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return QString();
        // readlink adds no terminator and fills the whole buffer when the path is longer, so a
        // full buffer is doubled and read again.
        if (size_t(n) < buffer.size()) {
            QByteArray path(buffer.data(), n);
            // The kernel marks an executable replaced or removed since it started.
            if (path.endsWith(" (deleted)") && access(path.constData(), F_OK) != 0)
                path.chop(10);
            return QFile::decodeName(path);
        }
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// Read before main runs: libraries that set the process title write over the memory that
// /proc/self/cmdline shows.
QList<QByteArray> readCommandLine()
{
    QByteArray all;
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        all.append(buffer, n);
    close(fd);
    // The kernel ends every argument with a NUL; dropping the last one stops split from adding an
    // empty argument, and the first entry, the program path, is removed.
    if (all.endsWith('\0'))
        all.chop(1);
    QList<QByteArray> arguments = all.split('\0');
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return arguments;
}

const QList<QByteArray> &startArguments()
{
    static const QList<QByteArray> arguments = readCommandLine();
    return arguments;
}

[[maybe_unused]] const bool argumentsTaken = (startArguments(), true);

} // namespace

QList<QByteArray> commandLineArguments()
{
    return startArguments();
}

QByteArray userName()
{
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return QByteArray();
    return QByteArray(found->pw_name);
}

} // namespace platform
