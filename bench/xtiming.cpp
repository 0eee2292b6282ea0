// Times what a person sees on an X server: a program's first window appearing after start, and a
// window appearing or going away after a click or a key press sent through XTest.
//
//   bench_xtiming start --title T [--keep [--count-maps FILE]] [--timeout MS] -- PROGRAM [ARG...]
//       Forks and execs PROGRAM and waits for a top-level window titled T to be mapped. At that
//       moment the program is stopped (SIGSTOP) while its memory figures are read from /proc,
//       then continued. Prints map_ms, hwm_kb, rss_kb, anon_kb, file_kb, threads, children
//       (processes it has started), pid and others_before (top-level windows with another title
//       mapped before it). Without --keep the program's process group is ended
//       afterwards. --count-maps leaves a watcher behind that goes on counting the maps and unmaps
//       of top-level windows titled T (the first map included) and keeps "maps=N unmaps=M" in FILE
//       until the program ends or the watcher is sent SIGTERM; its pid is printed as watcher.
//   bench_xtiming settle --title T --pid P [--quiet-ms MS] [--timeout MS]
//       Waits until the viewable window titled T has kept its id and place for MS and P with its
//       descendants has been nearly idle for as long. Prints the window's geometry.
//   bench_xtiming act (--click X Y | --key KEYSYM) [--map T | --unmap T] [--expect-grab]
//       Sends the click or key press and waits for a window titled T to be mapped, or for the
//       viewable window titled T to go away. Prints ms, from the input sent to the (un)map.
//       --expect-grab then checks that another client holds the keyboard grab.
//
// Exit status: 0 done, 2 usage, 3 timeout or the program died, 4 keyboard not grabbed.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: bench_xtiming start|settle|act ... (see the source's head)\n");
    std::exit(2);
}

std::string windowTitle(Display *dpy, Window w)
{
    static const Atom netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data && type == utf8 && format == 8) {
        title.assign(reinterpret_cast<char *>(data), count);
    } else {
        char *name = nullptr;
        if (XFetchName(dpy, w, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    if (data)
        XFree(data);
    return title;
}

// Windows may vanish between an event and the question about them; that is not an error here.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

Display *openDisplay()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "cannot open the display\n");
        std::exit(3);
    }
    XSetErrorHandler(ignoreErrors);
    return dpy;
}

// The viewable top-level window with this title that is more than a placeholder, if any.
std::optional<Window> findViewable(Display *dpy, const std::string &title, XWindowAttributes *attrs = nullptr)
{
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned int n = 0;
    std::optional<Window> found;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n))
        return found;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable || a.width <= 1)
            continue;
        if (windowTitle(dpy, children[i]) != title)
            continue;
        found = children[i];
        if (attrs)
            *attrs = a;
    }
    if (children)
        XFree(children);
    return found;
}

// Whether the keyboard focus is on the window or inside it.
bool hasFocus(Display *dpy, Window window)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    while (focus != None && focus != PointerRoot) {
        if (focus == window)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, focus, &root, &parent, &children, &n))
            return false;
        if (children)
            XFree(children);
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

// Waits up to timeoutMs for the next X event; false on timeout.
bool nextEvent(Display *dpy, XEvent &ev, int timeoutMs)
{
    if (!XPending(dpy)) {
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        if (!XPending(dpy))
            return false;
    }
    XNextEvent(dpy, &ev);
    return true;
}

