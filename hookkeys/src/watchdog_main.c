/*
 * hookkeys-watchdog: takes the X server's own actions out of the keymap for the library and puts
 * them back, also when the process that asked for it dies.
 *
 * The library starts it with one end of a socket pair as file descriptor 3. It answers one byte:
 * 'L' when the stripped keymap is loaded, 'N' when there was nothing to take out, 'F' on failure;
 * after 'N' and 'F' it has exited. On 'R' it restores the keymap, answers 'r' and exits. When the
 * socket closes without 'R', the library's process is gone: it restores and exits. It never
 * touches the keymap after answering 'r'.
 */
#include "keymap.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

enum { Channel = 3 };

static int quietExit(Display *display)
{
    (void)display;
    /* The server is gone, and with it the keymap that would need restoring. */
    _exit(0);
}

static void answer(char byte)
{
    while (write(Channel, &byte, 1) < 0 && errno == EINTR) {
    }
}

/* Puts the saved actions back, unless someone loaded another keymap since: that one is theirs. */
static void restore(Display *display, XkbDescPtr saved, XkbDescPtr loaded, int first, int last)
{
    XkbDescPtr current = hk_keymap_fetch(display);
    if (current && hk_keymap_same_actions(current, loaded, first, last))
        hk_keymap_send(display, saved, first, last);
    if (current)
        XkbFreeKeyboard(current, XkbAllComponentsMask, True);
}

int main(void)
{
    /* Signals meant for the program's terminal or process group must not stop the restore. */
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, NULL);
    const int signals = signalfd(-1, &terminate, SFD_CLOEXEC);

    XSetIOErrorHandler(quietExit);
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        answer('F');
        return 1;
    }
    XkbDescPtr saved = hk_keymap_fetch(display);
    XkbDescPtr loaded = hk_keymap_fetch(display);
    int first = 0, last = 0;
    if (!saved || !loaded) {
        answer('F');
        return 1;
    }
    if (hk_keymap_strip(loaded, &first, &last) == 0) {
        answer('N');
        return 0;
    }
    if (!hk_keymap_send(display, loaded, first, last)) {
        /* The server may have taken part of it. */
        hk_keymap_send(display, saved, first, last);
        answer('F');
        return 1;
    }
    answer('L');

    struct pollfd fds[3] = {
        {.fd = Channel, .events = POLLIN},
        {.fd = ConnectionNumber(display), .events = POLLIN},
        {.fd = signals, .events = POLLIN},
    };
    for (;;) {
        if (poll(fds, signals >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
            }
        }
        if (fds[2].revents)
            break;
        if (fds[0].revents) {
            char byte = 0;
            const ssize_t got = read(Channel, &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 1 && byte == 'R') {
                restore(display, saved, loaded, first, last);
                answer('r');
                return 0;
            }
            if (got == 1)
                continue;
            break;
        }
    }
    restore(display, saved, loaded, first, last);
    return 0;
}
