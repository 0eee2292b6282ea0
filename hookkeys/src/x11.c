/* The X11 mechanism: an active keyboard grab on the root window, held by a thread of the library on
 * a display connection of its own, so the program's own connection and event loop are untouched.
 * The pointer is never grabbed: the lock window needs the click that ends the lock. */
#include "backend.h"
#include "hookkeys.h"
#include "xi_dl.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

enum {
    /* How long StartKeyBoardHook waits for another client's grab (a menu closing, a drag) to end
     * before it returns with the grab still being tried. */
    StartPatienceMs = 250,
    /* Screen lockers wait about this long for a grab the server broke to be taken again. */
    GrabPatienceMs = 1000,
    GrabRetryMs = 50,
    /* How often the grab is tried while another client holds one: until StopKeyBoardHook. */
    TryIntervalMs = 100,
    /* How often the grab is taken again, in case the server broke it without telling. */
    CheckIntervalMs = 250,
};

typedef struct X11State
{
    pthread_t thread;
    int threadRunning;
    int wake;
    pthread_mutex_t lock;
    pthread_cond_t settled;
    int result;
    int dead;
} X11State;

static X11State g_x = {.wake = -1, .lock = PTHREAD_MUTEX_INITIALIZER, .settled = PTHREAD_COND_INITIALIZER};

/* Xlib's handler for a broken connection is process-wide and exits by default. Ours lets the
 * library's own connection die quietly and hands every other display to the handler it replaced. */
static XIOErrorHandler g_previousIoHandler;
static Display *g_ownDisplay;
static pthread_once_t g_ioHandlerOnce = PTHREAD_ONCE_INIT;

static long long nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void onConnectionLost(Display *display, void *data)
{
    (void)display;
    (void)data;
    /* Returning instead of exiting: losing the server must not end the program from this thread. */
    __atomic_store_n(&g_x.dead, 1, __ATOMIC_SEQ_CST);
}

static int onIoError(Display *display)
{
    if (display == __atomic_load_n(&g_ownDisplay, __ATOMIC_SEQ_CST)) {
        __atomic_store_n(&g_x.dead, 1, __ATOMIC_SEQ_CST);
        return 0;
    }
    return g_previousIoHandler(display);
}

/* The same for protocol errors: a master keyboard removed between listing and grabbing it must not
 * end the program through Xlib's default handler. */
static XErrorHandler g_previousErrorHandler;

static int onError(Display *display, XErrorEvent *event)
{
    if (display == __atomic_load_n(&g_ownDisplay, __ATOMIC_SEQ_CST))
        return 0;
    return g_previousErrorHandler ? g_previousErrorHandler(display, event) : 0;
}

static void installIoHandler(void)
{
    g_previousIoHandler = XSetIOErrorHandler(onIoError);
    g_previousErrorHandler = XSetErrorHandler(onError);
}

static int dead(void)
{
    return __atomic_load_n(&g_x.dead, __ATOMIC_SEQ_CST);
}

/* Waits up to ms for StopKeyBoardHook; 1 when it asked to stop. */
static int stopRequested(int ms)
{
    struct pollfd fd = {.fd = g_x.wake, .events = POLLIN};
    return poll(&fd, 1, ms) > 0;
}

static void report(int result)
{
    pthread_mutex_lock(&g_x.lock);
    g_x.result = result;
    pthread_cond_signal(&g_x.settled);
    pthread_mutex_unlock(&g_x.lock);
}

/* Xwayland lets a client grab the keyboard from the compositor only when the client asks for it
 * this way, and the compositor may still refuse. A plain X server ignores the message. */
static void askXwaylandForGrab(Display *display, Window root)
{
    int opcode, event, error;
    if (!XQueryExtension(display, "XWAYLAND", &opcode, &event, &error))
        return;
    XClientMessageEvent message;
    memset(&message, 0, sizeof message);
    message.type = ClientMessage;
    message.window = root;
    message.message_type = XInternAtom(display, "_XWAYLAND_MAY_GRAB_KEYBOARD", False);
    message.format = 32;
    message.data.l[0] = 1;
    XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, (XEvent *)&message);
    XFlush(display);
}

/* XGrabKeyboard takes the master keyboard paired with this client's pointer. A second master
 * keyboard (xinput create-master) types on its own, so each other master keyboard is grabbed too,
 * where XInput 2 is there; the grab is taken again on every round, which also takes in masters
 * created during the lock. */
static int g_xiAvailable;

static void queryXInput(Display *display)
{
    int opcode, event, error, major = 2, minor = 0;
    g_xiAvailable = XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
                    XIQueryVersion(display, &major, &minor) == Success;
}

