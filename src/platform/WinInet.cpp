/*
 * Gives a small WinInet-style HTTP GET client on top of libcurl, which is loaded with dlopen on
 * the first request. Every handle is a number that maps, in a locked table, to an InternetHandle;
 * a session, a connection and a request each start from a copy of their parent's Settings, so
 * options reach only handles made after they are set. HttpSendRequestA builds one curl easy handle
 * inside its own multi handle and drives it until the final response's headers arrive.
 * InternetReadFile drives it again until body bytes are buffered, and the transfer pauses while 64
 * KiB wait unread. Failures leave a code in a per-thread slot that GetLastError returns.
 */
#include "platform/WinInet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <dlfcn.h>
#include <strings.h>

namespace platform::wininet {

namespace {

// libcurl is loaded on the first request, not with the program: with the TLS, LDAP, Kerberos,
// SSH and HTTP/2 libraries it brings, it would cost every start of the program the loading and
// relocating of about thirty libraries, although most runs never fetch anything.
struct CurlLibrary
{
    // True only when every symbol below resolved; any call through this struct depends on it.
    bool loaded = false;
    // Each pointer takes the type of curl's own declaration, so calls through it are checked
    // against the header's signature.
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_pause) easy_pause = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

CurlLibrary loadCurl()
{
    CurlLibrary lib;
    // RTLD_LOCAL keeps curl's symbols out of the global scope, and RTLD_NOW resolves them all at
    // once. The handle is never closed, so the pointers stay valid for the life of the process.
    void *handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return lib;
    // Casts the dlsym result to the exact type of the member it fills, and reports whether the
    // symbol was found.
    auto resolve = [handle](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        return function != nullptr;
    };
    bool ok = true;
    // resolve runs before `&& ok`, so every symbol is still looked up after one has failed; ok
    // ends false if any one is missing.
    ok = resolve(lib.easy_cleanup, "curl_easy_cleanup") && ok;
    ok = resolve(lib.easy_init, "curl_easy_init") && ok;
    ok = resolve(lib.easy_pause, "curl_easy_pause") && ok;
    ok = resolve(lib.easy_setopt, "curl_easy_setopt") && ok;
    ok = resolve(lib.global_init, "curl_global_init") && ok;
    ok = resolve(lib.multi_add_handle, "curl_multi_add_handle") && ok;
    ok = resolve(lib.multi_cleanup, "curl_multi_cleanup") && ok;
    ok = resolve(lib.multi_info_read, "curl_multi_info_read") && ok;
    ok = resolve(lib.multi_init, "curl_multi_init") && ok;
    ok = resolve(lib.multi_perform, "curl_multi_perform") && ok;
    ok = resolve(lib.multi_poll, "curl_multi_poll") && ok;
    ok = resolve(lib.multi_remove_handle, "curl_multi_remove_handle") && ok;
    ok = resolve(lib.slist_append, "curl_slist_append") && ok;
    ok = resolve(lib.slist_free_all, "curl_slist_free_all") && ok;
    lib.loaded = ok;
    return lib;
}

// Only called once a request has made its handles, so the library is loaded by then.
const CurlLibrary &curl()
{
    // The function-local static runs loadCurl once, safely across threads. A failed load is kept
    // as it is and never tried again.
    static const CurlLibrary lib = loadCurl();
    return lib;
}

} // namespace

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Session, connection and request handles share one struct; the find overload that takes a Kind
// rejects the wrong one with ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
enum class Kind { Session, Connection, Request };

// What a handle passes on to the handles made from it.
struct Settings
{
    // Separate from agent so that no agent given leaves curl's default User-Agent in place.
    bool hasAgent = false;
    std::string agent;
    quint32 accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string proxy;
    std::string proxyUser;
    std::string proxyPassword;
    // Milliseconds. A zero connect or receive timeout falls back to 60000 or 30000 in configure
    // and pump; a zero total timeout sets no deadline at all.
    quint32 connectTimeout = 60000;
    quint32 receiveTimeout = 30000;
    quint32 totalTimeout = 0;
    std::string caFile;
    // Points at the caller's flag, which is never copied; every handle made from this one shares
    // the same pointer, so the flag must outlive them.
    const std::atomic<bool> *cancel = nullptr;
    // Filled by InternetConnectA and passed on unchanged to the connection's requests.
    std::string host;
    quint16 port = INTERNET_DEFAULT_HTTP_PORT;
    std::string user;
    std::string password;
};

struct InternetHandle
{
    InternetHandle(Kind k, Settings s) : kind(k), settings(std::move(s)) {}
    // The easy handle leaves the multi before either is cleaned up, and the header list is freed
    // last, after the easy handle that pointed at it.
    ~InternetHandle()
    {
        if (multi && easy)
            curl().multi_remove_handle(multi, easy);
        if (easy)
            curl().easy_cleanup(easy);
        if (multi)
            curl().multi_cleanup(multi);
        if (headerList)
            curl().slist_free_all(headerList);
    }

