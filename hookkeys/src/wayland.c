/* The Wayland mechanism: a keyboard-shortcuts inhibitor on the lock window's surface. While the
 * window has the keyboard focus the compositor sends every key to it alone and passes on its own
 * shortcuts too, as far as it lets an inhibitor have them. It is held while the compositor reports
 * the inhibitor active and the surface has the keyboard focus: compositors say nothing to the
 * inhibitor when the focus goes (sway activates it at once, focused or not), so the library
 * watches the focus through a keyboard of its own on the seat. The program hands over its connection
 * and the surface (SetLockSurface); everything of the library's lives on an event queue of its
 * own, dispatched by a thread of its own, so the program's queue and its user-interface thread
 * never wait for the library (but for SetLockSurface's round trips, a second at most), nor the
 * library for them. */
#include "backend.h"
#include "hookkeys.h"
#include "wayland_dl.h"

#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

enum {
    /* How long SetLockSurface waits for the compositor to list its globals and the seat's. */
    DiscoveryPatienceMs = 1000,
    /* The lock window and the windows that cover the other monitors. */
    MaxSurfaces = 16,
};

/* A surface of the lock, its inhibitor while the hook is started, and whether the compositor
 * reports that inhibitor active. */
typedef struct LockSurface
{
    struct wl_surface *surface;
    struct zwp_keyboard_shortcuts_inhibitor_v1 *inhibitor;
    int active;
} LockSurface;

typedef struct WaylandState
{
    struct wl_display *display;
    /* The first is the one SetLockSurface handed over. */
    LockSurface surfaces[MaxSurfaces];
    int count;
    struct wl_event_queue *queue;
    struct wl_display *wrapper;
    struct wl_registry *registry;
    struct zwp_keyboard_shortcuts_inhibit_manager_v1 *manager;
    struct wl_seat *seat;
    struct wl_keyboard *keyboard;
    /* The surface with the keyboard focus, as the compositor last said. The grab is held while it
     * is one of the lock's and that surface's inhibitor is active. */
    struct wl_surface *focus;
    int held;
    pthread_t thread;
    int threadRunning;
    int wake;
    int listed;
} WaylandState;

static WaylandState g_w = {.wake = -1};
/* The surfaces, their inhibitors and the focus: the library's thread dispatches the events, the
 * caller's thread adds and removes surfaces. */
static pthread_mutex_t g_surfacesLock = PTHREAD_MUTEX_INITIALIZER;

static LockSurface *findSurface(struct wl_surface *surface)
{
    for (int i = 0; i < g_w.count; ++i) {
        if (g_w.surfaces[i].surface == surface)
            return &g_w.surfaces[i];
    }
    return NULL;
}

static long long nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Reports a change of what is held to the record. Called with g_surfacesLock held. */
static void update(void)
{
    const LockSurface *focused = g_w.focus ? findSurface(g_w.focus) : NULL;
    const int held = focused && focused->active;
    if (held == g_w.held)
        return;
    g_w.held = held;
    if (held)
        hk_backend_held(HOOKKEYS_WAYLAND);
    else
        hk_backend_lost(HOOKKEYS_WAYLAND, 1);
}

static void onKeymap(void *data, struct wl_keyboard *keyboard, uint32_t format, int32_t fd, uint32_t size)
{
    (void)data;
    (void)keyboard;
    (void)format;
    (void)size;
    close(fd);
}

static void onEnter(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface,
                    struct wl_array *keys)
{
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)keys;
    pthread_mutex_lock(&g_surfacesLock);
    g_w.focus = surface;
    update();
    pthread_mutex_unlock(&g_surfacesLock);
}

static void onLeave(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface)
{
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)surface;
    pthread_mutex_lock(&g_surfacesLock);
    g_w.focus = NULL;
    update();
    pthread_mutex_unlock(&g_surfacesLock);
}

