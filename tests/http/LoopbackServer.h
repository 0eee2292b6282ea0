#pragma once

// A small HTTP server on a loopback address for the tests. Each connection gets a thread of
// its own: the request head is read and recorded, then the test's handler answers with raw
// bytes, and can hold back, stall or stream without end while the test looks on.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct RecordedRequest
{
    QByteArray requestLine;
    QList<QPair<QByteArray, QByteArray>> headers;

    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

// Opened by the test to let a waiting handler go on.
class Gate
{
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // False when `stopping` came first.
    bool wait(const std::atomic<bool> &stopping)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_open) {
            if (stopping)
                return false;
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class LoopbackServer;

// One connection as its handler sees it.
class Exchange
{
public:
    Exchange(int fd, LoopbackServer *server, RecordedRequest request)
        : request(std::move(request))
        , m_fd(fd)
        , m_server(server)
    {}

    RecordedRequest request;

    // False once the client has gone.
    bool send(const QByteArray &data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    inline bool waitFor(Gate &gate);
    // Waits until the client closes the connection; true when it did. With a timeout, gives
    // up after that many milliseconds, as a server that stops holding on would.
    inline bool waitForPeerClose(int timeoutMs = -1);

private:
    int m_fd;
    LoopbackServer *m_server;
};

class LoopbackServer
{
public:
    using Handler = std::function<void(Exchange &)>;

    LoopbackServer() = default;
    ~LoopbackServer() { stop(); }

    // Listens on `address` ("127.0.0.1", "::1", ...) and `port` (0: any free one).
    bool listen(const QByteArray &address, quint16 port)
    {
        const bool v6 = address.contains(':');
        m_listenFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listenFd < 0)
            return false;
        const int yes = 1;
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (v6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            inet_pton(AF_INET6, address.constData(), &a->sin6_addr);
            length = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            inet_pton(AF_INET, address.constData(), &a->sin_addr);
            length = sizeof *a;
        }
        if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || ::listen(m_listenFd, 16) != 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
            return false;
        }
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&storage), &length);
        m_port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                          : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
        m_address = address;
        m_acceptor = std::thread([this] { acceptLoop(); });
        return true;
    }

    // Port 80, which the program always uses, on an address of its own in 127.0.0.0/8 so that
    // test runs side by side never meet. Needs the right to bind port 80 (root).
    bool listenOnPort80()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (listen(randomLoopbackAddress(), 80))
                return true;
        }
        return false;
    }

    static QByteArray randomLoopbackAddress()
    {
        QRandomGenerator *random = QRandomGenerator::global();
        return QByteArray("127.") + QByteArray::number(random->bounded(16, 250)) + '.' +
               QByteArray::number(random->bounded(1, 255)) + '.' + QByteArray::number(random->bounded(1, 255));
    }

    void setHandler(Handler handler)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handler = std::move(handler);
    }

    QByteArray address() const { return m_address; }
    quint16 port() const { return m_port; }
    // "http://address:port" as a client would name this server; without the port for port 80.
    QByteArray origin() const
    {
        const QByteArray host = m_address.contains(':') ? '[' + m_address + ']' : m_address;
        return "http://" + host + (m_port == 80 ? QByteArray() : ':' + QByteArray::number(m_port));
    }

    QList<RecordedRequest> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    int requestCount() const { return requests().size(); }
    int peerClosures() const { return m_peerClosures; }
    qint64 bytesSent() const { return m_bytesSent; }
    void addBytesSent(qint64 n) { m_bytesSent += n; }
    // Waits a while for the connections of earlier cases to end, so that what they still
    // record is not counted for the next one.
    void waitUntilIdle()
    {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_openFds.empty())
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
        m_peerClosures = 0;
        m_bytesSent = 0;
    }

    void stop()
    {
        if (m_listenFd < 0)
            return;
        m_stopping = true;
        m_acceptor.join();
        ::close(m_listenFd);
        m_listenFd = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_openFds)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread &t : m_connections)
            t.join();
        m_connections.clear();
    }

    const std::atomic<bool> &stopping() const { return m_stopping; }

private:
    friend class Exchange;

    void acceptLoop()
    {
        while (!m_stopping) {
            pollfd p{m_listenFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_openFds.push_back(fd);
            m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        QByteArray head;
        char buffer[4096];
        while (!head.contains("\r\n\r\n") && !m_stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, n);
        }
        if (head.contains("\r\n\r\n")) {
            RecordedRequest request;
            const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
            request.requestLine = lines.value(0).trimmed();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.append(request);
                handler = m_handler;
            }
            Exchange exchange(fd, this, request);
            if (handler)
                handler(exchange);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openFds.erase(std::remove(m_openFds.begin(), m_openFds.end(), fd), m_openFds.end());
        ::close(fd);
    }

    int m_listenFd = -1;
    quint16 m_port = 0;
    QByteArray m_address;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    std::vector<int> m_openFds;
    std::vector<std::thread> m_connections;
    std::atomic<int> m_peerClosures{0};
    std::atomic<qint64> m_bytesSent{0};
};

bool Exchange::waitFor(Gate &gate)
{
    return gate.wait(m_server->stopping());
}

bool Exchange::waitForPeerClose(int timeoutMs)
{
    char buffer[512];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_server->stopping() && (timeoutMs < 0 || std::chrono::steady_clock::now() < until)) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ++m_server->m_peerClosures;
            return true;
        }
    }
    return false;
}

// Response heads the handlers send.
inline QByteArray responseHead(const QByteArray &status, const QList<QByteArray> &headers = {})
{
    QByteArray head = "HTTP/1.0 " + status + "\r\n";
    for (const QByteArray &h : headers)
        head += h + "\r\n";
    return head + "\r\n";
}

// A listener whose queue is full and that never accepts: a connection attempt to it neither
// succeeds nor is refused, as with a host that does not answer.
class UnansweredListener
{
public:
    ~UnansweredListener()
    {
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool listen(const QByteArray &address, quint16 port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address.constData(), &a.sin_addr);
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 0) != 0)
            return false;
        socklen_t length = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return ::connect(m_filler, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// A loopback port that nothing listens on at the moment of asking.
inline quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Whether something accepts connections on a loopback port.
inline bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}
