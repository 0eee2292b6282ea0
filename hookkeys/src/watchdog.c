/* The library's side of hookkeys-watchdog: the keymap change is made by a process of its own, so
 * that it is undone when the program dies in any way, and so that a keymap the server refuses
 * never raises an X error inside the program. */
#define _GNU_SOURCE
#include "backend.h"
#include "keymap.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

enum {
    /* Loading a keymap takes a few milliseconds; a server that does not answer in this time is
     * treated as one that refused. */
    AnswerTimeoutMs = 3000,
};

static pid_t g_watchdog = -1;
static int g_channel = -1;
/* What the watchdog saved, saved here too: a watchdog killed during the lock cannot restore. */
static hk_lock_state g_fallback;

/* The watchdog lies beside the library, wherever the program was installed. */
static int watchdogPath(char *path, size_t size)
{
    Dl_info info;
    if (!dladdr((void *)&hk_watchdog_start, &info) || !info.dli_fname)
        return 0;
    const char *slash = strrchr(info.dli_fname, '/');
    const int folder = slash ? (int)(slash - info.dli_fname) : 1;
    const char *base = slash ? info.dli_fname : ".";
    if (snprintf(path, size, "%.*s/hookkeys-watchdog", folder, base) >= (int)size)
        return 0;
    return access(path, X_OK) == 0;
}

static char awaitAnswer(void)
{
    struct pollfd fd = {.fd = g_channel, .events = POLLIN};
    int ready;
    do {
        ready = poll(&fd, 1, AnswerTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    char byte = 0;
    if (ready <= 0 || read(g_channel, &byte, 1) != 1)
        return 0;
    return byte;
}

/* Closing the channel is what makes a watchdog that did not answer restore on its own; it is
 * waited for only when it has said it is done, so a stuck server never stalls the caller. */
static void reap(int done)
{
    if (g_channel >= 0)
        close(g_channel);
    g_channel = -1;
    if (g_watchdog > 0) {
        while (waitpid(g_watchdog, NULL, done ? 0 : WNOHANG) < 0 && errno == EINTR) {
        }
    }
    g_watchdog = -1;
}

int hk_watchdog_start(void)
{
    char path[PATH_MAX];
    if (g_watchdog > 0 || !watchdogPath(path, sizeof path))
        return 0;
    Display *display = XOpenDisplay(NULL);
    if (!display)
        return 0;
    hk_lock_save(display, &g_fallback);
    XCloseDisplay(display);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    /* The watchdog's end becomes its descriptor 3; dup2 onto the same number would keep
     * close-on-exec set. */
    if (pair[1] == 3) {
        const int moved = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
        close(pair[1]);
        pair[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    /* Nothing else of the program's (the web engine's sockets and shared memory among them). */
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    /* A session of its own: signals to the program's process group must not reach it. */
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    char *argv[] = {path, NULL};
    pid_t pid = -1;
    const int failed = pair[1] < 0 || posix_spawn(&pid, path, &actions, &attributes, argv, environ) != 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (pair[1] >= 0)
        close(pair[1]);
    if (failed) {
        close(pair[0]);
        hk_lock_free(&g_fallback);
        return 0;
    }
    g_watchdog = pid;
    g_channel = pair[0];
    const char answer = awaitAnswer();
    if (answer == 'L')
        return 1;
    /* 'F' ends the watchdog by itself, after it put back what it may have changed. */
    reap(answer != 0);
    hk_lock_free(&g_fallback);
    return 0;
}

int hk_watchdog_lost(void)
{
    if (g_watchdog <= 0 || g_channel < 0)
        return 0;
    struct pollfd fd = {.fd = g_channel, .events = POLLIN};
    if (poll(&fd, 1, 0) <= 0)
        return 0;
    if (fd.revents & (POLLHUP | POLLERR))
        return 1;
    /* Nothing is sent unasked, so a readable channel is one that closed. */
    char byte;
    return recv(g_channel, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void hk_watchdog_finish(void)
{
    if (g_watchdog <= 0)
        return;
    const char restore = 'R';
    int answered = 0;
    if (send(g_channel, &restore, 1, MSG_NOSIGNAL) == 1)
        answered = awaitAnswer() == 'r';
    reap(answered);
    if (!answered) {
        /* The watchdog is gone (or stuck): put back what it may not have. A keymap someone else
         * loaded meanwhile is left alone, as the watchdog would. */
        Display *display = XOpenDisplay(NULL);
        if (display) {
            hk_lock_restore(display, &g_fallback);
            XCloseDisplay(display);
        }
    }
    hk_lock_free(&g_fallback);
}