    Kind kind;
    Settings settings;

    // Requests only.
    std::string object;
    // Set from the version text; it switches curl to HTTP/1.0, and this code then applies
    // Content-Length itself.
    bool http10 = false;
    std::string referrer;
    std::string accept;
    bool reload = false;
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    curl_slist *headerList = nullptr;
    // One send per request; a second one fails with ERROR_INTERNET_INCORRECT_HANDLE_STATE.
    bool sent = false;
    // Set by the prerequest callback. The stall timeout in pump only counts once it is set, so
    // slow connecting falls under the connect timeout instead.
    bool connected = false;
    // Set when the final response's headers end, or when the first body bytes arrive.
    bool headersDone = false;
    bool done = false;
    // The body has all the bytes its Content-Length announced.
    bool complete = false;
    bool paused = false;
    // The code from curl's CURLMSG_DONE message; it means something only once done is true.
    CURLcode result = CURLE_OK;
    // Once a request has timed out or been cancelled it stays failed.
    quint32 failure = 0;
    std::string statusLine;
    std::vector<std::string> responseHeaders;
    bool locationSeen = false;
    std::string body;
    // Read position in body; the bytes before it have already gone to the reader.
    size_t bodyOffset = 0;
    // From a valid Content-Length of the final response; -1 when the body runs to the close.
    qint64 expectedLength = -1;
    // Counts body bytes kept, excluding any past the announced length; set against expectedLength.
    qint64 bodyReceived = 0;
    // Moved forward by every header line, body chunk and connect; pump measures stalls from it.
    Clock::time_point lastActivity;
    // Set at send when a total timeout applies.
    bool hasDeadline = false;
    Clock::time_point deadline;
    // Given to curl as CURLOPT_ERRORBUFFER, so it must live as long as the easy handle does.
    char errorText[CURL_ERROR_SIZE] = {};

    size_t buffered() const { return body.size() - bodyOffset; }
    bool cancelled() const { return settings.cancel && settings.cancel->load(); }
};

namespace {

// The body kept ahead of the reader; past it the transfer pauses, so a fast server never
// makes this side hold more than this whatever the reader does.
constexpr size_t maxBuffered = 64 * 1024;
// Passed to CURLOPT_MAXREDIRS; one redirect too many ends in ERROR_HTTP_REDIRECT_FAILED.
constexpr int maxRedirects = 10;
// The longest single wait in multi_poll, so cancellation and deadlines are checked at least ten
// times a second.
constexpr int pollSliceMs = 100;

// Per thread, like Windows' last error: a failure on one thread never overwrites another's code.
// Success never clears it.
thread_local quint32 t_lastError = 0;

// Returns false so that failing calls can be written as `return fail(code)`.
bool fail(quint32 code)
{
    t_lastError = code;
    return false;
}

HINTERNET failNull(quint32 code)
{
    t_lastError = code;
    return nullptr;
}

bool isEmpty(const char *text)
{
    return text == nullptr || *text == '\0';
}

// Handles are numbers that are never reused, so a closed handle stays invalid for good.
struct Registry
{
    // Guards the map and the counter; the handles' own fields are not covered by it.
    std::mutex mutex;
    std::unordered_map<quintptr, std::unique_ptr<InternetHandle>> handles;
    // Starts at 1, so a null handle never names an entry.
    quintptr next = 1;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

HINTERNET add(Kind kind, Settings settings)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const quintptr id = r.next++;
    r.handles.emplace(id, std::make_unique<InternetHandle>(kind, std::move(settings)));
    // The id itself is the handle; callers never get a real pointer.
    return reinterpret_cast<HINTERNET>(id);
}

InternetHandle *find(HINTERNET handle)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Sets ERROR_INVALID_HANDLE for a null, closed or never-issued handle.
    const auto it = r.handles.find(reinterpret_cast<quintptr>(handle));
    if (it == r.handles.end()) {
        t_lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return it->second.get();
}

InternetHandle *find(HINTERNET handle, Kind kind)
{
    InternetHandle *h = find(handle);
    if (h && h->kind != kind) {
        t_lastError = ERROR_INTERNET_INCORRECT_HANDLE_TYPE;
        return nullptr;
    }
    return h;
}

// False when libcurl cannot be loaded.
bool initCurl()
{
    // curl_global_init runs once per process, and only when the library loaded; later calls just
    // report the load result.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl().loaded)
            curl().global_init(CURL_GLOBAL_DEFAULT);
    });
    return curl().loaded;
}

