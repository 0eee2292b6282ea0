// The HTTP layer's handling of responses: the input is what a server sends back (status line,
// headers, plain or chunked body), served over loopback to the request the update check makes.
// Every request goes through this process's own server as a proxy, so a redirect in the input
// never leaves the machine.
#include "FuzzCheck.h"
#include "platform/WinInet.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace platform::wininet;

namespace {

// Fuzzes the HTTP client against a loopback server that replays each input. LLVMFuzzerInitialize
// binds a listener, records its port and starts a detached serve thread. Each
// LLVMFuzzerTestOneInput stores the input as the next reply under responseLock, then issues one
// GET through that port as proxy. The serve thread copies the reply per connection. This relies on
// initialization running before any test, or port stays 0.
std::mutex responseLock;
QByteArray response;
int port = 0;

void serve(int listener)
{
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        timeval wait{2, 0};
        // A two-second receive timeout keeps a client that never finishes its request from
        // blocking the single serve thread forever.
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // The request up to its blank line.
        QByteArray request;
        char buffer[4096];
        // The request is only drained, never parsed: reading stops at the blank line or at 64 KiB,
        // whichever comes first.
        while (!request.contains("\r\n\r\n") && request.size() < 65536) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
        }
        QByteArray answer;
        {
            // The reply is copied under the lock because the fuzzing thread replaces it for the
            // next input.
            std::lock_guard<std::mutex> lock(responseLock);
            answer = response;
        }
        qsizetype sent = 0;
        while (sent < answer.size()) {
            // MSG_NOSIGNAL turns a peer that has already closed into a failed send instead of a
            // SIGPIPE that would end the process.
            const ssize_t n = send(client, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        // Closing after the last byte marks the end of a body that has no length of its own.
        shutdown(client, SHUT_RDWR);
        close(client);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed port asks the kernel for a free one, which getsockname reads back below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Without a listener no input could be served, so any failure here aborts.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    std::thread(serve, listener).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        std::lock_guard<std::mutex> lock(responseLock);
        response = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    }
    const QByteArray proxy = "127.0.0.1:" + QByteArray::number(port);
    HINTERNET session = InternetOpenA("Brisko fuzz", INTERNET_OPEN_TYPE_PROXY, proxy.constData(), nullptr, 0);
    FUZZ_CHECK(session);
    const quint32 connectMs = 2000, stallMs = 2000, totalMs = 5000;
    InternetSetOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
    InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs);
    InternetSetOptionA(session, INTERNET_OPTION_TOTAL_TIMEOUT, &totalMs, sizeof totalMs);
    HINTERNET connection =
        InternetConnectA(session, "downloads.example", INTERNET_DEFAULT_HTTP_PORT, "", "", INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = connection ? HttpOpenRequestA(connection, "GET", "/versions.txt?name=user", "HTTP/1.0", "",
                                                      nullptr, INTERNET_FLAG_RELOAD, 0)
                                   : nullptr;
    if (request && HttpSendRequestA(request, nullptr, 0, nullptr, 0)) {
        char text[1024];
        quint32 textSize = sizeof text;
        quint32 index = 0;
        if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &textSize, &index))
            FUZZ_CHECK(textSize < sizeof text);
        textSize = sizeof text;
        index = 0;
        // The result is ignored; the call only exercises status-line parsing on the input.
        HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, text, &textSize, &index);

        // The body is part of one response, so never longer than what the server sent.
        qint64 received = 0;
        char block[1025];
        for (;;) {
            quint32 got = 0;
            if (!InternetReadFile(request, block, sizeof block, &got) || got == 0)
                break;
            FUZZ_CHECK(got <= sizeof block);
            received += got;
        }
        // However the body is framed, it cannot yield more bytes than the input held.
        FUZZ_CHECK(received <= qint64(size));
    }
    // Handles are closed child first: request, then connection, then session.
    if (request)
        InternetCloseHandle(request);
    if (connection)
        InternetCloseHandle(connection);
    InternetCloseHandle(session);
    return 0;
}
