#pragma once

#include "toolkit/Events.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>

class THTTPGetThread;

using TOnProgressEvent = tk::Event<QObject *, int, int>;
using TOnDoneStringEvent = tk::Event<QObject *, const QString &>;

// A non-visual component that fetches one web resource with an HTTP/1.0 GET on a worker thread
// of its own and reports on the user-interface thread: OnDoneString with the body, or OnError.
// One transfer at a time; a start while one runs is ignored.
class THTTPGet : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultConnectTimeout{15000};
    static constexpr std::chrono::milliseconds defaultStallTimeout{30000};
    static constexpr std::chrono::milliseconds defaultTotalTimeout{120000};
    static constexpr int defaultMaxBodySize = 4 * 1024 * 1024;

    explicit THTTPGet(QObject *owner = nullptr);
    // A transfer still running is told to stop and detached: it reports nothing afterwards,
    // closes its connection and frees itself.
    ~THTTPGet() override;

    QString Agent;
    bool BinaryData = false;
    QString URL;
    QString UserName;
    QString Password;
    QString Proxy;
    QString ProxyUser;
    QString ProxyPassword;
    QString Referer;
    bool WaitThread = false;
    // Sender: the worker; total size announced (0 when unknown), bytes received so far.
    TOnProgressEvent OnProgress;
    TOnDoneStringEvent OnDoneString;
    tk::TNotifyEvent OnError;

    // Bounds that keep a broken or hostile server from holding or flooding the program: time to
    // connect, time without a single byte while waiting for one, time for the whole transfer
    // (a transfer not over by then ends with OnError), size of the body.
    std::chrono::milliseconds connectTimeout = defaultConnectTimeout;
    std::chrono::milliseconds stallTimeout = defaultStallTimeout;
    std::chrono::milliseconds totalTimeout = defaultTotalTimeout;
    int maxBodySize = defaultMaxBodySize;

    bool Succeeded = false;
    // The text of the last successful transfer, kept when no OnDoneString handler is assigned.
    QString ResultText;
    THTTPGetThread *Worker() const { return m_worker; }

    void FetchText();
    void AbortFetch();

private:
    friend class THTTPGetThread;
    void TransferDone(THTTPGetThread *worker);

    THTTPGetThread *m_worker = nullptr;
};

// The worker of one transfer. It works on copies of the component's settings, shares only the
// two flags and the link back to the component, and frees itself when it has reported.
class THTTPGetThread : public QThread
{
    Q_OBJECT

public:
    struct UrlParts
    {
        QByteArray host;
        QByteArray object;
    };
    // "http://" in any case is dropped; the host runs to the first "/", the object name is the
    // rest, query included. No other scheme and no port: "host:8080" stays the host name.
    static UrlParts SplitUrl(const QByteArray &url);

    ~THTTPGetThread() override;

    QByteArray URL;
    QByteArray UserName;
    QByteArray Password;
    QByteArray Proxy;
    QByteArray Referer;
    QByteArray ProxyUser;
    QByteArray ProxyPassword;
    bool BinaryData = false;
    std::atomic<bool> AbortRequested{false};
    std::atomic<bool> Outcome{false};
    qint32 AnnouncedSize = 0;
    quint32 LastRead = 0;
    quint32 Received = 0;
    QByteArray TextResult;

protected:
    void run() override;

private:
    friend class THTTPGet;
    struct Handles;

    explicit THTTPGetThread(THTTPGet *owner);
    void transfer(Handles &handles);
    void callOnUiThread(const std::function<void()> &fn);
    void detach() { m_owner = nullptr; }
    static void stopAllAtExit();

    QByteArray m_agent;
    TOnProgressEvent m_progress;
    std::atomic<THTTPGet *> m_owner;
    quint32 m_connectTimeoutMs = 0;
    quint32 m_stallTimeoutMs = 0;
    quint32 m_totalTimeoutMs = 0;
    quint32 m_maxBodySize = 0;
};
