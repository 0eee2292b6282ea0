/*
 * Exercises the HTTP fetcher against servers on loopback addresses: each case gives the port-80
 * server a handler, starts a fetch, spins the event loop until the fetch has ended once, then
 * checks the request the server recorded, the callbacks that arrived and that the worker has freed
 * itself. Events gathers every callback a fetcher makes, with the sender of each and the thread
 * each progress step ran on. init waits for connections left over from the previous case, then
 * resets both servers' records and handler, so every case counts from zero. A second server stands
 * in for a proxy; a real proxy process and a child program cover proxy authentication and quitting
 * mid-transfer.
 */
#include "update/HTTPGet.h"

#include "LoopbackServer.h"

#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

// What one component reported, in order.
struct Events
{
    // Texts passed to OnDoneString, in arrival order.
    QStringList done;
    int errors = 0;
    // Sender of each ending, successes and errors in one list; tests expect exactly the THTTPGet
    // itself here.
    QList<QObject *> senders;
    QList<QPair<int, int>> progress;
    QList<QObject *> progressSenders;
    // Both flags are ORed over all steps, so a single off-thread or non-worker step stays visible
    // after the fetch ends.
    bool progressOffUiThread = false;
    bool progressFromOtherThanAWorker = false;
    // Runs after the step is stored, so inside it progress.size() already counts the current step
    // (1 on the first).
    std::function<void()> onProgress;

    // A fetch must end exactly once, by success or error, so tests wait for this to reach 1 and no
    // more.
    int endings() const { return done.size() + errors; }

    // Replaces the fetcher's callbacks; each lambda holds this Events by pointer. With
    // withProgress false, OnProgress is left as it was.
    void watch(THTTPGet *get, bool withProgress = true)
    {
        get->OnDoneString = [this](QObject *sender, const QString &text) {
            done << text;
            senders << sender;
        };
        get->OnError = [this](QObject *sender) {
            ++errors;
            senders << sender;
        };
        if (!withProgress)
            return;
        get->OnProgress = [this](QObject *sender, int total, int readed) {
            progress << qMakePair(total, readed);
            progressSenders << sender;
            // qApp->thread() is the user-interface thread; a step delivered on any other thread
            // sets the flag.
            progressOffUiThread |= QThread::currentThread() != qApp->thread();
            // qobject_cast yields null unless the sender is a THTTPGetThread, so a step sent by
            // the THTTPGet itself sets this flag.
            progressFromOtherThanAWorker |= !qobject_cast<THTTPGetThread *>(sender);
            if (onProgress)
                onProgress();
        };
    }
};



