#include "platform/WinInet.h"

#include "LoopbackServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#include <dlfcn.h>

using namespace platform::wininet;

namespace {

// One GET through the layer, the way the fetch component makes it.
struct Request
{
    // A chain of handles: the connection is opened from the session and the request from the
    // connection. A failed open leaves nullptr, which later calls receive unchanged.
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

    // The defaults give a direct HTTP/1.0 GET of "/". The version string reaches the request line,
    // as redirects checks against "GET /final HTTP/1.0".
    Request(const QByteArray &host, quint16 port, const QByteArray &object = "/", const char *version = "HTTP/1.0",
            quint32 accessType = INTERNET_OPEN_TYPE_DIRECT, const char *proxy = nullptr)
    {
        session = InternetOpenA("layer-test", accessType, proxy, nullptr, 0);
        connection = InternetConnectA(session, host.constData(), port, "", "", INTERNET_SERVICE_HTTP, 0, 0);
        request =
            HttpOpenRequestA(connection, "GET", object.constData(), version, "", nullptr, INTERNET_FLAG_RELOAD, 0);
    }
    // Closes in the reverse order of opening. cancelFlagEndsAWaitingCall closes the request itself
    // and nulls it, so the first call here may get nullptr, which misuseFailsCleanly shows returns
    // false.
    ~Request()
    {
        InternetCloseHandle(request);
        InternetCloseHandle(connection);
        InternetCloseHandle(session);
    }
    // The value goes by address with its size, as options take a buffer and length. QVERIFY inside
    // this helper returns only from the helper, so a failure is recorded but the calling case goes
    // on.
    void setTimeout(quint32 option, quint32 ms) { QVERIFY(InternetSetOptionA(request, option, &ms, sizeof ms)); }

    // One read of at most `size` bytes; a null array when it failed.
    QByteArray read(quint32 size = 1025)
    {
        // Allocates the full size up front and then cuts it to the count that the call reports.
        QByteArray block(int(size), '\0');
        quint32 got = 0;
        if (!InternetReadFile(request, block.data(), size, &got))
            return QByteArray();
        block.truncate(int(got));
        // Keeps a successful zero-byte read distinct from a failure: the end of the body gives an
        // empty but non-null array, and a failure gives a null one.
        return block.isNull() ? QByteArray("") : block;
    }
    // Reads to the end; `ok` tells whether the end came without a failure.
    QByteArray readAll(bool *ok)
    {
        // The loop stops on the first empty block, and a null block is also empty. So a failure
        // ends the loop with ok false and returns the bytes that came before it. For the body
        // "ok", the first read gives "ok" and the second gives "", so ok stays true.
        QByteArray body;
        for (;;) {
            const QByteArray block = read();
            *ok = !block.isNull();
            if (block.isEmpty())
                return body;
            body += block;
        }
    }
    // Values longer than 64 bytes fail here. On success the call writes the value's length into
    // size. A non-null index enumerates repeated headers, as headerQuery shows when index moves
    // from 0 to 1.
    QByteArray query(quint32 level, quint32 *index = nullptr)
    {
        char value[64];
        quint32 size = sizeof value;
        if (!HttpQueryInfoA(request, level, value, &size, index))
            return QByteArray();
        return QByteArray(value, int(size));
    }
};

// Frames one chunk of a chunked body as hex length, CRLF, data, CRLF. "first " gives "6\r\nfirst
// \r\n", and "and second" gives "a\r\nand second\r\n".
QByteArray chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}



} // namespace

// QtTest runs the private slots in the order they are declared, which
// libcurlIsLoadedByTheFirstRequest relies on. A slot named with _data supplies the rows for the
// slot of the same name.
class TestWinInet : public QObject
{
    Q_OBJECT

private slots:
    // Clearing every proxy variable lets the direct and "preconfigured: none" rows see no proxy.
    // Only proxySettings sets http_proxy, and only for the length of one send.
    void initTestCase()
    {
        // Only the cases that ask for a proxy get one.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
        // Port 0 lets the system pick a free port. Cases read it back through port() and origin().
        QVERIFY(m_server.listen("127.0.0.1", 0));
        QVERIFY(m_other.listen("127.0.0.1", 0));
    }