// The proxy for http out of a Windows proxy list: "host:port", or entries such as
// "http=host:port https=other:port" separated by blanks or semicolons. Empty when the list
// names no proxy for http.
std::string httpProxyOf(const std::string &list)
{
    // A blank is appended so the last entry is flushed too. Example: "http=a:1;https=b:2" splits
    // into two entries and returns "a:1".
    std::vector<std::string> entries;
    std::string entry;
    for (char c : list + ' ') {
        if (c == ' ' || c == ';' || c == '\t') {
            if (!entry.empty())
                entries.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    for (const std::string &e : entries) {
        const size_t eq = e.find('=');
        // An entry without "=" covers every scheme and wins as soon as it is met: "p:8080
        // https=x:1" gives "p:8080".
        if (eq == std::string::npos)
            return e;
        std::string scheme = e.substr(0, eq);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
        if (scheme == "http")
            return e.substr(eq + 1);
    }
    return {};
}

std::string textOption(const void *buffer, quint32 length)
{
    // Reads at most length bytes and stops at the first NUL, so a buffer may carry its terminator
    // or not.
    const char *text = static_cast<const char *>(buffer);
    return std::string(text, strnlen(text, length));
}

// The server name as the host part of an address, or empty when it cannot name a host. A bare
// IPv6 address gets its brackets.
std::string hostPartOf(const std::string &name)
{
    if (name.empty())
        return {};
    // "[]" and "[x" are not taken as bracketed; the size check also keeps substr in range.
    const bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
    const std::string inner = bracketed ? name.substr(1, name.size() - 2) : name;
    // Two colons or more and only hex digits, colons and dots: "::1" gives "[::1]", "[fe80::1]"
    // stays as it is, and "[abc]" gives empty.
    const bool ipv6 = std::count(inner.begin(), inner.end(), ':') >= 2 &&
                      std::all_of(inner.begin(), inner.end(),
                                  [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
    if (ipv6)
        return '[' + inner + ']';
    if (bracketed)
        return {};
    // Letters, digits, "-._~" and bytes from 0x80 up; anything else, such as a blank or "/",
    // leaves no host.
    const bool plain = std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c >= 0x80;
    });
    return plain ? name : std::string();
}

// Names under ".invalid" can never resolve, so nobody is asked about them.
bool isReservedInvalid(std::string name)
{
    // Case and trailing dots are ignored: "Foo.INVALID." becomes "foo.invalid" and matches.
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    static const std::string suffix = ".invalid";
    return name == "invalid" ||
           (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// Path and query as sent: blanks, control characters and bytes beyond ASCII are escaped, as
// they cannot stand in a request line.
std::string pathOf(const std::string &object)
{
    // Adds a leading "/" when the object lacks one. "a b" becomes "/a%20b"; a UTF-8 "é" becomes
    // "%C3%A9"; "%" is not escaped, so escapes already present pass through as they are.
    std::string path = object.empty() || object.front() != '/' ? "/" : "";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : object) {
        if (c <= 0x20 || c >= 0x7f) {
            path += '%';
            path += hex[c >> 4];
            path += hex[c & 15];
        } else {
            path += char(c);
        }
    }
    return path;
}

// Maps curl's results to WinInet codes; any code not listed becomes ERROR_INTERNET_INTERNAL_ERROR.
quint32 errorOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return ERROR_INTERNET_CONNECTION_RESET;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

int statusOf(const std::string &statusLine)
{
    const size_t blank = statusLine.find(' ');
    // Takes the number after the first blank: "HTTP/1.1 404 Not Found" gives 404. No blank, or no
    // digits there, gives 0.
    return blank == std::string::npos ? 0 : std::atoi(statusLine.c_str() + blank + 1);
}

std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool startsWithNoCase(const std::string &text, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// The announced body length, or -1 when there is none that counts: a chunked body, or a value
// that is not a number (taken as text only, the way Windows takes it).
qint64 expectedLengthOf(const std::vector<std::string> &headers)
{
    qint64 length = -1;
    // Any Transfer-Encoding line, wherever it stands, wins; among Content-Length lines the first
    // valid one counts.
    for (const std::string &line : headers) {
        if (startsWithNoCase(line, "Transfer-Encoding:"))
            return -1;
        if (length < 0 && startsWithNoCase(line, "Content-Length:")) {
            const std::string value = trimmed(line.substr(std::strlen("Content-Length:")));
            // Digits only and at most 18 of them, so stoll can never overflow. "12abc", "-5" and
            // "" leave -1.
            if (!value.empty() && value.size() <= 18 &&
                std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
                length = std::stoll(value);
        }
    }
    return length;
}

// Called once per header line of every response curl sees, interim ones and redirects included.
size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *r = static_cast<InternetHandle *>(user);
    const std::string line(data, size * count);
    r->lastActivity = Clock::now();
    if (startsWithNoCase(line, "HTTP/")) {
        // A new status line throws away the previous response's headers, so only the final
        // response's headers stay for HttpQueryInfoA.
        r->statusLine = trimmed(line);
        r->responseHeaders.clear();
        r->locationSeen = false;
    } else if (trimmed(line).empty()) {
        // The end of one response's headers: it is the final one unless curl is about to go on
        // to another (an interim 1xx, or a redirect it follows).
        const int status = statusOf(r->statusLine);
        // Curl follows these because FOLLOWLOCATION is set; without a Location header the response
        // is final.
        const bool redirect = r->locationSeen && (status == 300 || status == 301 || status == 302 || status == 303 ||
                                                  status == 307 || status == 308);
        const bool interim = status >= 100 && status < 200;
        // A redirect is not an end: the stall clock keeps running while curl goes on to the new
        // address, so a server that holds the redirect's connection open cannot stop it.
        if (!redirect && !interim) {
            r->headersDone = true;
            // Only HTTP/1.0 needs this, since curl was told to ignore Content-Length there; under
            // 1.1 expectedLength stays -1 and curl checks the length itself. A length of 0 means
            // the body is complete at once.
            if (r->http10) {
                r->expectedLength = expectedLengthOf(r->responseHeaders);
                r->complete = r->expectedLength == 0;
            }
        }
    } else {
        r->responseHeaders.push_back(trimmed(line));
        if (startsWithNoCase(line, "Location:"))
            r->locationSeen = true;
    }
    // Taking the whole line; any other count would make curl abort the transfer.
    return size * count;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *r = static_cast<InternetHandle *>(user);
    // With 64 KiB unread the callback returns the pause code and keeps nothing; curl hands the
    // same data over again after InternetReadFile resumes it.
    if (r->buffered() >= maxBuffered) {
        r->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Once the reader has taken everything, the buffer starts over instead of growing.
    if (r->bodyOffset == r->body.size()) {
        r->body.clear();
        r->bodyOffset = 0;
    }
    size_t take = size * count;
    if (r->expectedLength >= 0) {
        // Anything past the announced length is not part of the body.
        take = size_t(std::min<qint64>(qint64(take), std::max<qint64>(r->expectedLength - r->bodyReceived, 0)));
        r->complete = r->bodyReceived + qint64(take) >= r->expectedLength;
    }
    r->body.append(data, take);
    r->bodyReceived += qint64(take);
    // Body bytes mean the headers are over, even if the blank line was never seen.
    r->headersDone = true;
    r->lastActivity = Clock::now();
    // Reports the full count even when take was cut short, so curl never treats the surplus as an
    // error.
    return size * count;
}

// Curl calls this once the connection stands, before the request goes out.
int onConnected(void *user, char *, char *, int, int)
{
    auto *r = static_cast<InternetHandle *>(user);
    r->connected = true;
    r->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Runs the transfer until `ready` holds or it has ended; fails on a cancel, or when a
// connected server has sent nothing for the receive timeout. The stall clock starts anew
// with each call, so time the caller spent elsewhere is never held against the server.
template <class Ready> bool pump(InternetHandle *r, Ready ready)
{
    // A timeout or cancel is sticky: every later pump fails with the same code.
    if (r->failure)
        return fail(r->failure);
    // Restarts the stall clock, so time the caller spent between calls is not counted.
    r->lastActivity = Clock::now();
    const milliseconds stall(r->settings.receiveTimeout ? r->settings.receiveTimeout : 30000);
    for (;;) {
        int running = 0;
        curl().multi_perform(r->multi, &running);
        int left = 0;
        // Drains every message; CURLMSG_DONE records the transfer's end and its result.
        while (CURLMsg *message = curl().multi_info_read(r->multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                r->done = true;
                r->result = message->data.result;
            }
        }
        // Completion is checked before cancellation and timeouts, so data that is already there
        // still counts.
        if (ready() || r->done || r->complete)
            return true;
        if (r->cancelled())
            return fail(r->failure = ERROR_INTERNET_OPERATION_CANCELLED);
        int waitMs = pollSliceMs;
        if (r->hasDeadline) {
            const auto left = std::chrono::duration_cast<milliseconds>(r->deadline - Clock::now());
            if (left.count() <= 0)
                return fail(r->failure = ERROR_INTERNET_TIMEOUT);
            // The wait never runs past the deadline: 30 ms left makes a 30 ms wait, and never less
            // than 1.
            waitMs = int(std::min<qint64>(waitMs, std::max<qint64>(left.count(), 1)));
        }
        if (r->connected) {
            const auto idle = std::chrono::duration_cast<milliseconds>(Clock::now() - r->lastActivity);
            if (idle >= stall)
                return fail(r->failure = ERROR_INTERNET_TIMEOUT);
            // Example: stall 30000 and idle 29950 make a 50 ms wait, so the stall is caught on
            // time.
            waitMs = int(std::clamp<qint64>((stall - idle).count(), 1, waitMs));
        }
        // Sleeps until curl's sockets have activity or waitMs passes.
        curl().multi_poll(r->multi, nullptr, 0, waitMs, nullptr);
    }
}

bool configure(InternetHandle *r)
{
    const Settings &s = r->settings;
    const std::string host = hostPartOf(s.host);
    // Fails before loading curl, so a host that cannot be named or one under ".invalid" never
    // starts a lookup.
    if (host.empty() || isReservedInvalid(s.host))
        return fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    const std::string url = "http://" + host + ':' + std::to_string(s.port) + pathOf(r->object);

    if (!initCurl())
        return fail(ERROR_INTERNET_INTERNAL_ERROR);
    r->easy = curl().easy_init();
    r->multi = curl().multi_init();
    if (!r->easy || !r->multi)
        return fail(ERROR_INTERNET_INTERNAL_ERROR);
    CURL *e = r->easy;
    curl().easy_setopt(e, CURLOPT_URL, url.c_str());
    // The first request is always http; a redirect may lead to https.
    curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl().easy_setopt(e, CURLOPT_MAXREDIRS, long(maxRedirects));
    // Stops curl from using signals for its timeouts, which is needed when requests run on threads
    // other than the main one.
    curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(e, CURLOPT_HTTP_VERSION, r->http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    // An HTTP/1.0 body ends with the connection; the Content-Length is applied here, so that a
    // value that is not a number is passed on as text, as Windows does, instead of failing
    // the whole response the way libcurl would.
    if (r->http10)
        curl().easy_setopt(e, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    // The default for a zero setting is the same as for a Settings left untouched.
    curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(s.connectTimeout ? s.connectTimeout : 60000));
    curl().easy_setopt(e, CURLOPT_ERRORBUFFER, r->errorText);
    if (!s.caFile.empty())
        curl().easy_setopt(e, CURLOPT_CAINFO, s.caFile.c_str());
    if (s.hasAgent)
        curl().easy_setopt(e, CURLOPT_USERAGENT, s.agent.c_str());
    if (!r->referrer.empty())
        curl().easy_setopt(e, CURLOPT_REFERER, r->referrer.c_str());
    // INTERNET_FLAG_RELOAD asks every cache on the way for a fresh copy.
    if (r->reload) {
        r->headerList = curl().slist_append(r->headerList, "Pragma: no-cache");
        r->headerList = curl().slist_append(r->headerList, "Cache-Control: no-cache");
    }
    if (!r->accept.empty())
        r->headerList = curl().slist_append(r->headerList, ("Accept: " + r->accept).c_str());
    // With no reload and no accept types the list is null, and curl sends only its own headers.
    curl().easy_setopt(e, CURLOPT_HTTPHEADER, r->headerList);
    if (!s.user.empty()) {
        curl().easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl().easy_setopt(e, CURLOPT_USERNAME, s.user.c_str());
        curl().easy_setopt(e, CURLOPT_PASSWORD, s.password.c_str());
    }
    // INTERNET_OPEN_TYPE_PROXY whose list named no http proxy falls through to the next branch and
    // goes direct.
    if (s.accessType == INTERNET_OPEN_TYPE_PROXY && !s.proxy.empty()) {
        curl().easy_setopt(e, CURLOPT_PROXY, s.proxy.c_str());
        curl().easy_setopt(e, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        curl().easy_setopt(e, CURLOPT_PROXYPORT, 80L);
        // No bypass list: every request goes through the proxy, whatever no_proxy says.
        curl().easy_setopt(e, CURLOPT_NOPROXY, "");
    } else if (s.accessType != INTERNET_OPEN_TYPE_PRECONFIG) {
        // An empty proxy turns off curl's own proxy environment variables; only PRECONFIG leaves
        // curl to use them.
        curl().easy_setopt(e, CURLOPT_PROXY, "");
    }
    if (!s.proxyUser.empty()) {
        curl().easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        curl().easy_setopt(e, CURLOPT_PROXYUSERNAME, s.proxyUser.c_str());
        curl().easy_setopt(e, CURLOPT_PROXYPASSWORD, s.proxyPassword.c_str());
    }
    curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl().easy_setopt(e, CURLOPT_HEADERDATA, r);
    curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl().easy_setopt(e, CURLOPT_WRITEDATA, r);
    curl().easy_setopt(e, CURLOPT_PREREQFUNCTION, onConnected);
    curl().easy_setopt(e, CURLOPT_PREREQDATA, r);
    // Handles stay attached even on failure; the destructor detaches and frees them.
    if (curl().multi_add_handle(r->multi, e) != CURLM_OK)
        return fail(ERROR_INTERNET_INTERNAL_ERROR);
    return true;
}

} // namespace

// The calling thread's most recent failure code; calls that succeed leave it untouched.
quint32 GetLastError()
{
    return t_lastError;
}

HINTERNET InternetOpenA(const char *agent, quint32 accessType, const char *proxy, const char *proxyBypass,
                        quint32 flags)
{
    Q_UNUSED(flags);
    // No bypass list is supported, so a non-empty one is refused instead of being ignored.
    if (!isEmpty(proxyBypass))
        return failNull(ERROR_INVALID_PARAMETER);
    Settings s;
    s.hasAgent = !isEmpty(agent);
    if (s.hasAgent)
        s.agent = agent;
    s.accessType = accessType;
    switch (accessType) {
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_DIRECT:
        break;
    case INTERNET_OPEN_TYPE_PROXY:
        if (isEmpty(proxy))
            return failNull(ERROR_INVALID_PARAMETER);
        // Only the http entry is kept; a list with none leaves the session without a proxy.
        s.proxy = httpProxyOf(proxy);
        break;
    default:
        return failNull(ERROR_INVALID_PARAMETER);
    }
    return add(Kind::Session, std::move(s));
}

// Works on any kind of handle. Children copy settings when they are made, so a change reaches only
// later children. Receive timeouts are read again by each pump, but the total timeout is read only
// at send.
bool InternetSetOptionA(HINTERNET handle, quint32 option, const void *buffer, quint32 length)
{
    InternetHandle *h = find(handle);
    if (!h)
        return false;
    if (!buffer)
        return fail(ERROR_INVALID_PARAMETER);
    Settings &s = h->settings;
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_TOTAL_TIMEOUT: {
        if (length < sizeof(quint32))
            return fail(ERROR_INVALID_PARAMETER);
        quint32 value = 0;
        // memcpy reads the value whatever the buffer's alignment.
        std::memcpy(&value, buffer, sizeof value);
        if (option == INTERNET_OPTION_CONNECT_TIMEOUT)
            s.connectTimeout = value;
        else if (option == INTERNET_OPTION_RECEIVE_TIMEOUT)
            s.receiveTimeout = value;
        else
            s.totalTimeout = value;
        return true;
    }
    case INTERNET_OPTION_CA_FILE:
        s.caFile = textOption(buffer, length);
        return true;
    case INTERNET_OPTION_PROXY_USERNAME:
        s.proxyUser = textOption(buffer, length);
        return true;
    case INTERNET_OPTION_PROXY_PASSWORD:
        s.proxyPassword = textOption(buffer, length);
        return true;
    case INTERNET_OPTION_CANCEL_FLAG:
        // Stores the caller's pointer; the flag is read during every pump of every handle made
        // from this one.
        s.cancel = static_cast<const std::atomic<bool> *>(buffer);
        return true;
    default:
        return fail(ERROR_INTERNET_INVALID_OPTION);
    }
}

HINTERNET InternetConnectA(HINTERNET session, const char *serverName, quint16 port, const char *userName,
                           const char *password, quint32 service, quint32 flags, quintptr context)
{
    Q_UNUSED(flags);
    Q_UNUSED(context);
    const InternetHandle *h = find(session, Kind::Session);
    if (!h)
        return nullptr;
    if (service != INTERNET_SERVICE_HTTP || isEmpty(serverName))
        return failNull(ERROR_INVALID_PARAMETER);
    // The session's agent, proxy, timeouts, CA file and cancel flag carry over.
    Settings s = h->settings;
    s.host = serverName;
    // Port 0 means the default HTTP port.
    s.port = port ? port : INTERNET_DEFAULT_HTTP_PORT;
    s.user = isEmpty(userName) ? "" : userName;
    s.password = isEmpty(password) ? "" : password;
    return add(Kind::Connection, std::move(s));
}

HINTERNET HttpOpenRequestA(HINTERNET connection, const char *verb, const char *objectName, const char *version,
                           const char *referrer, const char **acceptTypes, quint32 flags, quintptr context)
{
    Q_UNUSED(context);
    const InternetHandle *h = find(connection, Kind::Connection);
    if (!h)
        return nullptr;
    // Only GET is supported; a null or empty verb means GET.
    if (!isEmpty(verb) && std::strcmp(verb, "GET") != 0)
        return failNull(ERROR_INVALID_PARAMETER);
    bool http10 = false;
    if (!isEmpty(version)) {
        if (std::strcmp(version, "HTTP/1.0") == 0)
            http10 = true;
        else if (std::strcmp(version, "HTTP/1.1") != 0)
            return failNull(ERROR_INVALID_PARAMETER);
    }
    // Looked up again to fill the request-only fields; add cannot fail, so find finds it.
    HINTERNET request = add(Kind::Request, h->settings);
    InternetHandle *r = find(request);
    r->object = isEmpty(objectName) ? "" : objectName;
    r->http10 = http10;
    r->referrer = isEmpty(referrer) ? "" : referrer;
    for (const char **type = acceptTypes; type && *type; ++type)
        r->accept += (r->accept.empty() ? "" : ", ") + std::string(*type);
    r->reload = flags & INTERNET_FLAG_RELOAD;
    return request;
}

bool HttpSendRequestA(HINTERNET request, const char *headers, quint32 headersLength, const void *optional,
                      quint32 optionalLength)
{
    InternetHandle *r = find(request, Kind::Request);
    if (!r)
        return false;
    // No extra headers and no request body are supported.
    if ((headers && headersLength) || (optional && optionalLength))
        return fail(ERROR_INVALID_PARAMETER);
    if (r->sent)
        return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    r->sent = true;
    // The deadline starts here and covers the reads as well as the send.
    if (r->settings.totalTimeout) {
        r->hasDeadline = true;
        r->deadline = Clock::now() + milliseconds(r->settings.totalTimeout);
    }
    if (r->cancelled())
        return fail(r->failure = ERROR_INTERNET_OPERATION_CANCELLED);
    // The error configure left is kept as the sticky failure, so later reads give the same code.
    if (!configure(r)) {
        r->failure = t_lastError;
        return false;
    }
    // Returns once the final headers are in, which leaves the body to InternetReadFile.
    if (!pump(r, [r] { return r->headersDone; }))
        return false;
    // The transfer ended without final headers: a clean end means the server sent no proper
    // response, otherwise curl's own code is mapped.
    if (!r->headersDone)
        return fail(r->failure = r->result == CURLE_OK ? ERROR_HTTP_INVALID_SERVER_RESPONSE : errorOf(r->result));
    return true;
}

// Answers only the status code and Content-Length, both as text, and only after the headers are
// done.
bool HttpQueryInfoA(HINTERNET request, quint32 infoLevel, void *buffer, quint32 *bufferLength, quint32 *index)
{
    const InternetHandle *r = find(request, Kind::Request);
    if (!r)
        return false;
    // A null buffer is allowed only with a zero length, for asking the size needed.
    if (!bufferLength || (!buffer && *bufferLength))
        return fail(ERROR_INVALID_PARAMETER);
    if (!r->headersDone)
        return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);

    std::string value;
    bool found = false;
    // With an index, repeated calls walk through repeated headers.
    const quint32 wanted = index ? *index : 0;
    if (infoLevel == HTTP_QUERY_STATUS_CODE) {
        found = wanted == 0;
        value = std::to_string(statusOf(r->statusLine));
    } else if (infoLevel == HTTP_QUERY_CONTENT_LENGTH) {
        quint32 seen = 0;
        for (const std::string &line : r->responseHeaders) {
            // Counts Content-Length lines; an index of 1 picks the second.
            if (startsWithNoCase(line, "Content-Length:") && seen++ == wanted) {
                value = trimmed(line.substr(std::strlen("Content-Length:")));
                found = true;
                break;
            }
        }
    } else {
        return fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
    }
    if (!found)
        return fail(ERROR_HTTP_HEADER_NOT_FOUND);
    // Space for the terminator is needed: "404" needs 4. The answer on success leaves the
    // terminator out.
    if (*bufferLength < value.size() + 1) {
        *bufferLength = quint32(value.size() + 1);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    *bufferLength = quint32(value.size());
    if (index)
        ++*index;
    return true;
}

bool InternetReadFile(HINTERNET file, void *buffer, quint32 bytesToRead, quint32 *bytesRead)
{
    // Cleared first, so every path, failures included, leaves a count that can be trusted.
    if (bytesRead)
        *bytesRead = 0;
    InternetHandle *r = find(file, Kind::Request);
    if (!r)
        return false;
    if (!bytesRead || (!buffer && bytesToRead))
        return fail(ERROR_INVALID_PARAMETER);
    if (!r->sent)
        return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (r->failure)
        return fail(r->failure);
    // Checked before buffered data, so data arriving too late is not served once the deadline has
    // passed.
    if (r->hasDeadline && !r->done && !r->complete && Clock::now() >= r->deadline)
        return fail(r->failure = ERROR_INTERNET_TIMEOUT);
    if (r->buffered() == 0 && !r->done && !r->complete) {
        // Resumes only a transfer that paused; curl then hands over again the chunk it was
        // refused.
        if (r->paused) {
            r->paused = false;
            curl().easy_pause(r->easy, CURLPAUSE_CONT);
        }
        if (!pump(r, [r] { return r->buffered() > 0; }))
            return false;
    }
    if (r->buffered() > 0) {
        // Copies what is buffered, up to bytesToRead; a zero-byte read of a non-empty buffer
        // succeeds without moving.
        const size_t n = std::min<size_t>(bytesToRead, r->buffered());
        std::memcpy(buffer, r->body.data() + r->bodyOffset, n);
        r->bodyOffset += n;
        *bytesRead = quint32(n);
        return true;
    }
    // Everything that arrived has been read; now the transfer's own end counts.
    if (r->complete)
        return true;
    // Success with zero bytes marks the end of the body; a failed transfer reports curl's code
    // only after all its data was read.
    if (r->result != CURLE_OK)
        return fail(errorOf(r->result));
    // The connection ended cleanly but short of the announced length.
    if (r->expectedLength > r->bodyReceived)
        return fail(ERROR_INTERNET_CONNECTION_RESET);
    return true;
}

// Closing a parent leaves its children working, since they hold their own copies of its settings.
bool InternetCloseHandle(HINTERNET handle)
{
    std::unique_ptr<InternetHandle> closed;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.handles.find(reinterpret_cast<quintptr>(handle));
        if (it == r.handles.end())
            return fail(ERROR_INVALID_HANDLE);
        // The handle leaves the table under the lock but is destroyed after the lock is released,
        // when closed goes out of scope, so curl's cleanup never holds the registry mutex.
        closed = std::move(it->second);
        r.handles.erase(it);
    }
    return true;
}

} // namespace platform::wininet