long statusField(const std::string &text, const char *key)
{
    const size_t at = text.find(std::string("\n") + key + ":");
    if (at == std::string::npos)
        return -1;
    return std::strtol(text.c_str() + at + std::strlen(key) + 2, nullptr, 10);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every process whose chain of parents leads to pid, pid excluded.
std::vector<pid_t> descendants(pid_t pid)
{
    std::vector<std::pair<pid_t, pid_t>> all; // pid, parent
    if (DIR *d = opendir("/proc")) {
        while (dirent *e = readdir(d)) {
            const pid_t p = std::atoi(e->d_name);
            if (p <= 0)
                continue;
            const std::string stat = readFile("/proc/" + std::string(e->d_name) + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2)
                all.emplace_back(p, parent);
        }
        closedir(d);
    }
    std::vector<pid_t> out{pid};
    for (size_t i = 0; i < out.size(); ++i)
        for (const auto &[p, parent] : all)
            if (parent == out[i])
                out.push_back(p);
    out.erase(out.begin());
    return out;
}

// CPU time (user + system) of a process in clock ticks; 0 when it is gone.
long long cpuTicks(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields after the name: state is the 3rd field of the line, utime the 14th and stime the 15th.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        else if (i == 15)
            stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

long long treeTicks(pid_t pid)
{
    long long sum = cpuTicks(pid);
    for (pid_t p : descendants(pid))
        sum += cpuTicks(p);
    return sum;
}

void endGroup(pid_t pid)
{
    kill(-pid, SIGTERM);
    for (int i = 0; i < 60; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

volatile sig_atomic_t stopWatching = 0;

void onStopWatching(int)
{
    stopWatching = 1;
}

void writeCounts(const std::string &file, int maps, int unmaps)
{
    const std::string temporary = file + ".new";
    if (FILE *f = std::fopen(temporary.c_str(), "w")) {
        std::fprintf(f, "maps=%d unmaps=%d\n", maps, unmaps);
        std::fclose(f);
        std::rename(temporary.c_str(), file.c_str());
    }
}

// Goes on counting, on the connection that saw the first map, every map and unmap of a
// top-level window titled `title` while `pid` lives. A native window that is replaced shows up
// as an unmap and a second map.
[[noreturn]] void watchMaps(Display *dpy, const std::string &title, Window first, pid_t pid, const std::string &file)
{
    std::signal(SIGTERM, onStopWatching);
    std::vector<Window> mapped{first};
    int maps = 1, unmaps = 0;
    writeCounts(file, maps, unmaps);
    const Window root = DefaultRootWindow(dpy);
    XEvent ev;
    while (!stopWatching && kill(pid, 0) == 0) {
        if (!nextEvent(dpy, ev, 50))
            continue;
        if (ev.type == MapNotify && ev.xmap.event == root && windowTitle(dpy, ev.xmap.window) == title) {
            mapped.push_back(ev.xmap.window);
            ++maps;
        } else if ((ev.type == UnmapNotify && ev.xunmap.event == root) ||
                   (ev.type == DestroyNotify && ev.xdestroywindow.event == root)) {
            const Window w = ev.type == UnmapNotify ? ev.xunmap.window : ev.xdestroywindow.window;
            const auto at = std::find(mapped.begin(), mapped.end(), w);
            if (at == mapped.end())
                continue;
            mapped.erase(at);
            ++unmaps;
        } else {
            continue;
        }
        writeCounts(file, maps, unmaps);
    }
    _exit(0);
}

int start(int argc, char **argv)
{
    std::string title, countFile;
    bool keep = false;
    int timeoutMs = 60000;
    int i = 0;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--title" && i + 1 < argc)
            title = argv[++i];
        else if (a == "--keep")
            keep = true;
        else if (a == "--count-maps" && i + 1 < argc)
            countFile = argv[++i];
        else if (a == "--timeout" && i + 1 < argc)
            timeoutMs = std::atoi(argv[++i]);
        else if (a == "--") {
            ++i;
            break;
        } else
            usage();
    }
    if (title.empty() || i >= argc || (!countFile.empty() && !keep))
        usage();

    Display *dpy = openDisplay();
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);

    std::fflush(nullptr);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 3;
    }
    if (pid == 0) {
        setpgid(0, 0);
        close(ConnectionNumber(dpy));
        // The program's output goes with its errors, so that a caller reading ours is not kept
        // waiting by a program that outlives us.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execv(argv[i], argv + i);
        std::perror(argv[i]);
        _exit(127);
    }
    setpgid(pid, pid);

    XEvent ev;
    int othersBefore = 0; // top-level windows with another title mapped before it
    while (msSince(t0) < timeoutMs) {
        if (!nextEvent(dpy, ev, 50)) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                std::fprintf(stderr, "%s ended before its window was mapped\n", argv[i]);
                return 3;
            }
            continue;
        }
        if (ev.type != MapNotify || ev.xmap.event != DefaultRootWindow(dpy))
            continue;
        const double mapMs = msSince(t0);
        // Freeze the program where it stands, so nothing it does after the map is counted.
        kill(pid, SIGSTOP);
        int status = 0;
        waitpid(pid, &status, WUNTRACED);
        if (windowTitle(dpy, ev.xmap.window) != title) {
            ++othersBefore;
            kill(pid, SIGCONT);
            continue;
        }
        const std::string proc = readFile("/proc/" + std::to_string(pid) + "/status");
        const size_t children = descendants(pid).size();
        pid_t watcher = 0;
        if (!countFile.empty()) {
            std::fflush(nullptr);
            watcher = fork();
            if (watcher == 0) {
                // The caller reads our output to its end: the watcher must not hold it open.
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                watchMaps(dpy, title, ev.xmap.window, pid, countFile);
            }
        }
        kill(pid, SIGCONT);
        if (watcher > 0)
            std::printf("watcher=%d ", watcher);
        std::printf("map_ms=%.2f hwm_kb=%ld rss_kb=%ld anon_kb=%ld file_kb=%ld threads=%ld children=%zu pid=%d "
                    "window=0x%lx others_before=%d\n",
                    mapMs, statusField(proc, "VmHWM"), statusField(proc, "VmRSS"), statusField(proc, "RssAnon"),
                    statusField(proc, "RssFile"), statusField(proc, "Threads"), children, pid, ev.xmap.window,
                    othersBefore);
        std::fflush(stdout);
        if (!keep)
            endGroup(pid);
        return 0;
    }
    std::fprintf(stderr, "no window titled \"%s\" within %d ms\n", title.c_str(), timeoutMs);
    endGroup(pid);
    return 3;
}