/* Keys themselves go to the program's own keyboard. */
static void onKey(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t time, uint32_t key,
                  uint32_t state)
{
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)time;
    (void)key;
    (void)state;
}

static void onModifiers(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t depressed, uint32_t latched,
                        uint32_t locked, uint32_t group)
{
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)depressed;
    (void)latched;
    (void)locked;
    (void)group;
}

static void onRepeatInfo(void *data, struct wl_keyboard *keyboard, int32_t rate, int32_t delay)
{
    (void)data;
    (void)keyboard;
    (void)rate;
    (void)delay;
}

static const struct wl_keyboard_listener g_keyboardListener = {onKeymap, onEnter,     onLeave,
                                                               onKey,    onModifiers, onRepeatInfo};

static void dropKeyboard(void)
{
    if (!g_w.keyboard)
        return;
    if (wl_keyboard_get_version(g_w.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(g_w.keyboard);
    else
        wl_keyboard_destroy(g_w.keyboard);
    g_w.keyboard = NULL;
}

/* A seat without a keyboard focuses nothing; one that gets a keyboard sends its focus to it. */
static void onCapabilities(void *data, struct wl_seat *seat, uint32_t capabilities)
{
    (void)data;
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !g_w.keyboard) {
        g_w.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(g_w.keyboard, &g_keyboardListener, NULL);
    } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && g_w.keyboard) {
        dropKeyboard();
        pthread_mutex_lock(&g_surfacesLock);
        g_w.focus = NULL;
        update();
        pthread_mutex_unlock(&g_surfacesLock);
    }
}

static void onSeatName(void *data, struct wl_seat *seat, const char *name)
{
    (void)data;
    (void)seat;
    (void)name;
}

static const struct wl_seat_listener g_seatListener = {onCapabilities, onSeatName};

static void onGlobal(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (!g_w.manager && strcmp(interface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) == 0)
        g_w.manager = wl_registry_bind(registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1);
    /* The first seat is the one a desktop session has; its keyboard is the one focused. */
    else if (!g_w.seat && strcmp(interface, wl_seat_interface.name) == 0) {
        /* Version 5 makes a keyboard that went away releasable. */
        g_w.seat = wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5);
        wl_seat_add_listener(g_w.seat, &g_seatListener, NULL);
    }
}

static void onGlobalRemove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener g_registryListener = {onGlobal, onGlobalRemove};

static void onListed(void *data, struct wl_callback *callback, uint32_t serial)
{
    (void)data;
    (void)serial;
    wl_callback_destroy(callback);
    g_w.listed = 1;
}

static const struct wl_callback_listener g_listedListener = {onListed};

/* Called with g_surfacesLock held. An inhibitor removed meanwhile is not found. */
static void setActive(struct zwp_keyboard_shortcuts_inhibitor_v1 *inhibitor, int active)
{
    for (int i = 0; i < g_w.count; ++i) {
        if (g_w.surfaces[i].inhibitor == inhibitor)
            g_w.surfaces[i].active = active;
    }
    update();
}

static void onActive(void *data, struct zwp_keyboard_shortcuts_inhibitor_v1 *inhibitor)
{
    (void)data;
    pthread_mutex_lock(&g_surfacesLock);
    setActive(inhibitor, 1);
    pthread_mutex_unlock(&g_surfacesLock);
}

static void onInactive(void *data, struct zwp_keyboard_shortcuts_inhibitor_v1 *inhibitor)
{
    (void)data;
    /* The user took the shortcuts back (or refused them): the inhibitor stays, and the compositor
     * reports it active again if the user gives them back. */
    pthread_mutex_lock(&g_surfacesLock);
    setActive(inhibitor, 0);
    pthread_mutex_unlock(&g_surfacesLock);
}

static const struct zwp_keyboard_shortcuts_inhibitor_v1_listener g_inhibitorListener = {onActive, onInactive};