static void grabOtherKeyboards(Display *display, Window root)
{
    if (!g_xiAvailable)
        return;
    int paired = -1, pointer = 0;
    if (XIGetClientPointer(display, None, &pointer)) {
        int count = 0;
        XIDeviceInfo *info = XIQueryDevice(display, pointer, &count);
        if (info && count == 1)
            paired = info[0].attachment;
        if (info)
            XIFreeDeviceInfo(info);
    }
    int count = 0;
    XIDeviceInfo *masters = XIQueryDevice(display, XIAllMasterDevices, &count);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XIEventMask mask = {.deviceid = XIAllMasterDevices, .mask_len = sizeof bits, .mask = bits};
    for (int i = 0; i < count; ++i) {
        if (masters[i].use == XIMasterKeyboard && masters[i].deviceid != paired) {
            mask.deviceid = masters[i].deviceid;
            XIGrabDevice(display, masters[i].deviceid, root, CurrentTime, None, XIGrabModeAsync, XIGrabModeAsync, False,
                         &mask);
        }
    }
    if (masters)
        XIFreeDeviceInfo(masters);
}

/* Takes the grab, waiting up to patienceMs while another client holds one. */
static int grab(Display *display, Window root, int patienceMs)
{
    const long long deadline = nowMs() + patienceMs;
    for (;;) {
        const int status = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        /* After a lost connection Xlib reports success for a reply it never got. */
        if (dead())
            return 0;
        if (status == GrabSuccess) {
            grabOtherKeyboards(display, root);
            return 1;
        }
        if (nowMs() >= deadline || stopRequested(GrabRetryMs))
            return 0;
    }
}

static void *holdGrab(void *unused)
{
    (void)unused;
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        report(0);
        return NULL;
    }
    pthread_once(&g_ioHandlerOnce, installIoHandler);
    __atomic_store_n(&g_ownDisplay, display, __ATOMIC_SEQ_CST);
    XSetIOErrorExitHandler(display, onConnectionLost, NULL);
    const Window root = DefaultRootWindow(display);
    askXwaylandForGrab(display, root);
    queryXInput(display);
    /* Focus events on the root window tell at once when the server ends the grab. */
    XSelectInput(display, root, FocusChangeMask);
    int held = grab(display, root, StartPatienceMs);
    /* The record says so before StartKeyBoardHook returns, and the moment it changes later. */
    if (held)
        hk_backend_held(HOOKKEYS_X11);
    else if (!dead())
        hk_backend_trying(HOOKKEYS_X11);
    report(held ? 1 : dead() ? 0 : 2);

    /* Until StopKeyBoardHook: a grab held is taken again now and then, one another client holds is
     * tried until it is ours. */
    while (!dead()) {
        struct pollfd fds[2] = {{.fd = g_x.wake, .events = POLLIN},
                                {.fd = ConnectionNumber(display), .events = POLLIN}};
        const int ready = poll(fds, 2, held ? CheckIntervalMs : TryIntervalMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        /* Events (a FocusOut with mode NotifyUngrab when the server ends the grab) only wake the
         * loop; the grab is taken again every time, which changes nothing while it is held. */
        while (!dead() && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        if (dead())
            break;
        if (held)
            hk_backend_check();
        if (held && !grab(display, root, GrabPatienceMs)) {
            held = 0;
            if (!dead())
                hk_backend_lost(HOOKKEYS_X11, 1);
        } else if (!held && grab(display, root, 0)) {
            held = 1;
            hk_backend_held(HOOKKEYS_X11);
        }
    }
    if (!dead()) {
        XUngrabKeyboard(display, CurrentTime);
        __atomic_store_n(&g_ownDisplay, NULL, __ATOMIC_SEQ_CST);
        XCloseDisplay(display);
    } else {
        /* Without the server there is nothing left to hold or to try. */
        hk_backend_lost(HOOKKEYS_X11, 0);
    }
    return NULL;
}

static void x11Stop(void)
{
    if (!g_x.threadRunning)
        return;
    const uint64_t one = 1;
    if (write(g_x.wake, &one, sizeof one) < 0) {
        /* An eventfd write only fails on overflow, which still wakes the thread. */
    }
    pthread_join(g_x.thread, NULL);
    g_x.threadRunning = 0;
    close(g_x.wake);
    g_x.wake = -1;
}

static int x11Start(void)
{
    x11Stop();
    g_x.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_x.wake < 0)
        return 0;
    g_x.result = -1;
    g_x.dead = 0;
    if (pthread_create(&g_x.thread, NULL, holdGrab, NULL) != 0) {
        close(g_x.wake);
        g_x.wake = -1;
        return 0;
    }
    g_x.threadRunning = 1;
    pthread_mutex_lock(&g_x.lock);
    while (g_x.result < 0)
        pthread_cond_wait(&g_x.settled, &g_x.lock);
    const int started = g_x.result;
    pthread_mutex_unlock(&g_x.lock);
    if (!started)
        x11Stop();
    return started;
}

static int x11Available(void)
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name)
        return 0;
    Display *display = XOpenDisplay(NULL);
    if (!display)
        return 0;
    XCloseDisplay(display);
    return 1;
}

const hk_backend hk_x11_backend = {"x11", HOOKKEYS_X11, x11Available, x11Start, x11Stop};