int settle(int argc, char **argv)
{
    std::string title;
    pid_t pid = 0;
    int quietMs = 1500, timeoutMs = 60000;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--title" && i + 1 < argc)
            title = argv[++i];
        else if (a == "--pid" && i + 1 < argc)
            pid = std::atoi(argv[++i]);
        else if (a == "--quiet-ms" && i + 1 < argc)
            quietMs = std::atoi(argv[++i]);
        else if (a == "--timeout" && i + 1 < argc)
            timeoutMs = std::atoi(argv[++i]);
        else
            usage();
    }
    if (title.empty() || pid <= 0)
        usage();

    Display *dpy = openDisplay();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const int stepMs = 100;
    const auto t0 = Clock::now();
    std::optional<Window> last;
    XWindowAttributes lastAttrs{};
    double stableMs = 0;
    // Idle: under a tenth of one core over the last second.
    std::vector<long long> ticks;
    const size_t window = 1000 / stepMs;
    while (msSince(t0) < timeoutMs) {
        if (kill(pid, 0) != 0) {
            std::fprintf(stderr, "the program ended\n");
            return 3;
        }
        XWindowAttributes attrs{};
        const std::optional<Window> now = findViewable(dpy, title, &attrs);
        const bool same = now && last && *now == *last && attrs.x == lastAttrs.x && attrs.y == lastAttrs.y &&
                          attrs.width == lastAttrs.width && attrs.height == lastAttrs.height;
        stableMs = same ? stableMs + stepMs : 0;
        last = now;
        lastAttrs = attrs;
        ticks.push_back(treeTicks(pid));
        const bool idle =
            ticks.size() > window && (ticks.back() - ticks[ticks.size() - 1 - window]) * 10 < ticksPerSecond;
        if (stableMs >= quietMs && idle) {
            std::printf("window=0x%lx x=%d y=%d width=%d height=%d settle_ms=%.0f\n", *now, attrs.x, attrs.y,
                        attrs.width, attrs.height, msSince(t0));
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    std::fprintf(stderr, "the window titled \"%s\" did not settle within %d ms\n", title.c_str(), timeoutMs);
    return 3;
}

int act(int argc, char **argv)
{
    int x = -1, y = -1;
    std::string keysym, mapTitle, unmapTitle;
    bool expectGrab = false;
    int timeoutMs = 10000;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--click" && i + 2 < argc) {
            x = std::atoi(argv[++i]);
            y = std::atoi(argv[++i]);
        } else if (a == "--key" && i + 1 < argc)
            keysym = argv[++i];
        else if (a == "--map" && i + 1 < argc)
            mapTitle = argv[++i];
        else if (a == "--unmap" && i + 1 < argc)
            unmapTitle = argv[++i];
        else if (a == "--expect-grab")
            expectGrab = true;
        else if (a == "--timeout" && i + 1 < argc)
            timeoutMs = std::atoi(argv[++i]);
        else
            usage();
    }
    if ((x < 0) == keysym.empty() || mapTitle.empty() == unmapTitle.empty())
        usage();

    Display *dpy = openDisplay();
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    std::optional<Window> leaving;
    if (!unmapTitle.empty()) {
        leaving = findViewable(dpy, unmapTitle);
        if (!leaving) {
            std::fprintf(stderr, "no window titled \"%s\" is on screen\n", unmapTitle.c_str());
            return 3;
        }
    }
    KeyCode key = 0;
    if (!keysym.empty()) {
        key = XKeysymToKeycode(dpy, XStringToKeysym(keysym.c_str()));
        if (!key) {
            std::fprintf(stderr, "no key for %s\n", keysym.c_str());
            return 2;
        }
        // A key goes to the focused window: a window that has just appeared may not have the
        // focus yet.
        if (leaving) {
            const auto t0 = Clock::now();
            while (!hasFocus(dpy, *leaving) && msSince(t0) < timeoutMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else {
        // The pointer rests on the target first, as a person's would before pressing.
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XSync(dpy, False);
    while (XPending(dpy)) {
        XEvent stale;
        XNextEvent(dpy, &stale);
    }

    const auto t0 = Clock::now();
    if (key) {
        XTestFakeKeyEvent(dpy, key, True, CurrentTime);
        XTestFakeKeyEvent(dpy, key, False, CurrentTime);
    } else {
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    }
    XFlush(dpy);

    XEvent ev;
    while (msSince(t0) < timeoutMs) {
        if (!nextEvent(dpy, ev, 50))
            continue;
        double ms = 0;
        if (!mapTitle.empty() && ev.type == MapNotify && ev.xmap.event == root) {
            ms = msSince(t0);
            if (windowTitle(dpy, ev.xmap.window) != mapTitle)
                continue;
        } else if (leaving && ((ev.type == UnmapNotify && ev.xunmap.window == *leaving) ||
                               (ev.type == DestroyNotify && ev.xdestroywindow.window == *leaving))) {
            ms = msSince(t0);
        } else {
            continue;
        }
        int locked = -1;
        if (expectGrab) {
            const int result = XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (result == GrabSuccess) {
                XUngrabKeyboard(dpy, CurrentTime);
                XSync(dpy, False);
            }
            locked = result == AlreadyGrabbed ? 1 : 0;
        }
        if (locked >= 0)
            std::printf("ms=%.2f locked=%d\n", ms, locked);
        else
            std::printf("ms=%.2f\n", ms);
        return locked == 0 ? 4 : 0;
    }
    std::fprintf(stderr, "no %s of a window titled \"%s\" within %d ms\n", mapTitle.empty() ? "unmap" : "map",
                 mapTitle.empty() ? unmapTitle.c_str() : mapTitle.c_str(), timeoutMs);
    return 3;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        usage();
    const std::string command = argv[1];
    if (command == "start")
        return start(argc - 2, argv + 2);
    if (command == "settle")
        return settle(argc - 2, argv + 2);
    if (command == "act")
        return act(argc - 2, argv + 2);
    usage();
}