/* Reads and dispatches the library's queue until `until` is set, the wake descriptor is signalled
 * or the deadline (-1: none) passes. Returns -1 once the connection is broken, else 0. Any thread
 * may read the connection; the events for this queue are dispatched only here. */
static int pump(const int *until, long long deadline)
{
    struct wl_display *display = g_w.display;
    for (;;) {
        while (wl_display_prepare_read_queue(display, g_w.queue) != 0) {
            if (wl_display_dispatch_queue_pending(display, g_w.queue) < 0)
                return -1;
        }
        if (until && *until) {
            wl_display_cancel_read(display);
            return 0;
        }
        /* A full socket (EAGAIN) is flushed on the next round; any other failure means the
         * connection is gone. */
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return -1;
        }
        int timeout = -1;
        if (deadline >= 0) {
            const long long left = deadline - nowMs();
            if (left <= 0) {
                wl_display_cancel_read(display);
                return 0;
            }
            timeout = (int)left;
        }
        struct pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {g_w.wake, POLLIN, 0}};
        const int count = g_w.wake >= 0 ? 2 : 1;
        const int ready = poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            return -1;
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            wl_display_cancel_read(display);
            return 0;
        }
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (wl_display_read_events(display) < 0)
                return -1;
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_queue_pending(display, g_w.queue) < 0)
            return -1;
    }
}

static void *holdInhibitor(void *unused)
{
    (void)unused;
    if (pump(NULL, -1) < 0)
        hk_backend_lost(HOOKKEYS_WAYLAND, 0);
    return NULL;
}

