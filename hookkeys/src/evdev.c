/* The kernel mechanism: an exclusive grab (EVIOCGRAB) of every keyboard's event device. Nothing
 * else sees those keys any more: no X server, no Wayland compositor, no text console, not even the
 * kernel's own console shortcuts. It needs read access to /dev/input (root or the input group). The
 * grabs are file descriptors, so they end with the process. */
#define _GNU_SOURCE
#include "backend.h"
#include "evdev_devices.h"
#include "hookkeys.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

enum {
    MaxDevices = 64,
    /* A key held while its keyboard is grabbed would never be released for the desktop, which then
     * repeats it; so a keyboard is grabbed only with no key down, and this long is waited for it. */
    ReleasePatienceMs = 1500,
    PollMs = 50,
    /* How often keyboards still waiting for a release, or just plugged in, are looked at again. */
    RescanMs = 250,
};

typedef struct Grabbed
{
    int fd;
    int event;
} Grabbed;

typedef struct EvdevState
{
    pthread_t thread;
    int threadRunning;
    int wake;
    int inotify;
    Grabbed grabbed[MaxDevices];
    int count;
} EvdevState;

static EvdevState g_ev = {.wake = -1, .inotify = -1};
static int g_waitingAtStart;

static long long nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int isGrabbed(int event)
{
    for (int i = 0; i < g_ev.count; ++i) {
        if (g_ev.grabbed[i].event == event)
            return 1;
    }
    return 0;
}

/* What the open device itself reports, in case its number was given to another one since the list
 * was read. */
static int stillKeyboard(int fd)
{
    hk_input_device device;
    memset(&device, 0, sizeof device);
    if (ioctl(fd, EVIOCGBIT(0, sizeof device.ev), device.ev) < 0 ||
        ioctl(fd, EVIOCGBIT(EV_KEY, sizeof device.key), device.key) < 0)
        return 0;
    ioctl(fd, EVIOCGBIT(EV_REL, sizeof device.rel), device.rel);
    ioctl(fd, EVIOCGBIT(EV_ABS, sizeof device.abs), device.abs);
    return hk_device_classify(&device) == HK_DEVICE_KEYBOARD;
}

static int keyHeld(int fd)
{
    unsigned long state[HK_LONGS(KEY_CNT)];
    memset(state, 0, sizeof state);
    if (ioctl(fd, EVIOCGKEY(sizeof state), state) < 0)
        return 0;
    for (size_t i = 0; i < sizeof state / sizeof state[0]; ++i) {
        if (state[i])
            return 1;
    }
    return 0;
}

static int openKeyboard(int event)
{
    char path[64];
    snprintf(path, sizeof path, "/dev/input/event%d", event);
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!stillKeyboard(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

/* Grabs every keyboard not yet grabbed that has no key down; returns how many keyboards are left
 * waiting for a release. */
static int grabKeyboards(void)
{
    hk_input_device devices[MaxDevices];
    const int count = hk_devices_read(NULL, devices, MaxDevices);
    int waiting = 0;
    for (int i = 0; i < count && g_ev.count < MaxDevices; ++i) {
        if (devices[i].event < 0 || hk_device_classify(&devices[i]) != HK_DEVICE_KEYBOARD ||
            isGrabbed(devices[i].event))
            continue;
        const int fd = openKeyboard(devices[i].event);
        if (fd < 0)
            continue;
        int held = keyHeld(fd);
        int busy = 0;
        if (!held) {
            if (ioctl(fd, EVIOCGRAB, 1) != 0)
                busy = 1;
            else
                held = keyHeld(fd); /* pressed in between */
        }
        if (held || busy) {
            /* Closing ends the grab, if it was taken. A keyboard another program holds sends its
             * keys to that program, which is not a window either. */
            if (held)
                ++waiting;
            close(fd);
            continue;
        }
        g_ev.grabbed[g_ev.count].fd = fd;
        g_ev.grabbed[g_ev.count].event = devices[i].event;
        ++g_ev.count;
    }
    return waiting;
}

static void releaseAll(void)
{
    for (int i = 0; i < g_ev.count; ++i)
        close(g_ev.grabbed[i].fd);
    g_ev.count = 0;
}

static void *holdGrabs(void *waitingAtStart)
{
    int waiting = *(int *)waitingAtStart;
    for (;;) {
        struct pollfd fds[2 + MaxDevices];
        fds[0] = (struct pollfd){.fd = g_ev.wake, .events = POLLIN};
        fds[1] = (struct pollfd){.fd = g_ev.inotify, .events = POLLIN};
        for (int i = 0; i < g_ev.count; ++i)
            fds[2 + i] = (struct pollfd){.fd = g_ev.grabbed[i].fd, .events = POLLIN};
        const int ready = poll(fds, 2 + g_ev.count, RescanMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        int plugged = g_ev.inotify < 0;
        if (ready > 0 && fds[1].revents) {
            char buffer[4096];
            while (read(g_ev.inotify, buffer, sizeof buffer) > 0)
                plugged = 1;
        }
        /* The keys themselves go nowhere: read and dropped. A keyboard unplugged reports an error
         * and is closed. */
        for (int i = g_ev.count - 1; i >= 0; --i) {
            if (!fds[2 + i].revents)
                continue;
            struct input_event events[64];
            const ssize_t got = read(g_ev.grabbed[i].fd, events, sizeof events);
            if (got < 0 && errno != EAGAIN && errno != EINTR) {
                close(g_ev.grabbed[i].fd);
                g_ev.grabbed[i] = g_ev.grabbed[--g_ev.count];
            }
        }
        /* Keyboards plugged in while locked, and those that had a key down, are grabbed too. */
        if (plugged || waiting)
            waiting = grabKeyboards();
    }
    return NULL;
}

static void evdevStop(void)
{
    if (g_ev.threadRunning) {
        const uint64_t one = 1;
        if (write(g_ev.wake, &one, sizeof one) < 0) {
            /* Only an overflowing counter fails, and that still wakes the thread. */
        }
        pthread_join(g_ev.thread, NULL);
        g_ev.threadRunning = 0;
    }
    releaseAll();
    if (g_ev.inotify >= 0)
        close(g_ev.inotify);
    if (g_ev.wake >= 0)
        close(g_ev.wake);
    g_ev.inotify = g_ev.wake = -1;
}

static int evdevStart(void)
{
    evdevStop();
    const long long deadline = nowMs() + ReleasePatienceMs;
    while ((g_waitingAtStart = grabKeyboards()) > 0 && nowMs() < deadline)
        usleep(PollMs * 1000);
    if (g_ev.count == 0)
        return 0;
    g_ev.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    g_ev.inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (g_ev.inotify >= 0)
        inotify_add_watch(g_ev.inotify, "/dev/input", IN_CREATE | IN_ATTRIB);
    if (g_ev.wake < 0 || pthread_create(&g_ev.thread, NULL, holdGrabs, &g_waitingAtStart) != 0) {
        evdevStop();
        return 0;
    }
    g_ev.threadRunning = 1;
    return 1;
}

static int evdevAvailable(void)
{
    hk_input_device devices[MaxDevices];
    const int count = hk_devices_read(NULL, devices, MaxDevices);
    for (int i = 0; i < count; ++i) {
        if (devices[i].event < 0 || hk_device_classify(&devices[i]) != HK_DEVICE_KEYBOARD)
            continue;
        const int fd = openKeyboard(devices[i].event);
        if (fd >= 0) {
            close(fd);
            return 1;
        }
    }
    return 0;
}

const hk_backend hk_evdev_backend = {"evdev", HOOKKEYS_EVDEV, evdevAvailable, evdevStart, evdevStop};
