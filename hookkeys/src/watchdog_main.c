/*
 * hookkeys-watchdog: takes out of every keyboard's keymap what the X server would carry out
 * whatever the grab, for the library, and puts it all back, also when the process that asked for
 * it dies.
 *
 * The library starts it with one end of a socket pair as file descriptor 3. It saves every
 * keyboard's keymap, the locked modifiers, the layout group and the XKB controls, loads keymaps
 * without server and lock actions, and answers one byte: 'L' when they are loaded, 'F' on failure
 * (it has then exited). While locked it takes in keyboards that appear and keymaps someone reloads.
 * On 'R' it restores, answers 'r' and exits. When the socket closes without 'R', the library's
 * process is gone: it restores and exits; so it does on SIGTERM. Every other signal that can be
 * caught or blocked is ignored. It never touches anything after answering 'r'.
 */
#define _GNU_SOURCE
#include "keymap.h"

#include <X11/extensions/XInput2.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

enum {
    Channel = 3,
    /* Keyboards are also looked at this often, for changes no event announced. */
    FollowIntervalMs = 500,
};

static int quietExit(Display *display)
{
    (void)display;
    /* The server is gone, and with it everything that would need restoring. */
    _exit(0);
}

static void answer(char byte)
{
    while (write(Channel, &byte, 1) < 0 && errno == EINTR) {
    }
}

/* Signals a process gets from its terminal, its session or a stray kill would end it early, with the
 * keymap still stripped. All are blocked and read from a descriptor instead; only faults are left
 * to act. */
static int takeSignals(void)
{
    sigset_t signals;
    sigfillset(&signals);
    const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};
    for (size_t i = 0; i < sizeof faults / sizeof faults[0]; ++i)
        sigdelset(&signals, faults[i]);
    sigprocmask(SIG_BLOCK, &signals, NULL);
    return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

/* Reads the signals that arrived; 1 when one of them asks to end. */
static int endRequested(int signals)
{
    struct signalfd_siginfo info;
    int end = 0;
    while (read(signals, &info, sizeof info) == (ssize_t)sizeof info) {
        if (info.ssi_signo == SIGTERM)
            end = 1;
    }
    return end;
}

static void watchDevices(Display *display)
{
    int opcode, event, error;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
        XISetMask(bits, XI_HierarchyChanged);
        XIEventMask mask = {.deviceid = XIAllDevices, .mask_len = sizeof bits, .mask = bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    }
    const unsigned int keymapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, keymapEvents, keymapEvents);
    XFlush(display);
}

int main(void)
{
    const int signals = takeSignals();

    XSetIOErrorHandler(quietExit);
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        answer('F');
        return 1;
    }
    static hk_lock_state state;
    if (!hk_lock_save(display, &state)) {
        answer('F');
        return 1;
    }
    if (!hk_lock_apply(display, &state)) {
        /* The server may have taken part of it. */
        hk_lock_restore(display, &state);
        answer('F');
        return 1;
    }
    answer('L');
    watchDevices(display);

    struct pollfd fds[3] = {
        {.fd = Channel, .events = POLLIN},
        {.fd = ConnectionNumber(display), .events = POLLIN},
        {.fd = signals, .events = POLLIN},
    };
    for (;;) {
        const int ready = poll(fds, signals >= 0 ? 3 : 2, FollowIntervalMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (signals >= 0 && fds[2].revents && endRequested(signals))
            break;
        if (fds[0].revents) {
            char byte = 0;
            const ssize_t got = read(Channel, &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 1 && byte == 'R') {
                hk_lock_restore(display, &state);
                answer('r');
                return 0;
            }
            if (got != 1)
                break;
        }
        int announced = 0;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            announced = 1;
        }
        if (announced || ready == 0)
            hk_lock_follow(display, &state);
    }
    hk_lock_restore(display, &state);
    return 0;
}