    // Clears only after waitUntilIdle, so requestCount and requests().value(0) in each case see
    // just that case's traffic.
    void init()
    {
        m_server.waitUntilIdle();
        m_other.waitUntilIdle();
        m_server.clear();
        m_other.clear();
    }

    // libcurl and the thirty libraries it brings are loaded by the first request sent, not with
    // the program nor by opening handles. Runs first, before any other case has sent one.
    void libcurlIsLoadedByTheFirstRequest()
    {
        // With RTLD_NOLOAD, dlopen returns a handle only if the library is already in the process
        // and never loads it, so checking does not change the answer.
        const auto loaded = [] { return dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD) != nullptr; };
        QVERIFY(!loaded());
        m_server.setHandler([](Exchange &ex) { ex.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
        Request r(m_server.address(), m_server.port(), "/first", "HTTP/1.1");
        // Opening all three handles must still not have pulled the library in.
        QVERIFY(!loaded());
        QVERIFY(HttpSendRequestA(r.request, nullptr, 0, nullptr, 0));
        QVERIFY(loaded());
        bool ok = false;
        QCOMPARE(r.readAll(&ok), QByteArray("ok"));
        QVERIFY(ok);
    }

    // Each read hands over what has arrived, so the first part of a chunked body is there
    // while the server still holds back the rest.
    void chunkedBodyArrivesAsItComes()
    {
        // The handler sends the head and the first chunk, then waits on this gate before sending
        // the rest and the terminating zero chunk.
        Gate rest;
        m_server.setHandler([&](Exchange &ex) {
            ex.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunk("first "));
            if (ex.waitFor(rest))
                ex.send(chunk("and second") + "0\r\n\r\n");
        });
        Request r(m_server.address(), m_server.port(), "/chunked", "HTTP/1.1");
        QVERIFY(HttpSendRequestA(r.request, nullptr, 0, nullptr, 0));
        QCOMPARE(m_server.requests().value(0).requestLine, QByteArray("GET /chunked HTTP/1.1"));
        // A chunked response carries no Content-Length, so the query fails with header-not-found
        // instead of returning a value.
        QVERIFY(r.query(HTTP_QUERY_CONTENT_LENGTH).isNull());
        QCOMPARE(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
        // The 1025-byte read returns only the decoded first chunk, without its framing, while the
        // rest is still held back.
        QCOMPARE(r.read(), QByteArray("first "));
        // Opening the gate only after the first read proves that this read did not wait for the
        // whole body.
        rest.open();
        bool ok = false;
        QCOMPARE(r.readAll(&ok), QByteArray("and second"));
        QVERIFY(ok);
    }

    void readsNeverExceedTheRequestedSize()
    {
        // Ten body bytes, read back in requests of four bytes.
        m_server.setHandler([](Exchange &ex) { ex.send(responseHead("200 OK") + "abcdefghij"); });
        Request r(m_server.address(), m_server.port());
        QVERIFY(HttpSendRequestA(r.request, nullptr, 0, nullptr, 0));
        // The reads give 4, 4 and 2 bytes, then an empty non-null array for the clean end.
        QCOMPARE(r.read(4), QByteArray("abcd"));
        QCOMPARE(r.read(4), QByteArray("efgh"));
        QCOMPARE(r.read(4), QByteArray("ij"));
        QCOMPARE(r.read(4), QByteArray(""));
    }

    // In the "ends at the announced length" row, the header says 6 and is followed by "abcdefXYZ",
    // so only "abcdef" may be returned and the last three bytes must never show.
    void contentLengthFraming_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QByteArray>("contentLength");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not a number: read to the close")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: twelve\r\n\r\ntwelve bytes") << QByteArray("twelve")
            << QByteArray("twelve bytes");
        QTest::newRow("ends at the announced length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdefXYZ") << QByteArray("6")
            << QByteArray("abcdef");
        QTest::newRow("empty") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << QByteArray("0")
                               << QByteArray();
    }
    // The server keeps the connection open: a body with a valid length ends without its close.
    void contentLengthFraming()
    {
        QFETCH(QByteArray, response);
        QFETCH(QByteArray, contentLength);
        QFETCH(QByteArray, body);
        // Only the row whose length is not a number must be framed by the close, so only its
        // handler returns at once. The other rows hold the connection until the client closes it.
        const bool toTheClose = contentLength == "twelve";
        m_server.setHandler([response, toTheClose](Exchange &ex) {
            ex.send(response);
            if (!toTheClose)
                ex.waitForPeerClose();
        });
        Request r(m_server.address(), m_server.port());
        // The 2000 ms receive timeout means that a layer which waited for a close on the framed
        // rows would fail the readAll check instead of hanging.
        r.setTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, 2000);
        QVERIFY(HttpSendRequestA(r.request, nullptr, 0, nullptr, 0));
        // The header comes back as sent, even the non-numeric "twelve".
        QCOMPARE(r.query(HTTP_QUERY_CONTENT_LENGTH), contentLength);
        bool ok = false;
        QCOMPARE(r.readAll(&ok), body);
        QVERIFY(ok);
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("toOther");
        QTest::newRow("302 relative") << QByteArray("/final") << QByteArray("302 Found") << false;
        QTest::newRow("301 to another server") << QByteArray() << QByteArray("301 Moved Permanently") << true;
        QTest::newRow("307") << QByteArray("/final") << QByteArray("307 Temporary Redirect") << false;
    }
    // The final response's body and headers are what the caller sees; the redirect's own body
    // never shows.
    void redirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, status);
        QFETCH(bool, toOther);
        if (toOther)
            location = m_other.origin() + "/final";
        // Shared by both servers: only a GET of /final gets the 8-byte 200 answer, and anything
        // else gets a 404.
        const auto answer = [](Exchange &ex) {
            if (ex.request.requestLine.startsWith("GET /final "))
                ex.send(responseHead("200 OK", {"Content-Length: 8"}) + "arrived!");
            else
                ex.send(responseHead("404 Not Found") + "wrong");
        };
        m_other.setHandler(answer);
        // The handler captures location and status by reference; they stay alive until the request
        // finishes within this case.
        m_server.setHandler([&](Exchange &ex) {
            if (ex.request.requestLine.startsWith("GET /start "))
                ex.send(responseHead(status, {"Location: " + location, "Content-Length: 9"}) + "moved on!");
            else
                answer(ex);
        });
        Request r(m_server.address(), m_server.port(), "/start");
        QVERIFY(HttpSendRequestA(r.request, nullptr, 0, nullptr, 0));
        QCOMPARE(r.query(HTTP_QUERY_STATUS_CODE), QByteArray("200"));
        QCOMPARE(r.query(HTTP_QUERY_CONTENT_LENGTH), QByteArray("8"));
        bool ok = false;
        QCOMPARE(r.readAll(&ok), QByteArray("arrived!"));
        QVERIFY(ok);
        // The redirect went to the expected server and kept both the relative path and the
        // HTTP/1.0 version.
        QCOMPARE((toOther ? m_other : m_server).requests().last().requestLine, QByteArray("GET /final HTTP/1.0"));
    }

    void endlessRedirectsFail()
    {
        // Every reply points back at /again, the path that was just requested, so following
        // redirects never ends.
        m_server.setHandler([](Exchange &ex) { ex.send(responseHead("302 Found", {"Location: /again"})); });
        Request r(m_server.address(), m_server.port(), "/again");
        QVERIFY(!HttpSendRequestA(r.request, nullptr, 0, nullptr, 0));
        QCOMPARE(GetLastError(), ERROR_HTTP_REDIRECT_FAILED);
        // A request whose send failed has no body to read, so the read fails.
        QVERIFY(r.read().isNull());
    }

    // A server that keeps a request going without ever stalling long enough for the receive
    // timeout still cannot hold the caller past the whole request's deadline; and a redirect
    // whose connection is held open stalls like any other answer. Given up on, each server
    // here would finish its answer properly, so a layer that waited for it would succeed.
    void hostileServersCannotHoldTheCaller_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<bool>("sendSucceeds");
        QTest::newRow("redirect held open") << QByteArray("redirect") << false;
        QTest::newRow("headers trickled") << QByteArray("headers") << false;
        QTest::newRow("body trickled") << QByteArray("body") << true;
    }
    void hostileServersCannotHoldTheCaller()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(bool, sendSucceeds);
        // A request for /final, which only the redirect scenario can reach, gets a complete
        // answer; the count check at the end shows that it is never made.
        m_server.setHandler([scenario](Exchange &ex) {
            if (ex.request.requestLine.startsWith("GET /final ")) {
                ex.send(responseHead("200 OK", {"Content-Length: 8"}) + "arrived!");
                return;
            }
            if (scenario == "redirect") {
                ex.send(responseHead("302 Found", {"Location: /final"}));
                // The 302 has no Content-Length and its connection is held for up to 8 s, longer
                // than either timeout.
                ex.waitForPeerClose(8000);
                return;
            }
            ex.send(scenario == "headers" ? QByteArray("HTTP/1.0 200 OK\r\n") : responseHead("200 OK"));
            // 60 sends 100 ms apart: each gap is well under the 700 ms receive timeout, but the
            // whole runs about 6 s, far past the 1500 ms total timeout. The loop stops once a send
            // fails.
            for (int i = 0; i < 60; ++i) {
                if (!ex.send(scenario == "headers" ? "X-Slow-" + QByteArray::number(i) + ": x\r\n" : QByteArray("x")))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // After 60 trickled header lines the head is finished with a body, which a caller that
            // waited would then get.
            if (scenario == "headers")
                ex.send("\r\nall there");
        });
        Request r(m_server.address(), m_server.port(), "/start");
        r.setTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, 700);
        r.setTimeout(INTERNET_OPTION_TOTAL_TIMEOUT, 1500);
        // The two scenarios that stall before the head is complete fail in send. The body scenario
        // sends its head at once, so its send succeeds and it fails later while reading.
        QCOMPARE(HttpSendRequestA(r.request, nullptr, 0, nullptr, 0), sendSucceeds);
        if (sendSucceeds) {
            QByteArray body;
            // The body must end in a failed read, never an empty one, and what came before it must
            // be only the trickled "x" bytes.
            for (QByteArray block = r.read(); !block.isNull(); block = r.read()) {
                QVERIFY2(!block.isEmpty(), "the body must not end normally");
                body += block;
            }
            QVERIFY(!body.isEmpty());
            QCOMPARE(body, QByteArray(body.size(), 'x'));
        }
        QCOMPARE(GetLastError(), ERROR_INTERNET_TIMEOUT);
        QVERIFY(r.read().isNull());
        // One request only: in the redirect scenario, /final was never requested.
        QCOMPARE(m_server.requestCount(), 1);
    }

    // A site that has moved to https is followed there, certificate checked.
    void redirectToHttps_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted certificate") << true;
        QTest::newRow("unknown certificate") << false;
    }
    void redirectToHttps()
    {
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess make;
        make.setWorkingDirectory(dir.path());
        make.start(QStringLiteral("openssl"),
                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1", "-keyout", "key.pem", "-out", "cert.pem"});
        QVERIFY(make.waitForFinished(30000));
        QCOMPARE(make.exitCode(), 0);
        // s_server with -WWW serves files from its working directory, so this file answers the
        // path /final.
        QFile page(dir.filePath(QStringLiteral("final")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("secure!");
        page.close();

        const quint16 port = freePort();
        QProcess tls;
        tls.setWorkingDirectory(dir.path());
        tls.start(QStringLiteral("openssl"), {"s_server", "-quiet", "-accept", "127.0.0.1:" + QString::number(port),
                                              "-cert", "cert.pem", "-key", "key.pem", "-WWW"});
        QVERIFY(tls.waitForStarted());
        // Retries until the TLS server accepts connections, since start returns before openssl is
        // listening.
        QTRY_VERIFY(accepts(port));

        m_server.setHandler([port](Exchange &ex) {
            ex.send(responseHead("301 Moved Permanently",
                                 {"Location: https://127.0.0.1:" + QByteArray::number(port) + "/final"}));
        });
        Request r(m_server.address(), m_server.port(), "/start");
        // The untrusted row points the CA file at a name that is never created, so the server's
        // certificate cannot be verified.
        const QByteArray ca = dir.filePath(trusted ? "cert.pem" : "missing.pem").toLocal8Bit();
        // The CA file is set on the request handle and applies to the https hop reached by
        // following the redirect.
        QVERIFY(InternetSetOptionA(r.request, INTERNET_OPTION_CA_FILE, ca.constData(), quint32(ca.size())));
        r.setTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, 5000);
        const bool sent = HttpSendRequestA(r.request, nullptr, 0, nullptr, 0);
        // The TLS server is stopped right after the send and before any check, since a failing
        // QCOMPARE returns from the case at once.
        tls.kill();
        tls.waitForFinished();
        QCOMPARE(sent, trusted);
        if (trusted) {
            QCOMPARE(r.query(HTTP_QUERY_STATUS_CODE), QByteArray("200"));
            bool ok = false;
            QCOMPARE(r.readAll(&ok), QByteArray("secure!"));
            QVERIFY(ok);
        }
    }

    void ipv6_data()
    {
        QTest::addColumn<QByteArray>("serverName");
        QTest::newRow("bare") << QByteArray("::1");
        QTest::newRow("bracketed") << QByteArray("[::1]");
    }
    void ipv6()
    {
        QFETCH(QByteArray, serverName);
        LoopbackServer server;
        // Skipped rather than failed on machines that cannot bind the IPv6 loopback.
        if (!server.listen("::1", 0))
            QSKIP("this machine has no IPv6 loopback");
        server.setHandler([](Exchange &ex) { ex.send(responseHead("200 OK") + "over IPv6"); });
        Request r(serverName, server.port(), "/six");
        QVERIFY(HttpSendRequestA(r.request, nullptr, 0, nullptr, 0));
        bool ok = false;
        QCOMPARE(r.readAll(&ok), QByteArray("over IPv6"));
        QVERIFY(ok);
        // In both rows the Host header puts the IPv6 address in brackets and appends the port.
        QCOMPARE(server.requests().value(0).header("Host"), QByteArray("[::1]:") + QByteArray::number(server.port()));
    }

    void headerQuery()
    {
        m_server.setHandler([](Exchange &ex) {
            ex.send(responseHead("404 Not Found", {"Content-Length: 12345"}) + QByteArray(12345, 'x'));
        });
        Request r(m_server.address(), m_server.port());
        char tiny[3];
        quint32 size = sizeof tiny;
        // Querying before the send fails because the request is not yet in a state that has
        // headers.
        QVERIFY(!HttpQueryInfoA(r.request, HTTP_QUERY_CONTENT_LENGTH, tiny, &size, nullptr));
        QCOMPARE(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);

        QVERIFY(HttpSendRequestA(r.request, nullptr, 0, nullptr, 0));
        QVERIFY(!HttpQueryInfoA(r.request, HTTP_QUERY_CONTENT_LENGTH, tiny, &size, nullptr));
        QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // The required size is reported as 6, one more than the five characters of "12345".
        QCOMPARE(size, 6u);
        quint32 index = 0;
        // Index 0 gives the first Content-Length, and the call advances index to 1.
        QCOMPARE(r.query(HTTP_QUERY_CONTENT_LENGTH, &index), QByteArray("12345"));
        QCOMPARE(index, 1u);
        // With index at 1 there is no second Content-Length header, so the query fails with
        // header-not-found.
        QVERIFY(r.query(HTTP_QUERY_CONTENT_LENGTH, &index).isNull());
        QCOMPARE(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
        QCOMPARE(r.query(HTTP_QUERY_STATUS_CODE), QByteArray("404"));
        // The same level with an extra flag bit set is rejected as an invalid query rather than
        // ignored.
        QVERIFY(r.query(HTTP_QUERY_CONTENT_LENGTH | 0x20000000).isNull());
        QCOMPARE(GetLastError(), ERROR_HTTP_INVALID_QUERY_REQUEST);
        bool ok = false;
        // The whole 12345-byte body of a 404 is still readable, taken through reads of at most
        // 1025 bytes each.
        QCOMPARE(r.readAll(&ok).size(), 12345);
        QVERIFY(ok);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<bool>("sendSucceeds");
        QTest::addColumn<QByteArray>("bodyBeforeFailure");
        QTest::addColumn<quint32>("error");
        QTest::newRow("connection refused")
            << QByteArray("refused") << QByteArray() << false << QByteArray() << ERROR_INTERNET_CANNOT_CONNECT;
        QTest::newRow("never accepted") << QByteArray("unanswered") << QByteArray() << false << QByteArray()
                                        << ERROR_INTERNET_TIMEOUT;
        QTest::newRow("name under .invalid") << QByteArray("no-such-host.invalid") << QByteArray() << false
                                             << QByteArray() << ERROR_INTERNET_NAME_NOT_RESOLVED;
        QTest::newRow("host with a port") << QByteArray("127.0.0.1:8080") << QByteArray() << false << QByteArray()
                                          << ERROR_INTERNET_NAME_NOT_RESOLVED;
        QTest::newRow("host with a path")
            << QByteArray("127.0.0.1/x") << QByteArray() << false << QByteArray() << ERROR_INTERNET_NAME_NOT_RESOLVED;
        QTest::newRow("silent server") << QByteArray() << QByteArray("silent") << false << QByteArray()
                                       << ERROR_INTERNET_TIMEOUT;
        QTest::newRow("server stalls in the body")
            << QByteArray() << QByteArray("stall") << true << QByteArray("partial") << ERROR_INTERNET_TIMEOUT;
        // The row declares 100 bytes but delivers ten, and then the connection is closed.
        QTest::newRow("body cut short") << QByteArray() << QByteArray("short") << true << QByteArray("only ten b")
                                        << ERROR_INTERNET_CONNECTION_RESET;
        QTest::newRow("no response at all")
            << QByteArray() << QByteArray("close") << false << QByteArray() << ERROR_INTERNET_CONNECTION_RESET;
    }
    void failures()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, scenario);
        QFETCH(bool, sendSucceeds);
        QFETCH(QByteArray, bodyBeforeFailure);
        QFETCH(quint32, error);
        // "stall" sends part of a body and then holds; "short" sends ten of the 100 announced
        // bytes and returns. "close" sends nothing and returns; "silent" sends nothing and holds
        // until the client goes away.
        m_server.setHandler([scenario](Exchange &ex) {
            if (scenario == "stall")
                ex.send(responseHead("200 OK") + "partial");
            else if (scenario == "short")
                ex.send(responseHead("200 OK", {"Content-Length: 100"}) + "only ten b");
            if (scenario != "short" && scenario != "close")
                ex.waitForPeerClose();
        });
        // The rows with a host name never get to connect, so port 80 is only a placeholder there.
        quint16 port = 80;
        UnansweredListener unanswered;
        if (host == "refused") {
            // Port 80 on a random loopback address, where the row expects the connection to be
            // refused.
            host = LoopbackServer::randomLoopbackAddress();
        } else if (host == "unanswered") {
            host = "127.0.0.1";
            // UnansweredListener listens without answering; this row expects a connect timeout.
            QVERIFY(unanswered.listen(host, 0));
            port = unanswered.port();
        } else if (host.isEmpty()) {
            host = m_server.address();
            port = m_server.port();
        }
        Request r(host, port);
        // The short 300 ms timeouts keep the rows that stall within a fraction of a second each.
        r.setTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
        r.setTimeout(INTERNET_OPTION_CONNECT_TIMEOUT, 300);
        QCOMPARE(HttpSendRequestA(r.request, nullptr, 0, nullptr, 0), sendSucceeds);
        if (!sendSucceeds) {
            QCOMPARE(GetLastError(), error);
            // A read after a failed send also fails, and it leaves the same last error in place.
            QVERIFY(r.read().isNull());
            QCOMPARE(GetLastError(), error);
            return;
        }
        QByteArray body;
        // The body must end in a failure, not a clean empty read, and must match the bytes the
        // server got out before it failed.
        for (QByteArray block = r.read(); !block.isNull(); block = r.read()) {
            QVERIFY2(!block.isEmpty(), "the body must not end normally");
            body += block;
        }
        QCOMPARE(GetLastError(), error);
        QCOMPARE(body, bodyBeforeFailure);
    }

    // The cancel flag reaches a call that waits for a server that sends nothing.
    void cancelFlagEndsAWaitingCall()
    {
        m_server.setHandler([](Exchange &ex) {
            ex.send(responseHead("200 OK"));
            ex.waitForPeerClose();
        });
        // Declared before r, so the flag outlives every handle that holds its address.
        std::atomic<bool> cancel{false};
        Request r(m_server.address(), m_server.port());
        // The option gets the flag's address, so a later store from another thread reaches the
        // layer while a call is in progress.
        QVERIFY(InternetSetOptionA(r.request, INTERNET_OPTION_CANCEL_FLAG, &cancel, sizeof cancel));
        QVERIFY(HttpSendRequestA(r.request, nullptr, 0, nullptr, 0));
        std::thread canceller([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel = true;
        });
        // The server sent a head with no body and holds the connection, so only the flag can end
        // this read.
        QVERIFY(r.read().isNull());
        canceller.join();
        QCOMPARE(GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
        // Closing only the request, then nulling it so the destructor does not close it again,
        // must make the server see the connection close while the session and connection handles
        // stay open.
        InternetCloseHandle(r.request);
        r.request = nullptr;
        QTRY_COMPARE(m_server.peerClosures(), 1);
    }

    void cancelledBeforeSending()
    {
        std::atomic<bool> cancel{true};
        Request r(m_server.address(), m_server.port());
        // The flag is already set and is put on the session after r's own connection and request
        // were opened, so the new handles below are made after the flag.
        QVERIFY(InternetSetOptionA(r.session, INTERNET_OPTION_CANCEL_FLAG, &cancel, sizeof cancel));
        HINTERNET connection = InternetConnectA(r.session, m_server.address().constData(), m_server.port(), "", "",
                                                INTERNET_SERVICE_HTTP, 0, 0);
        // Null verb and version are accepted here, and the send that follows fails on the flag
        // alone.
        HINTERNET request = HttpOpenRequestA(connection, nullptr, "/", nullptr, nullptr, nullptr, 0, 0);
        QVERIFY(!HttpSendRequestA(request, nullptr, 0, nullptr, 0));
        QCOMPARE(GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
        // Cancelled before anything left: the server never got a request.
        QCOMPARE(m_server.requestCount(), 0);
        InternetCloseHandle(request);
        InternetCloseHandle(connection);
    }

    void proxySettings_data()
    {
        QTest::addColumn<quint32>("accessType");
        QTest::addColumn<QByteArray>("proxyList");
        QTest::addColumn<bool>("environmentProxy");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("explicit proxy") << INTERNET_OPEN_TYPE_PROXY << QByteArray("PROXY") << false << true;
        QTest::newRow("per-scheme list") << INTERNET_OPEN_TYPE_PROXY << QByteArray("https=127.0.0.1:9;http=PROXY")
                                         << false << true;
        QTest::newRow("list without http") << INTERNET_OPEN_TYPE_PROXY << QByteArray("https=PROXY") << false << false;
        QTest::newRow("explicit proxy beats the environment")
            << INTERNET_OPEN_TYPE_PROXY << QByteArray("PROXY") << true << true;
        QTest::newRow("preconfigured: environment") << INTERNET_OPEN_TYPE_PRECONFIG << QByteArray() << true << true;
        QTest::newRow("preconfigured: none") << INTERNET_OPEN_TYPE_PRECONFIG << QByteArray() << false << false;
        QTest::newRow("direct ignores the environment") << INTERNET_OPEN_TYPE_DIRECT << QByteArray() << true << false;
    }
    // The other loopback server plays the proxy: it answers whatever reaches it.
    void proxySettings()
    {
        QFETCH(quint32, accessType);
        QFETCH(QByteArray, proxyList);
        QFETCH(bool, environmentProxy);
        QFETCH(bool, throughProxy);
        const QByteArray proxy = "127.0.0.1:" + QByteArray::number(m_other.port());
        // "PROXY" is a placeholder in the rows, replaced by the address of m_other, which plays
        // the proxy.
        proxyList.replace("PROXY", proxy);
        m_other.setHandler([](Exchange &ex) { ex.send(responseHead("200 OK") + "from the proxy"); });
        m_server.setHandler([](Exchange &ex) { ex.send(responseHead("200 OK") + "from the server"); });
        if (environmentProxy)
            qputenv("http_proxy", "http://" + proxy);
        HINTERNET session =
            InternetOpenA("agent", accessType, proxyList.isEmpty() ? nullptr : proxyList.constData(), nullptr, 0);
        HINTERNET connection = InternetConnectA(session, m_server.address().constData(), m_server.port(), nullptr,
                                                nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET request = HttpOpenRequestA(connection, "GET", "/p?q=1", "HTTP/1.0", nullptr, nullptr, 0, 0);
        const bool sent = HttpSendRequestA(request, nullptr, 0, nullptr, 0);
        // Unset right after the send and before any check, so a failing check, which returns from
        // the case, cannot leave http_proxy set for later cases.
        qunsetenv("http_proxy");
        QVERIFY(sent);
        char body[64] = {};
        quint32 got = 0;
        // Reads one byte less than the zeroed buffer so that QByteArray(body) still finds a
        // terminating null.
        QVERIFY(InternetReadFile(request, body, sizeof body - 1, &got));
        QCOMPARE(QByteArray(body), throughProxy ? QByteArray("from the proxy") : QByteArray("from the server"));
        if (throughProxy) {
            // Through the proxy, the request line carries the origin server's absolute URL instead
            // of the bare path.
            QCOMPARE(m_other.requests().value(0).requestLine, "GET " + m_server.origin() + "/p?q=1 HTTP/1.0");
        }
        InternetCloseHandle(request);
        InternetCloseHandle(connection);
        InternetCloseHandle(session);
    }

    void misuseFailsCleanly()
    {
        char buffer[16];
        quint32 size = sizeof buffer;
        // A null handle fails with invalid-handle instead of being dereferenced.
        QVERIFY(!InternetReadFile(nullptr, buffer, size, &size));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QVERIFY(!InternetConnectA(nullptr, "127.0.0.1", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        // Closing a null handle reports failure.
        QVERIFY(!InternetCloseHandle(nullptr));

        HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        QVERIFY(session);
        // A request can only be opened from a connection handle, not from a session.
        QVERIFY(!HttpOpenRequestA(session, "GET", "/", nullptr, nullptr, nullptr, 0, 0));
        QCOMPARE(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        HINTERNET connection =
            InternetConnectA(session, "127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        QVERIFY(connection);
        // Only GET is accepted as a verb; POST fails with invalid-parameter.
        QVERIFY(!HttpOpenRequestA(connection, "POST", "/", nullptr, nullptr, nullptr, 0, 0));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        HINTERNET request = HttpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
        QVERIFY(request);
        // Reading before the send fails because of the handle's state, not its type.
        QVERIFY(!InternetReadFile(request, buffer, size, &size));
        QCOMPARE(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        QVERIFY(!InternetSetOptionA(session, 12345, buffer, 4));
        QCOMPARE(GetLastError(), ERROR_INTERNET_INVALID_OPTION);

        // Closing the session leaves what was made from it usable, and a closed handle stays
        // invalid.
        QVERIFY(InternetCloseHandle(session));
        // A handle that was already closed fails with invalid-handle on the second close.
        QVERIFY(!InternetCloseHandle(session));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QVERIFY(!InternetSetOptionA(session, INTERNET_OPTION_PROXY_USERNAME, "x", 1));
        // The request and connection still close successfully after their session has been closed.
        QVERIFY(InternetCloseHandle(request));
        QVERIFY(InternetCloseHandle(connection));
    }

private:
    // Shared by every case. init clears both before each one, and each case installs its own
    // handler.
    LoopbackServer m_server;
    LoopbackServer m_other;
};

// Runs the test object's slots without creating a GUI application object.
QTEST_GUILESS_MAIN(TestWinInet)
#include "test_wininet.moc"
