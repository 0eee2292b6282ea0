#pragma once

#include <QtGlobal>

#include <atomic>

// The calls of the Windows Internet client the HTTP fetch makes, with the same arguments and
// meanings, over libcurl. Only plain HTTP GET is supported. A request's calls block, so they
// belong on a worker thread; each handle is used by one thread at a time.
//
// Failures are reported as the Windows calls report them: a null handle or false, with the
// reason in GetLastError() of the calling thread. A null, closed or wrong kind of handle is
// such a failure, never a crash.
namespace platform::wininet {

struct InternetHandle;
using HINTERNET = InternetHandle *;

constexpr quint32 INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr quint32 INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr quint32 INTERNET_OPEN_TYPE_PROXY = 3;

constexpr quint16 INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr quint32 INTERNET_SERVICE_HTTP = 3;
constexpr quint32 INTERNET_FLAG_RELOAD = 0x80000000u;

constexpr quint32 INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr quint32 INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr quint32 INTERNET_OPTION_PROXY_USERNAME = 43;
constexpr quint32 INTERNET_OPTION_PROXY_PASSWORD = 44;
// Not a Windows option: the buffer is a std::atomic<bool> that outlives the handle. Once it
// holds true, a call blocked on the handle, or on one made from it, gives up within a tenth of
// a second with ERROR_INTERNET_OPERATION_CANCELLED. It lets a worker's abort flag stop a
// transfer that is waiting for a slow server.
constexpr quint32 INTERNET_OPTION_CANCEL_FLAG = 0x10001;
// Not a Windows option: a quint32 count of milliseconds (0: none) within which a request must
// be over, from its send to the end of its body, whatever the server does; past it every call
// on the request fails with ERROR_INTERNET_TIMEOUT. A server that trickles its answer a byte at
// a time, or holds a redirect open, cannot hold the caller longer than this.
constexpr quint32 INTERNET_OPTION_TOTAL_TIMEOUT = 0x10002;
// Not a Windows option: a PEM file of certificate authorities that https servers reached by a
// redirect are checked against, instead of the system's store.
constexpr quint32 INTERNET_OPTION_CA_FILE = 0x10003;

constexpr quint32 HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr quint32 HTTP_QUERY_STATUS_CODE = 19;

constexpr quint32 ERROR_INVALID_HANDLE = 6;
constexpr quint32 ERROR_INVALID_PARAMETER = 87;
constexpr quint32 ERROR_INSUFFICIENT_BUFFER = 122;
constexpr quint32 ERROR_INTERNET_TIMEOUT = 12002;
constexpr quint32 ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr quint32 ERROR_INTERNET_INVALID_URL = 12005;
constexpr quint32 ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr quint32 ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr quint32 ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr quint32 ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr quint32 ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr quint32 ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr quint32 ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr quint32 ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr quint32 ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr quint32 ERROR_HTTP_INVALID_QUERY_REQUEST = 12154;
constexpr quint32 ERROR_HTTP_REDIRECT_FAILED = 12156;

// The reason the last failed call of this thread failed.
quint32 GetLastError();

// Opens a session. `agent` is the User-Agent text (null or empty: none is sent).
// INTERNET_OPEN_TYPE_PRECONFIG uses the system's settings, which here are the proxy
// environment variables (http_proxy, all_proxy, no_proxy, as libcurl reads them);
// INTERNET_OPEN_TYPE_DIRECT ignores them; INTERNET_OPEN_TYPE_PROXY sends every request through
// `proxy`, written "host:port" or as a list such as "http=host:port https=host:port" (a missing
// port is 80). A proxy bypass list is not supported (it must be null or empty). `flags` is
// ignored. Timeouts default to 60 s to connect and 30 s without a byte received.
HINTERNET InternetOpenA(const char *agent, quint32 accessType, const char *proxy, const char *proxyBypass,
                        quint32 flags);

// Sets an option on a session, connection or request; handles made afterwards from it inherit
// it. Texts (proxy user name and password) take `length` bytes, or up to a zero byte; timeouts
// are a quint32 count of milliseconds (0: the default).
bool InternetSetOptionA(HINTERNET handle, quint32 option, const void *buffer, quint32 length);

// Names the server of later requests; nothing is sent yet. Only INTERNET_SERVICE_HTTP; port 0
// means 80. A user name that is not empty is sent with Basic authentication. A server name
// that cannot be a host (a colon outside brackets, a slash, blanks) fails later, as an unknown
// name would.
HINTERNET InternetConnectA(HINTERNET session, const char *serverName, quint16 port, const char *userName,
                           const char *password, quint32 service, quint32 flags, quintptr context);

// Prepares a request. `verb` must be null or "GET"; `objectName` is the path and query (null
// or empty: "/"); `version` "HTTP/1.0" or "HTTP/1.1" (null: 1.1); `referrer` is sent when not
// empty; `acceptTypes` is a null-terminated list of media types or null. INTERNET_FLAG_RELOAD
// asks every cache on the way for a fresh copy (Pragma and Cache-Control "no-cache").
HINTERNET HttpOpenRequestA(HINTERNET connection, const char *verb, const char *objectName, const char *version,
                           const char *referrer, const char **acceptTypes, quint32 flags, quintptr context);

// Sends the request and returns once the final response's headers have arrived (redirects are
// followed, as a GET is by Windows: up to 10, to http or https; the receive timeout runs across
// them, so a redirect whose connection is then held open stalls like any other answer). Extra headers and a request
// body are not supported. Names under the reserved ".invalid" domain fail at once as unknown,
// without asking any name server.
bool HttpSendRequestA(HINTERNET request, const char *headers, quint32 headersLength, const void *optional,
                      quint32 optionalLength);

// Copies a response header's value, zero-terminated, into `buffer`. On entry `*bufferLength`
// is the buffer's size; on success it is the value's length, on ERROR_INSUFFICIENT_BUFFER the
// size needed. `*index` (may be null) picks among repeated headers and moves to the next.
// Supported: HTTP_QUERY_CONTENT_LENGTH and HTTP_QUERY_STATUS_CODE, without modifier flags.
bool HttpQueryInfoA(HINTERNET request, quint32 infoLevel, void *buffer, quint32 *bufferLength, quint32 *index);

// Reads the next part of the body: waits until at least one byte has arrived and returns what
// is there, up to `bytesToRead`. `*bytesRead` 0 with true means the end of the body. A body
// cut short, a server that sends nothing for the receive timeout, or a cancel fails.
bool InternetReadFile(HINTERNET file, void *buffer, quint32 bytesToRead, quint32 *bytesRead);

// Closes a handle of any kind. Handles made from it stay usable until closed themselves.
bool InternetCloseHandle(HINTERNET handle);

} // namespace platform::wininet