static void waylandStop(void)
{
    if (g_w.threadRunning) {
        const uint64_t one = 1;
        while (write(g_w.wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
        pthread_join(g_w.thread, NULL);
        g_w.threadRunning = 0;
    }
    if (g_w.wake >= 0) {
        close(g_w.wake);
        g_w.wake = -1;
    }
    pthread_mutex_lock(&g_surfacesLock);
    g_w.held = 0;
    for (int i = 0; i < g_w.count; ++i) {
        LockSurface *lock = &g_w.surfaces[i];
        if (lock->inhibitor)
            zwp_keyboard_shortcuts_inhibitor_v1_destroy(lock->inhibitor);
        lock->inhibitor = NULL;
        lock->active = 0;
    }
    pthread_mutex_unlock(&g_surfacesLock);
    /* The compositor hands the shortcuts back now, not at the program's next request. */
    if (g_w.display)
        wl_display_flush(g_w.display);
}

/* Called with g_surfacesLock held, while the hook is started. */
static void inhibit(LockSurface *lock)
{
    lock->inhibitor = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(g_w.manager, lock->surface, g_w.seat);
    zwp_keyboard_shortcuts_inhibitor_v1_add_listener(lock->inhibitor, &g_inhibitorListener, NULL);
}

static int waylandStart(void)
{
    if (!g_w.manager || !g_w.seat || g_w.count == 0)
        return 0;
    g_w.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_w.wake < 0)
        return 0;
    pthread_mutex_lock(&g_surfacesLock);
    for (int i = 0; i < g_w.count; ++i)
        inhibit(&g_w.surfaces[i]);
    pthread_mutex_unlock(&g_surfacesLock);
    wl_display_flush(g_w.display);
    /* Not held until the compositor reports it active (some ask the user first) and the surface
     * has the keyboard focus, which it gets only once the window is shown. */
    hk_backend_trying(HOOKKEYS_WAYLAND);
    if (pthread_create(&g_w.thread, NULL, holdInhibitor, NULL) != 0) {
        waylandStop();
        hk_backend_lost(HOOKKEYS_WAYLAND, 0);
        return 0;
    }
    g_w.threadRunning = 1;
    return 2;
}

static int waylandAvailable(void)
{
    return g_w.manager && g_w.seat && g_w.count > 0;
}

/* Forgets the connection and everything the library made on it; called with the backend stopped. */
static void forget(void)
{
    if (!g_w.display)
        return;
    if (g_w.manager)
        zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(g_w.manager);
    dropKeyboard();
    if (g_w.seat) {
        if (wl_seat_get_version(g_w.seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(g_w.seat);
        else
            wl_seat_destroy(g_w.seat);
    }
    if (g_w.registry)
        wl_registry_destroy(g_w.registry);
    if (g_w.wrapper)
        wl_proxy_wrapper_destroy(g_w.wrapper);
    if (g_w.queue)
        wl_event_queue_destroy(g_w.queue);
    memset(&g_w, 0, sizeof g_w);
    g_w.wake = -1;
}

void hk_wayland_set_surface(struct wl_display *display, struct wl_surface *surface)
{
    forget();
    /* Loaded here, by a native Wayland client handing over its surface, and by no one else. When
     * it cannot be, the mechanism is not available and the pointers are never looked at. */
    if (!display || !surface || !hk_wl_load())
        return;
    g_w.display = display;
    g_w.surfaces[0].surface = surface;
    g_w.count = 1;
    g_w.queue = wl_display_create_queue(display);
    g_w.wrapper = wl_proxy_create_wrapper(display);
    if (!g_w.queue || !g_w.wrapper) {
        forget();
        return;
    }
    wl_proxy_set_queue((struct wl_proxy *)g_w.wrapper, g_w.queue);
    g_w.registry = wl_display_get_registry(g_w.wrapper);
    wl_registry_add_listener(g_w.registry, &g_registryListener, NULL);
    /* Two round trips, bounded together: the globals, then the seat's capabilities, so that the
     * library's keyboard exists before the window is shown. Compositors tell a keyboard made
     * while its client already has the focus nothing about that focus (wlroots does not); it
     * learns of the focus with the next change, and until then the bit is not set. A compositor
     * that does not answer leaves the mechanism unused. */
    const long long deadline = nowMs() + DiscoveryPatienceMs;
    for (int round = 0; round < 2 && g_w.display; ++round) {
        g_w.listed = 0;
        struct wl_callback *listed = wl_display_sync(g_w.wrapper);
        wl_callback_add_listener(listed, &g_listedListener, NULL);
        if (pump(&g_w.listed, deadline) < 0 || !g_w.listed) {
            if (!g_w.listed)
                wl_callback_destroy(listed);
            forget();
        }
    }
}

void hk_wayland_add_surface(struct wl_surface *surface)
{
    if (!g_w.display || !surface)
        return;
    pthread_mutex_lock(&g_surfacesLock);
    if (!findSurface(surface) && g_w.count < MaxSurfaces) {
        LockSurface *lock = &g_w.surfaces[g_w.count++];
        *lock = (LockSurface){surface, NULL, 0};
        if (g_w.threadRunning)
            inhibit(lock);
        /* It may have the focus already. */
        update();
    }
    pthread_mutex_unlock(&g_surfacesLock);
    wl_display_flush(g_w.display);
}

void hk_wayland_remove_surface(struct wl_surface *surface)
{
    if (!g_w.display || !surface)
        return;
    pthread_mutex_lock(&g_surfacesLock);
    LockSurface *lock = findSurface(surface);
    /* The first stays: it is the lock window itself, forgotten with the next use. */
    if (lock && lock != &g_w.surfaces[0]) {
        if (lock->inhibitor)
            zwp_keyboard_shortcuts_inhibitor_v1_destroy(lock->inhibitor);
        *lock = g_w.surfaces[--g_w.count];
        if (g_w.focus == surface)
            g_w.focus = NULL;
        update();
    }
    pthread_mutex_unlock(&g_surfacesLock);
    wl_display_flush(g_w.display);
}

const hk_backend hk_wayland_backend = {"wayland", HOOKKEYS_WAYLAND, waylandAvailable, waylandStart, waylandStop};
