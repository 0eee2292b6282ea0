// Starts a fetch and lets the test end the program in the middle of it: a line on standard
// input ends the event loop ("quit-on-input"), or the first progress event does
// ("quit-on-progress"). Prints "done" or "error" if an event still arrives, and "worker freed"
// when the worker is gone.

#include "update/HTTPGet.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    // Owned by nobody, so it is still there, its transfer running, when the application goes;
    // a static holds it so that a leak checker counts it as deliberately kept.
    static THTTPGet *const get = new THTTPGet;
    get->URL = QString::fromLocal8Bit(argv[1]);
    get->OnDoneString = [](QObject *, const QString &) {
        std::puts("done");
        std::fflush(stdout);
    };
    get->OnError = [](QObject *) {
        std::puts("error");
        std::fflush(stdout);
    };
    if (qstrcmp(argv[2], "quit-on-progress") == 0)
        get->OnProgress = [](QObject *, int, int) { QCoreApplication::quit(); };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    get->FetchText();
    // The worker must be done and gone before the process is.
    QObject::connect(get->Worker(), &QObject::destroyed, [] {
        std::puts("worker freed");
        std::fflush(stdout);
    });
    return app.exec();
}
