#include "update/HTTPGet.h"

#include "platform/WinInet.h"
#include "toolkit/Application.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSemaphore>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

using namespace platform::wininet;

namespace {

// Workers not yet freed; touched only on the user-interface thread.
QSet<THTTPGetThread *> &liveWorkers()
{
    static QSet<THTTPGetThread *> workers;
    return workers;
}

quint32 clampedMs(std::chrono::milliseconds value)
{
    return quint32(std::clamp<qint64>(value.count(), 1, std::numeric_limits<qint32>::max()));
}

} // namespace

THTTPGet::THTTPGet(QObject *owner) : QObject(owner), Agent(QStringLiteral("Brisko HTTP"))
{}

THTTPGet::~THTTPGet()
{
    if (m_worker) {
        m_worker->AbortRequested = true;
        m_worker->detach();
    }
}

void THTTPGet::FetchText()
{
    if (m_worker)
        return;
    auto *worker = new THTTPGetThread(this);
    if (!Agent.isEmpty())
        worker->m_agent = Agent.toLocal8Bit();
    worker->URL = URL.toLocal8Bit();
    worker->UserName = UserName.toLocal8Bit();
    worker->Password = Password.toLocal8Bit();
    worker->Proxy = Proxy.toLocal8Bit();
    worker->Referer = Referer.toLocal8Bit();
    worker->BinaryData = BinaryData;
    worker->m_progress = OnProgress;
    worker->ProxyUser = ProxyUser.toLocal8Bit();
    worker->ProxyPassword = ProxyPassword.toLocal8Bit();
    worker->m_connectTimeoutMs = clampedMs(connectTimeout);
    worker->m_stallTimeoutMs = clampedMs(stallTimeout);
    worker->m_totalTimeoutMs = clampedMs(totalTimeout);
    worker->m_maxBodySize = quint32(std::max(maxBodySize, 0));
    m_worker = worker;
    worker->start();
    if (!worker->isRunning() && !worker->isFinished()) {
        // No thread could be made: the transfer fails as any other would.
        m_worker = nullptr;
        delete worker;
        Succeeded = false;
        const tk::TNotifyEvent onError = OnError;
        tk::guarded([&] { onError(this); });
        return;
    }
    if (WaitThread) {
        QPointer<THTTPGet> self(this);
        while (self && self->m_worker)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void THTTPGet::AbortFetch()
{
    if (m_worker) {
        m_worker->AbortRequested = true;
        m_worker->Outcome = true;
    }
}

void THTTPGet::TransferDone(THTTPGetThread *worker)
{
    QPointer<THTTPGet> self(this);
    Succeeded = worker->Outcome;
    // Handlers run from copies: one may destroy this component, and its slots with it.
    if (Succeeded) {
        const QString text = QString::fromLocal8Bit(worker->TextResult);
        if (OnDoneString) {
            const TOnDoneStringEvent onDone = OnDoneString;
            tk::guarded([&] { onDone(this, text); });
        } else {
            ResultText = text;
        }
    } else if (OnError) {
        const tk::TNotifyEvent onError = OnError;
        tk::guarded([&] { onError(this); });
    }
    // Only now may a new transfer start, so a start from inside a handler is ignored.
    if (self)
        m_worker = nullptr;
}

struct THTTPGetThread::Handles
{
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
};

THTTPGetThread::THTTPGetThread(THTTPGet *owner) : m_owner(owner)
{
    setObjectName(QStringLiteral("HTTPGet"));
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    static const bool atExitRegistered = [] {
        qAddPostRoutine(&THTTPGetThread::stopAllAtExit);
        return true;
    }();
    Q_UNUSED(atExitRegistered);
    liveWorkers().insert(this);
}

THTTPGetThread::~THTTPGetThread()
{
    liveWorkers().remove(this);
}

// Runs as the application object goes away. Its loop no longer runs, so nothing is reported:
// each worker is detached and stopped, and waited for (a short while: a stopped transfer gives up
// within a tenth of a second) so that none is still at work while the process is torn down.
void THTTPGetThread::stopAllAtExit()
{
    const QSet<THTTPGetThread *> workers = liveWorkers();
    for (THTTPGetThread *worker : workers) {
        worker->AbortRequested = true;
        worker->detach();
    }
    for (THTTPGetThread *worker : workers) {
        if (worker->wait(QDeadlineTimer(5000)))
            delete worker;
    }
}

THTTPGetThread::UrlParts THTTPGetThread::SplitUrl(const QByteArray &url)
{
    QByteArray rest = url;
    if (rest.left(7).toLower() == "http://")
        rest = rest.mid(7);
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        return {rest, QByteArray()};
    return {rest.left(slash), rest.mid(slash)};
}

// Runs `fn` on the user-interface thread and waits until it has returned, unless the worker is
// detached meanwhile: a window or program going away must never leave the worker waiting on a
// thread that no longer handles its messages.
void THTTPGetThread::callOnUiThread(const std::function<void()> &fn)
{
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [fn, done] {
            fn();
            done->release();
        },
        Qt::QueuedConnection);
    while (!done->tryAcquire(1, 50)) {
        if (!m_owner.load())
            return;
    }
}

void THTTPGetThread::run()
{
    Handles handles;
    try {
        transfer(handles);
    } catch (...) {
        // The transfer ends where it failed; the outcome stands as it was.
    }
    if (handles.request)
        InternetCloseHandle(handles.request);
    if (handles.connection)
        InternetCloseHandle(handles.connection);
    if (handles.session)
        InternetCloseHandle(handles.session);
    try {
        callOnUiThread([this] {
            if (THTTPGet *owner = m_owner.load())
                owner->TransferDone(this);
        });
    } catch (...) {
    }
}

void THTTPGetThread::transfer(Handles &handles)
{
    const UrlParts url = SplitUrl(URL);

    const bool viaProxy = !Proxy.isEmpty();
    handles.session = InternetOpenA(m_agent.isEmpty() ? nullptr : m_agent.constData(),
                                    viaProxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG,
                                    viaProxy ? Proxy.constData() : nullptr, nullptr, 0);
    // An abort reaches a call that is waiting for the server, not only the checks below.
    InternetSetOptionA(handles.session, INTERNET_OPTION_CANCEL_FLAG, &AbortRequested, sizeof AbortRequested);
    InternetSetOptionA(handles.session, INTERNET_OPTION_CONNECT_TIMEOUT, &m_connectTimeoutMs, sizeof(quint32));
    InternetSetOptionA(handles.session, INTERNET_OPTION_RECEIVE_TIMEOUT, &m_stallTimeoutMs, sizeof(quint32));
    InternetSetOptionA(handles.session, INTERNET_OPTION_TOTAL_TIMEOUT, &m_totalTimeoutMs, sizeof(quint32));
    if (!ProxyUser.isEmpty()) {
        InternetSetOptionA(handles.session, INTERNET_OPTION_PROXY_USERNAME, ProxyUser.constData(),
                           quint32(ProxyUser.size()));
        InternetSetOptionA(handles.session, INTERNET_OPTION_PROXY_PASSWORD, ProxyPassword.constData(),
                           quint32(ProxyPassword.size()));
    }
    if (AbortRequested)
        return;

    handles.connection = InternetConnectA(handles.session, url.host.constData(), INTERNET_DEFAULT_HTTP_PORT,
                                          UserName.constData(), Password.constData(), INTERNET_SERVICE_HTTP, 0, 0);
    if (AbortRequested)
        return;

    handles.request = HttpOpenRequestA(handles.connection, "GET", url.object.constData(), "HTTP/1.0",
                                       Referer.constData(), nullptr, INTERNET_FLAG_RELOAD, 0);
    if (AbortRequested)
        return;

    const bool sent = HttpSendRequestA(handles.request, nullptr, 0, nullptr, 0);
    if (AbortRequested)
        return;
    // A request that never got an answer (refused, unknown host, timed out) is a failure,
    // not an empty success.
    if (!sent)
        return;

    char lengthText[1024];
    quint32 lengthSize = sizeof lengthText;
    quint32 index = 0;
    const bool hasLength = HttpQueryInfoA(handles.request, HTTP_QUERY_CONTENT_LENGTH, lengthText, &lengthSize, &index);
    Outcome = hasLength;
    if (AbortRequested)
        return;
    if (!hasLength && BinaryData)
        return;
    if (hasLength) {
        bool ok = false;
        const qint32 size = QByteArray(lengthText, lengthSize).trimmed().toInt(&ok);
        AnnouncedSize = ok ? size : 0;
    }

    Received = 0;
    TextResult.clear();
    char block[1025];
    for (;;) {
        if (AbortRequested)
            break;
        quint32 got = 0;
        if (!InternetReadFile(handles.request, block, sizeof block, &got)) {
            // A body cut short or a server gone silent is a failure; after an abort the read
            // fails because of it, and what has arrived is delivered.
            if (!AbortRequested)
                Outcome = false;
            break;
        }
        LastRead = got;
        if (LastRead == 0) {
            Outcome = true;
            break;
        }
        if (quint64(Received) + LastRead > m_maxBodySize) {
            Outcome = false;
            break;
        }
        TextResult.append(block, qsizetype(strnlen(block, LastRead)));
        Received += LastRead;
        if (m_progress) {
            callOnUiThread([this] {
                if (m_owner.load()) {
                    const TOnProgressEvent onProgress = m_progress;
                    tk::guarded([&] { onProgress(this, AnnouncedSize, int(Received)); });
                }
            });
        }
    }
}
