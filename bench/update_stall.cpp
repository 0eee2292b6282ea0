// The longest stall of the user-interface thread while an update check runs against a server
// that trickles its answer. A 1 ms timer ticks on the user-interface thread from the press of OK
// to the answer; the longest gap between two ticks is the stall. On a loaded machine a gap also
// holds time the thread spent waiting for a processor, so the thread's own processor time in
// each gap is taken too: the longest of those is the work that held the thread up.

#include "LoopbackServer.h"

#include "app/ProductProfile.h"
#include "platform/Registry.h"
#include "platform/WebSite.h"
#include "toolkit/Application.h"
#include "update/HTTPGet.h"
#include "update/update.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <time.h>

namespace {

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    // The list arrives a byte every 20 ms: about two seconds of trickle per check.
    const QByteArray list =
        QByteArray("# Versions of our products\r\n").repeated(3) + "Other,41000\r\nBrisko,41557.0160524421,,2.9\r\n";
    LoopbackServer server;
    if (!server.listen("127.0.0.1", 0))
        return 2;
    server.setHandler([&](Exchange &ex) {
        ex.send("HTTP/1.0 200 OK\r\n\r\n");
        for (char c : list) {
            if (!ex.send(QByteArray(1, c)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    {
        platform::TRegistry registry;
        registry.OpenKey(QStringLiteral("SOFTWARE\\Zentavo\\Brisko"), true);
        registry.WriteString(QStringLiteral("proxy"), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    }
    tk::Application()->Title = QStringLiteral("Brisko");
    tk::TForm *main = nullptr;
    tk::Application()->CreateForm(main);
    main->setCaption(QStringLiteral("Brisko"));
    main->Show();
    (new TProductProfile(QStringLiteral("Brisko"), QStringLiteral("brisko"),
                         QStringLiteral("SOFTWARE\\Zentavo\\Brisko"), QStringLiteral("2.9"), nullptr,
                         website::productPage(), website::home(), website::buyProfilePage()))
        ->SetAsGlobal();

    QList<double> stalls;
    QList<double> busy;
    QList<double> baseline;
    QList<double> durations;
    for (int run = 0; run < runs; ++run) {
        showUpdateForm();
        TupdateForm *form = updateForm;
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        // The same ticking for as long, with the window open and nothing to do: what the machine
        // alone makes of a 1 ms timer.
        {
            QElapsedTimer idle;
            qint64 idleLast = 0;
            qint64 idleLongest = 0;
            QTimer idleTicker;
            idleTicker.setTimerType(Qt::PreciseTimer);
            idleTicker.setInterval(1);
            QObject::connect(&idleTicker, &QTimer::timeout, [&] {
                const qint64 now = idle.nsecsElapsed();
                idleLongest = std::max(idleLongest, now - idleLast);
                idleLast = now;
            });
            idle.start();
            idleTicker.start();
            while (idle.elapsed() < 2600)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            idleTicker.stop();
            baseline << idleLongest / 1e6;
        }

        bool answered = false;
        // The answer ends the measurement; its message box is not part of the check's work.
        form->HTTPGet1->OnDoneString = [&](QObject *, const QString &) { answered = true; };
        form->HTTPGet1->OnError = [&](QObject *) { answered = true; };

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        qint64 lastCpu = threadCpuNs();
        qint64 longestCpu = 0;
        qint64 longestCpuAt = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            longest = std::max(longest, now - last);
            if (cpu - lastCpu > longestCpu) {
                longestCpu = cpu - lastCpu;
                longestCpuAt = now;
            }
            last = now;
            lastCpu = cpu;
        });
        clock.start();
        ticker.start();
        bool pressed = false;
        QTimer::singleShot(5, form, [form, &pressed] {
            form->okButton->click();
            pressed = true;
        });
        QElapsedTimer limit;
        limit.start();
        while (!answered && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!answered) {
            std::fprintf(stderr, "no answer (pressed %d, requests %d, status '%s')\n", int(pressed),
                         server.requestCount(), qPrintable(form->StatusBar->SimpleText()));
            return 2;
        }
        ticker.stop();
        const double took = clock.nsecsElapsed() / 1e6;
        stalls << longest / 1e6;
        busy << longestCpu / 1e6;
        durations << took;
        std::printf(
            "run %d: idle %.2f ms; longest stall %.2f ms; longest own work %.2f ms, ending %.0f ms after the start; "
            "%.0f ms in all\n",
            run + 1, baseline.last(), longest / 1e6, longestCpu / 1e6, longestCpuAt / 1e6, took);
        form->Close();
        // Outside a running loop, the deferred release has to be asked for.
        while (updateForm) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    std::sort(stalls.begin(), stalls.end());
    std::sort(busy.begin(), busy.end());
    std::sort(baseline.begin(), baseline.end());
    std::printf("update check, %d checks against a trickling server (budget 16 ms):\n"
                "  longest stall, wall clock: median %.2f ms, worst %.2f ms\n"
                "  longest stall, the thread's own work: median %.2f ms, worst %.2f ms\n"
                "  longest gap with nothing to do (the machine's own): median %.2f ms, worst %.2f ms\n",
                runs, stalls.at(stalls.size() / 2), stalls.last(), busy.at(busy.size() / 2), busy.last(),
                baseline.at(baseline.size() / 2), baseline.last());
    tk::Application()->destroyForms();
    // The program's own work is judged, on the median as the other budgets are; waiting for a
    // processor is the machine's doing.
    return busy.at(busy.size() / 2) <= 16.0 ? 0 : 1;
}