// A real proxy with Basic authentication, listening on 127.0.0.1 only.
class TinyProxy
{
public:
    // Asks the proxy to end, kills it if it has not within 3 s, and waits again so the process is
    // reaped before the QProcess goes.
    ~TinyProxy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // Returns an empty string once the proxy accepts connections, otherwise a message the test
    // prints on failure.
    QString start(const QString &folder, const QByteArray &user, const QByteArray &password)
    {
        const QString program = QStringLiteral("/usr/bin/tinyproxy");
        if (!QFileInfo::exists(program))
            return QStringLiteral("tinyproxy is missing (Debian package tinyproxy-bin)");
        // Several attempts because freePort only says the port was free when asked; something else
        // may bind it before the proxy does.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            QFile config(folder + QStringLiteral("/tinyproxy.conf"));
            if (!config.open(QIODevice::WriteOnly))
                return config.errorString();
            config.write("Port " + QByteArray::number(m_port) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n" +
                         "LogLevel Info\nLogFile \"" + folder.toLocal8Bit() + "/tinyproxy.log\"\n" + "PidFile \"" +
                         folder.toLocal8Bit() + "/tinyproxy.pid\"\nDisableViaHeader Yes\n" + "BasicAuth " + user + ' ' +
                         password + '\n');
            config.close();
            // The proxy's standard error reaches the test's own, so its complaints show in the
            // test log.
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process.start(program, {QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
            if (!m_process.waitForStarted(5000))
                continue;
            // Up to 100 checks 50 ms apart, about 5 s, stopping early when the process has already
            // exited.
            for (int i = 0; i < 100 && m_process.state() == QProcess::Running; ++i) {
                if (accepts(m_port))
                    return {};
                QThread::msleep(50);
            }
            // Kill and reap before the next attempt writes a new port into the same config file.
            m_process.kill();
            m_process.waitForFinished(3000);
        }
        return QStringLiteral("tinyproxy did not start");
    }
    // host:port without a scheme, the form assigned to THTTPGet::Proxy below.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace

class TestHTTPGet : public QObject
{
    Q_OBJECT

private slots:
    // Proxy variables are removed so that no fetch is diverted; environmentProxyWhenNoneIsSet sets
    // http_proxy itself and removes it again.
    void initTestCase()
    {
        // Nothing may go anywhere but to the servers started here.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
        QVERIFY2(m_server.listenOnPort80(),
                 "the fetch always uses port 80: binding it on a loopback address needs root");
        QVERIFY(m_recorder.listen("127.0.0.1", 0));
    }

    // Waiting for idle comes before clear so that a handler of the previous case still running
    // cannot add a request or closure after the counts are reset. The empty handler means a
    // connection is recorded and closed without an answer until a case sets one.
    void init()
    {
        m_server.waitUntilIdle();
        m_recorder.waitUntilIdle();
        m_server.clear();
        m_recorder.clear();
        m_server.setHandler({});
    }

    void splitUrl_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("object");
        QTest::newRow("path and query") << QByteArray("http://www.brisko.example/versions.txt?name=a%20b&src=UN")
                                        << QByteArray("www.brisko.example")
                                        << QByteArray("/versions.txt?name=a%20b&src=UN");
        QTest::newRow("scheme in capitals")
            << QByteArray("HTTP://Host.Example/Path") << QByteArray("Host.Example") << QByteArray("/Path");
        QTest::newRow("scheme in mixed case") << QByteArray("hTtP://h/x") << QByteArray("h") << QByteArray("/x");
        QTest::newRow("no slash after the host")
            << QByteArray("http://host.example") << QByteArray("host.example") << QByteArray();
        QTest::newRow("https is not a scheme here")
            << QByteArray("https://secure.example/x") << QByteArray("https:") << QByteArray("//secure.example/x");
        QTest::newRow("host with a port")
            << QByteArray("http://host.example:8080/x") << QByteArray("host.example:8080") << QByteArray("/x");
        QTest::newRow("no scheme") << QByteArray("host.example/x") << QByteArray("host.example") << QByteArray("/x");
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    }
    void splitUrl()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, object);
        // SplitUrl is static and touches no network, so these rows need no server.
        const THTTPGetThread::UrlParts parts = THTTPGetThread::SplitUrl(url);
        QCOMPARE(parts.host, host);
        QCOMPARE(parts.object, object);
    }

    // totalSize is the first value of every progress step: the Content-Length, or 0 when it is
    // missing or not a number. With binaryData, a response without Content-Length fails, and a
    // body shorter than its Content-Length fails in either mode.
    void responses_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("binaryData");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("totalSize");
        // 26 letters repeated 200 times make 5200 bytes, more than one step's worth, so several
        // progress steps are expected.
        const QByteArray large = QByteArray("abcdefghijklmnopqrstuvwxyz").repeated(200);
        QTest::newRow("Content-Length given")
            << responseHead("200 OK", {"Content-Length: 11"}) << QByteArray("hello world") << false << true
            << QStringLiteral("hello world") << 11;
        QTest::newRow("Content-Length given, binary data")
            << responseHead("200 OK", {"Content-Length: 11"}) << QByteArray("hello world") << true << true
            << QStringLiteral("hello world") << 11;
        QTest::newRow("no Content-Length") << responseHead("200 OK") << QByteArray("no length given") << false << true
                                           << QStringLiteral("no length given") << 0;
        QTest::newRow("no Content-Length, binary data")
            << responseHead("200 OK") << QByteArray("no length given") << true << false << QString() << 0;
        QTest::newRow("Content-Length not a number")
            << responseHead("200 OK", {"Content-Length: twelve"}) << QByteArray("twelve bytes") << false << true
            << QStringLiteral("twelve bytes") << 0;
        QTest::newRow("404 page") << responseHead("404 Not Found", {"Content-Length: 17"})
                                  << QByteArray("<html>gone</html>") << false << true
                                  << QStringLiteral("<html>gone</html>") << 17;
        QTest::newRow("several blocks") << responseHead("200 OK", {"Content-Length: 5200"}) << large << false << true
                                        << QString::fromLatin1(large) << 5200;
        // Each block counts up to its first zero byte; nothing is made up to fill the gap.
        QTest::newRow("zero byte") << responseHead("200 OK") << QByteArray("abc\0def", 7) << false << true
                                   << QStringLiteral("abc") << 0;
        QTest::newRow("body cut short") << responseHead("200 OK", {"Content-Length: 100"}) << QByteArray("only ten b")
                                        << false << false << QString() << 100;
    }
    void responses()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QFETCH(bool, binaryData);
        QFETCH(bool, succeeds);
        QFETCH(QString, text);
        QFETCH(int, totalSize);
        // The whole response goes out in one piece and the handler returns, closing the
        // connection; that close is the only end of a body without Content-Length.
        m_server.setHandler([head, body](Exchange &ex) { ex.send(head + body); });

        THTTPGet get;
        Events events;
        events.watch(&get);
        QList<QObject *> workersSeen;
        // Records which worker was current at each step, so each step's sender can be compared
        // with it below.
        events.onProgress = [&] { workersSeen << get.Worker(); };
        get.URL = url("/versions.txt");
        get.BinaryData = binaryData;
        get.FetchText();
        // Taken before the ending because Worker() is null afterwards; the QPointer turns null
        // when the worker is deleted.
        QPointer<THTTPGetThread> worker = get.Worker();
        QVERIFY(worker);
        // QTRY_COMPARE spins the event loop, which is where the callbacks are delivered.
        QTRY_COMPARE(events.endings(), 1);

        QCOMPARE(get.Succeeded, succeeds);
        QCOMPARE(events.senders, QList<QObject *>{&get});
        if (succeeds)
            QCOMPARE(events.done.value(0), text);
        else
            QCOMPARE(events.errors, 1);
        QVERIFY(!get.Worker());
        QTRY_VERIFY2(!worker, "the worker frees itself");

        QVERIFY(!events.progressOffUiThread);
        QVERIFY(!events.progressFromOtherThanAWorker);
        // Each step keeps the same total, grows the received count and adds at most 1025 bytes;
        // the 5200-byte row thus needs at least six steps, since five could reach only 5125.
        int previous = 0;
        for (int i = 0; i < events.progress.size(); ++i) {
            QCOMPARE(events.progress[i].first, totalSize);
            QVERIFY(events.progress[i].second > previous);
            QVERIFY(events.progress[i].second - previous <= 1025);
            previous = events.progress[i].second;
            QCOMPARE(events.progressSenders[i], workersSeen[i]);
        }
        // The last step counts bytes received, not text: for the zero-byte row it is 7 while the
        // text is "abc".
        if (succeeds)
            QCOMPARE(previous, int(body.size()));
    }

    // The defaults row leaves every property as constructed; the empty row sets each one to an
    // empty string. An empty user name gives no Authorization header.
    void requestAsSent_data()
    {
        QTest::addColumn<bool>("defaults");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("referer");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("defaults") << true << QString() << QString() << QString() << QString() << QByteArray();
        QTest::newRow("everything set") << false << QStringLiteral("Brisko") << QStringLiteral("http://ref.example/")
                                        << QStringLiteral("alice") << QStringLiteral("s3cret")
                                        << QByteArray("Basic YWxpY2U6czNjcmV0");
        QTest::newRow("everything empty") << false << QString() << QString() << QString() << QString() << QByteArray();
    }
    // What the server sees: an HTTP/1.0 GET of the path and query, the agent text, the
    // referrer, and a demand for a fresh copy from any cache on the way.
    void requestAsSent()
    {
        QFETCH(bool, defaults);
        QFETCH(QString, agent);
        QFETCH(QString, referer);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, authorization);
        m_server.setHandler([](Exchange &ex) { ex.send(responseHead("200 OK") + "ok"); });
        THTTPGet get;
        Events events;
        events.watch(&get);
        // Read before any change, so the defaults row can expect whatever agent the fetcher starts
        // with.
        const QString defaultAgent = get.Agent;
        if (!defaults) {
            get.Agent = agent;
            get.Referer = referer;
            get.UserName = user;
            get.Password = password;
        }
        get.URL = url("/versions.txt?name=a%20b&src=UN&application=Brisko");
        get.FetchText();
        QTRY_COMPARE(events.endings(), 1);
        QCOMPARE(events.done, QStringList{QStringLiteral("ok")});

        const RecordedRequest request = m_server.requests().value(0);
        QCOMPARE(request.requestLine, QByteArray("GET /versions.txt?name=a%20b&src=UN&application=Brisko HTTP/1.0"));
        // The server listens on port 80, so the Host header carries the bare address with no port.
        QCOMPARE(request.header("Host"), m_server.address());
        const QString expectedAgent = defaults ? defaultAgent : agent;
        // An empty agent must mean no User-Agent header at all, not an empty one.
        QCOMPARE(request.hasHeader("User-Agent"), !expectedAgent.isEmpty());
        QCOMPARE(QString::fromLatin1(request.header("User-Agent")), expectedAgent);
        // header() returns empty for a missing header, so an empty referrer passes whether the
        // header is absent or empty.
        QCOMPARE(QString::fromLatin1(request.header("Referer")), referer);
        QCOMPARE(request.header("Pragma"), QByteArray("no-cache"));
        QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
        QCOMPARE(request.header("Authorization"), authorization);
    }

    // Without an OnDoneString handler the text is kept; WaitThread returns only once it is.
    void waitThreadKeepsTheText()
    {
        m_server.setHandler([](Exchange &ex) { ex.send(responseHead("200 OK") + "kept for later"); });
        THTTPGet get;
        get.URL = url("/kept");
        // With WaitThread set, FetchText returns only after the transfer and its clean-up, so the
        // checks below need no event-loop turn.
        get.WaitThread = true;
        get.FetchText();
        QVERIFY(!get.Worker());
        QVERIFY(get.Succeeded);
        QCOMPARE(get.ResultText, QStringLiteral("kept for later"));
    }

    // The worker stands still while a progress handler runs, and goes on when it returns.
    void progressWaitsForItsHandler()
    {
        // The handler sends 10 bytes of a 30-byte body, then waits on second, then on third, so
        // each further block is released only by a progress callback.
        Gate second;
        Gate third;
        m_server.setHandler([&](Exchange &ex) {
            ex.send(responseHead("200 OK", {"Content-Length: 30"}) + "0123456789");
            if (ex.waitFor(second))
                ex.send("abcdefghij");
            if (ex.waitFor(third))
                ex.send("ABCDEFGHIJ");
        });
        THTTPGet get;
        Events events;
        events.watch(&get);
        quint32 receivedAfterPause = 0;
        events.onProgress = [&] {
            // On the first step the callback opens the next block and then stays inside itself for
            // 200 ms; Received must still read 10 afterwards, proving the worker read nothing
            // while the callback ran.
            if (events.progress.size() == 1) {
                second.open();
                // Time for the next block to arrive; a worker that did not wait would take it.
                QThread::msleep(200);
                // The transfer is still running here, so Worker() is not null.
                receivedAfterPause = get.Worker()->Received;
            } else {
                // Later steps open third each time; opening a gate that is already open only sets
                // the flag again.
                third.open();
            }
        };
        get.URL = url("/blocks");
        get.FetchText();
        QTRY_COMPARE(events.endings(), 1);
        QCOMPARE(events.done.value(0), QStringLiteral("0123456789abcdefghijABCDEFGHIJ"));
        // Total 30 from Content-Length, 10 bytes received on the first step.
        QCOMPARE(events.progress.value(0), qMakePair(30, 10));
        QCOMPARE(receivedAfterPause, 10u);
        QCOMPARE(events.progress.last(), qMakePair(30, 30));
        // Progress comes from the worker, not from the THTTPGet as endings do.
        QVERIFY(events.progressSenders.value(0) != &get);
    }

    void fetchWhileRunningIsIgnored()
    {
        Gate answer;
        // The answer is held until the test opens the gate, keeping the first fetch running.
        m_server.setHandler([&](Exchange &ex) {
            if (ex.waitFor(answer))
                ex.send(responseHead("200 OK") + "one answer");
        });
        THTTPGet get;
        Events events;
        events.watch(&get);
        get.URL = url("/once");
        get.FetchText();
        THTTPGetThread *worker = get.Worker();
        // Once the server has the request, the worker is surely mid-transfer.
        QTRY_COMPARE(m_server.requestCount(), 1);
        get.URL = url("/twice");
        // Ignored while running: the worker stays the same and no request for /twice reaches the
        // server.
        get.FetchText();
        QCOMPARE(get.Worker(), worker);
        answer.open();
        QTRY_COMPARE(events.endings(), 1);
        QCOMPARE(events.done, QStringList{QStringLiteral("one answer")});
        QCOMPARE(m_server.requestCount(), 1);
    }

    void fetchFromAHandlerIsIgnored_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("from OnDoneString") << false;
        QTest::newRow("from OnError") << true;
    }
    // The worker is cleared only after the handler has returned, so a start from inside it
    // does nothing; once the handler is done, a start works again.
    void fetchFromAHandlerIsIgnored()
    {
        QFETCH(bool, fails);
        m_server.setHandler([](Exchange &ex) { ex.send(responseHead("200 OK") + "answer"); });
        THTTPGet get;
        int events = 0;
        THTTPGetThread *workerBefore = nullptr;
        THTTPGetThread *workerAfter = nullptr;
        // Records the worker around a FetchText made from inside the ending callback.
        const auto restart = [&] {
            ++events;
            workerBefore = get.Worker();
            get.FetchText();
            workerAfter = get.Worker();
        };
        get.OnDoneString = [&](QObject *, const QString &) { restart(); };
        get.OnError = [&](QObject *) { restart(); };
        // Nothing listens on port 80 at a fresh random loopback address, so that fetch ends in
        // OnError.
        get.URL = fails ? QStringLiteral("http://") + QString::fromLatin1(LoopbackServer::randomLoopbackAddress())
                        : url("/first");
        get.FetchText();
        QTRY_COMPARE(events, 1);
        QVERIFY(workerBefore);
        // The same worker before and after shows the inner FetchText started nothing; once the
        // callback has returned the worker is cleared.
        QCOMPARE(workerAfter, workerBefore);
        QVERIFY(!get.Worker());
        QCOMPARE(get.Succeeded, !fails);

        // Replaced so that the second ending only counts and does not start a third fetch.
        get.OnDoneString = [&](QObject *, const QString &) { ++events; };
        get.URL = url("/again");
        get.FetchText();
        QTRY_COMPARE(events, 2);
        QVERIFY(get.Succeeded);
        QCOMPARE(m_server.requests().last().requestLine, QByteArray("GET /again HTTP/1.0"));
    }

    void abortBetweenBlocks_data()
    {
        QTest::addColumn<bool>("fromProgressHandler");
        QTest::newRow("from the progress handler") << true;
        QTest::newRow("while the next block is awaited") << false;
    }
    // An abort delivers what has arrived as a success and closes the connection.
    void abortBetweenBlocks()
    {
        QFETCH(bool, fromProgressHandler);
        // One block without Content-Length, then the handler holds until the client closes, so
        // only the abort can end the transfer.
        m_server.setHandler([](Exchange &ex) {
            ex.send(responseHead("200 OK") + "first block");
            ex.waitForPeerClose();
        });
        THTTPGet get;
        Events events;
        events.watch(&get);
        if (fromProgressHandler)
            events.onProgress = [&] { get.AbortFetch(); };
        get.URL = url("/slow");
        get.FetchText();
        // The first block has arrived when its progress step has been delivered.
        QTRY_COMPARE(events.progress.size(), 1);
        if (!fromProgressHandler)
            get.AbortFetch();
        QTRY_COMPARE(events.endings(), 1);
        QCOMPARE(events.done, QStringList{QStringLiteral("first block")});
        QVERIFY(get.Succeeded);
        // The handler's wait counts the client's close, confirming the aborted worker closed the
        // connection.
        QTRY_COMPARE(m_server.peerClosures(), 1);
    }

    void abortBeforeAnAnswer()
    {
        m_server.setHandler([](Exchange &ex) { ex.waitForPeerClose(); });
        THTTPGet get;
        Events events;
        events.watch(&get);
        get.URL = url("/never");
        get.FetchText();
        // Aborted at once, possibly before any answer: the ending is still a success, with an
        // empty text.
        get.AbortFetch();
        QTRY_COMPARE(events.endings(), 1);
        QCOMPARE(events.done, QStringList{QString()});
    }

    void destroyedDuringATransfer_data()
    {
        QTest::addColumn<bool>("fromProgressHandler");
        QTest::newRow("between blocks") << false;
        QTest::newRow("by its own progress handler") << true;
    }
    // Nothing is reported afterwards; the worker still closes its connection and frees itself.
    void destroyedDuringATransfer()
    {
        QFETCH(bool, fromProgressHandler);
        m_server.setHandler([](Exchange &ex) {
            ex.send(responseHead("200 OK") + "part");
            ex.waitForPeerClose();
        });
        // On the heap so the case can delete it while its transfer runs.
        auto *get = new THTTPGet;
        Events events;
        events.watch(get);
        // Watches the worker, which must outlive the THTTPGet and then free itself.
        QPointer<THTTPGetThread> worker;
        bool hadWorker = false;
        if (fromProgressHandler) {
            events.onProgress = [&] {
                worker = get->Worker();
                hadWorker = worker;
                // The THTTPGet is deleted from inside its own progress callback.
                delete get;
            };
        }
        get->URL = url("/half");
        get->FetchText();
        QTRY_COMPARE(events.progress.size(), 1);
        if (!fromProgressHandler) {
            worker = get->Worker();
            hadWorker = worker;
            delete get;
        }
        QVERIFY(hadWorker);
        QTRY_VERIFY2(!worker, "the worker frees itself");
        QTRY_COMPARE(m_server.peerClosures(), 1);
        // After the deletion no ending arrives and no further progress step either.
        QCOMPARE(events.endings(), 0);
        QCOMPARE(events.progress.size(), 1);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("connection refused") << QStringLiteral("refused");
        QTest::newRow("unknown host") << QStringLiteral("unknown");
        QTest::newRow("host with a port") << QStringLiteral("port");
        QTest::newRow("connection never accepted") << QStringLiteral("unanswered");
        QTest::newRow("server never answers") << QStringLiteral("silent");
        QTest::newRow("server stops in the body") << QStringLiteral("stall");
        QTest::newRow("endless body") << QStringLiteral("endless");
        QTest::newRow("body trickled") << QStringLiteral("trickle");
        QTest::newRow("redirect held open") << QStringLiteral("redirect");
    }
    // Each ends in OnError, bounded by the timeouts, the whole transfer's deadline and the body
    // cap (all lowered here). A server that gave up holding on would end the trickle and the
    // redirect with a success instead.
    void failures()
    {
        QFETCH(QString, scenario);
        // 64 KiB, 65536 bytes: no progress step may report more, and the endless body must end in
        // an error.
        constexpr int cap = 64 * 1024;
        THTTPGet get;
        Events events;
        events.watch(&get);
        // Short limits keep each scenario to a second or two.
        get.connectTimeout = std::chrono::milliseconds(300);
        get.stallTimeout = std::chrono::milliseconds(300);
        get.maxBodySize = cap;
        get.totalTimeout = std::chrono::milliseconds(1500);

        // A second server on the same address at another port, stopped by its destructor at the
        // end of the case.
        LoopbackServer elsewhere;
        UnansweredListener unanswered;
        // Whether m_server gets the connection, and so can count the client's close.
        bool serverSeesTheEnd = true;
        // stall sends part of a body, then falls through to hold the connection like silent.
        // endless writes 8192-byte blocks until a send fails, counting the bytes. trickle sends 80
        // single bytes 100 ms apart, within the stall limit each time but 8 s in all, past the
        // 1500 ms deadline. redirect answers 302 and holds the connection for 8 s.
        m_server.setHandler([this, scenario](Exchange &ex) {
            if (scenario == QLatin1String("stall")) {
                ex.send(responseHead("200 OK") + "partial");
            } else if (scenario == QLatin1String("endless")) {
                const QByteArray block(8192, 'x');
                ex.send(responseHead("200 OK"));
                while (ex.send(block))
                    m_server.addBytesSent(block.size());
            } else if (scenario == QLatin1String("trickle")) {
                ex.send(responseHead("200 OK"));
                for (int i = 0; i < 80 && ex.send("x"); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return;
            } else if (scenario == QLatin1String("redirect")) {
                if (ex.request.requestLine.startsWith("GET /final")) {
                    ex.send(responseHead("200 OK") + "Brisko,1\r\n");
                    return;
                }
                ex.send(responseHead("302 Found", {"Location: /final"}));
                ex.waitForPeerClose(8000);
                return;
            }
            ex.waitForPeerClose();
        });
        // Nothing listens on port 80 at a fresh random loopback address, so the connection is
        // refused.
        if (scenario == QLatin1String("refused")) {
            get.URL = QStringLiteral("http://%1/versions.txt")
                          .arg(QString::fromLatin1(LoopbackServer::randomLoopbackAddress()));
            serverSeesTheEnd = false;
        } else if (scenario == QLatin1String("unknown")) {
            // A name under .invalid never resolves, so this is an unknown host.
            get.URL = QStringLiteral("http://brisko-update.invalid/versions.txt");
            serverSeesTheEnd = false;
        } else if (scenario == QLatin1String("port")) {
            // elsewhere serves on a port other than 80; the test expects the fetch to reach
            // neither server.
            QVERIFY(elsewhere.listen(m_server.address(), 0));
            get.URL = QString::fromLatin1(elsewhere.origin() + "/versions.txt");
            serverSeesTheEnd = false;
        } else if (scenario == QLatin1String("unanswered")) {
            const QByteArray address = LoopbackServer::randomLoopbackAddress();
            // The listener's queue is full, so the connection is neither accepted nor refused and
            // only the connect timeout ends it.
            QVERIFY(unanswered.listen(address, 80));
            get.URL = QStringLiteral("http://%1/versions.txt").arg(QString::fromLatin1(address));
            serverSeesTheEnd = false;
        } else {
            get.URL = url("/versions.txt");
        }
        get.FetchText();
        QTRY_COMPARE(events.endings(), 1);
        QCOMPARE(events.errors, 1);
        QVERIFY(!get.Succeeded);
        // The trickle and redirect handlers do not wait for an unbounded close, so for them only
        // the lack of a success is checked.
        if (scenario == QLatin1String("trickle") || scenario == QLatin1String("redirect"))
            QCOMPARE(events.done, QStringList());
        else if (serverSeesTheEnd)
            QTRY_COMPARE(m_server.peerClosures(), 1);
        else
            QCOMPARE(m_server.requestCount() + elsewhere.requestCount(), 0);
        // No progress step may report more received bytes than the cap.
        for (const auto &step : events.progress)
            QVERIFY(step.second <= cap);
        // The server wrote more than the cap, so the error came from the cap, not from the server
        // running dry.
        if (scenario == QLatin1String("endless"))
            QVERIFY(m_server.bytesSent() > cap);
    }

    void proxyWithAuthentication_data()
    {
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<QString>("proxyPassword");
        QTest::addColumn<bool>("reachesTheServer");
        QTest::newRow("with credentials") << QStringLiteral("alice") << QStringLiteral("s3cret") << true;
        QTest::newRow("no credentials") << QString() << QString() << false;
        QTest::newRow("password without a user name") << QString() << QStringLiteral("s3cret") << false;
        QTest::newRow("wrong password") << QStringLiteral("alice") << QStringLiteral("wrong") << false;
    }
    // Through tinyproxy. Its refusal is a page like any other: the status is not examined.
    void proxyWithAuthentication()
    {
        QFETCH(QString, proxyUser);
        QFETCH(QString, proxyPassword);
        QFETCH(bool, reachesTheServer);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        TinyProxy proxy;
        // The proxy demands alice with s3cret; the rows try the right pair, none, a password alone
        // and a wrong password.
        const QString error = proxy.start(folder.path(), "alice", "s3cret");
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_server.setHandler([](Exchange &ex) { ex.send(responseHead("200 OK") + "from the server"); });

        THTTPGet get;
        Events events;
        events.watch(&get);
        get.Agent = QStringLiteral("Brisko");
        get.Proxy = proxy.address();
        get.ProxyUser = proxyUser;
        get.ProxyPassword = proxyPassword;
        get.URL = url("/versions.txt?name=x");
        get.FetchText();
        // A longer wait, since a real proxy process sits between the fetch and the server.
        QTRY_COMPARE_WITH_TIMEOUT(events.endings(), 1, 15000);
        // No error even when the proxy refuses: its refusal page arrives as the fetched text.
        QCOMPARE(events.errors, 0);
        if (reachesTheServer) {
            QCOMPARE(events.done.value(0), QStringLiteral("from the server"));
            const RecordedRequest request = m_server.requests().value(0);
            QCOMPARE(request.requestLine, QByteArray("GET /versions.txt?name=x HTTP/1.0"));
            QCOMPARE(request.header("User-Agent"), QByteArray("Brisko"));
        } else {
            // The refusal page names the proxy, and the request never reached the server.
            QVERIFY2(events.done.value(0).contains(QLatin1String("tinyproxy")), qPrintable(events.done.value(0)));
            QCOMPARE(m_server.requestCount(), 0);
        }
    }

    void proxyRequestAsSent_data()
    {
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<QString>("proxyPassword");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("user and password")
            << QStringLiteral("alice") << QStringLiteral("s3cret") << QByteArray("Basic YWxpY2U6czNjcmV0");
        QTest::newRow("empty password still set")
            << QStringLiteral("alice") << QString() << QByteArray("Basic YWxpY2U6");
        QTest::newRow("no user: no credentials") << QString() << QStringLiteral("s3cret") << QByteArray();
    }
    // A recording server in the proxy's place shows exactly what a proxy receives.
    void proxyRequestAsSent()
    {
        QFETCH(QString, proxyUser);
        QFETCH(QString, proxyPassword);
        QFETCH(QByteArray, authorization);
        m_recorder.setHandler([](Exchange &ex) { ex.send(responseHead("200 OK") + "via the proxy"); });
        THTTPGet get;
        Events events;
        events.watch(&get);
        get.Agent = QStringLiteral("Brisko");
        // The recorder takes the proxy's place and answers itself, so m_server must see nothing.
        get.Proxy = QStringLiteral("127.0.0.1:%1").arg(m_recorder.port());
        get.ProxyUser = proxyUser;
        get.ProxyPassword = proxyPassword;
        get.URL = url("/versions.txt");
        get.FetchText();
        QTRY_COMPARE(events.endings(), 1);
        QCOMPARE(events.done, QStringList{QStringLiteral("via the proxy")});
        const RecordedRequest request = m_recorder.requests().value(0);
        // A proxy gets the absolute URL in the request line; origin() has no port here because
        // m_server listens on 80.
        QCOMPARE(request.requestLine, "GET " + m_server.origin() + "/versions.txt HTTP/1.0");
        QCOMPARE(request.header("User-Agent"), QByteArray("Brisko"));
        // Credentials go only with a user name; an empty password still produces the header.
        QCOMPARE(request.hasHeader("Proxy-Authorization"), !authorization.isEmpty());
        QCOMPARE(request.header("Proxy-Authorization"), authorization);
        QCOMPARE(m_server.requestCount(), 0);
    }

    // With no proxy of its own the fetch follows the system's settings, here the environment.
    void environmentProxyWhenNoneIsSet()
    {
        m_recorder.setHandler([](Exchange &ex) { ex.send(responseHead("200 OK") + "via the proxy"); });
        qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(m_recorder.port()));
        THTTPGet get;
        Events events;
        events.watch(&get);
        get.URL = url("/versions.txt");
        get.FetchText();
        // qWaitFor rather than QTRY_COMPARE, so that http_proxy is removed before any check can
        // end the case early and leave it set for later cases.
        const bool ended = QTest::qWaitFor([&] { return events.endings() == 1; }, 10000);
        qunsetenv("http_proxy");
        QVERIFY(ended);
        QCOMPARE(events.done, QStringList{QStringLiteral("via the proxy")});
        QCOMPARE(m_recorder.requests().value(0).requestLine, "GET " + m_server.origin() + "/versions.txt HTTP/1.0");
    }

    void closingTheProgramDuringATransfer_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("worker waiting for the server") << QByteArray("quit-on-input");
        QTest::newRow("worker waiting for the user-interface thread") << QByteArray("quit-on-progress");
    }
    // The program ends normally, reports nothing, and its worker has closed the connection and
    // gone before the process ends.
    void closingTheProgramDuringATransfer()
    {
        QFETCH(QByteArray, mode);
        const bool onProgress = mode == "quit-on-progress";
        // In quit-on-progress mode the server sends 3000 body bytes so a progress step fires; in
        // both modes it then holds until the client closes.
        m_server.setHandler([onProgress](Exchange &ex) {
            if (onProgress)
                ex.send(responseHead("200 OK") + QByteArray(3000, 'x'));
            ex.waitForPeerClose();
        });
        QProcess program;
        // HTTPGET_QUIT_HELPER names the helper program; its arguments are the URL and the mode.
        program.start(QStringLiteral(HTTPGET_QUIT_HELPER), {url("/versions.txt"), QString::fromLatin1(mode)});
        QVERIFY(program.waitForStarted());
        if (!onProgress) {
            // Once the request has arrived the worker is waiting on the server; the line on
            // standard input then ends the helper's event loop.
            QTRY_COMPARE(m_server.requestCount(), 1);
            program.write("quit\n");
        }
        QVERIFY2(program.waitForFinished(30000), "the program did not end");
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, errors.constData());
        QVERIFY2(program.exitCode() == 0, errors.constData());
        // Exactly this line: no "done" or "error" was printed, and the worker was destroyed before
        // the process ended.
        QCOMPARE(program.readAllStandardOutput(), QByteArray("worker freed\n"));
        QTRY_COMPARE(m_server.peerClosures(), 1);
    }

private:
    // No port appears in the URL, since m_server listens on port 80.
    QString url(const QByteArray &path) const { return QString::fromLatin1(m_server.origin() + path); }

    LoopbackServer m_server;
    LoopbackServer m_recorder;
};

QTEST_MAIN(TestHTTPGet)
#include "test_httpget.moc"
