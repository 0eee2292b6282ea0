#include "hookkeys.h"

#include "backend.h"

#include <pthread.h>
#include <unistd.h>

static HookRecord g_record;

/* Start and stop are serialised by one lock; what DisableCtrlAltDel changed has its own, because a
 * backend thread may have to do or undo it while StopKeyBoardHook waits for that thread. The
 * grabs held and tried have a third, so that the record always shows one consistent state. */
static pthread_mutex_t g_hookLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t g_extrasLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t g_stateLock = PTHREAD_MUTEX_INITIALIZER;
static uint32_t g_started;
/* The grabs held right now, and those still being tried. The record mirrors them, but the caller
 * writes there. */
static uint32_t g_live;
static uint32_t g_trying;
/* DisableCtrlAltDel was called and EnableCtrlAltDel not yet: applies whenever a grab is held. */
static int g_extrasWanted;
static int g_inhibitor = -1;
static int g_keymapChanged;

static const hk_backend *const g_backends[] = {&hk_evdev_backend, &hk_x11_backend, &hk_wayland_backend};
enum { BackendCount = sizeof g_backends / sizeof g_backends[0] };

static uint32_t live(void)
{
    pthread_mutex_lock(&g_stateLock);
    const uint32_t held = g_live;
    pthread_mutex_unlock(&g_stateLock);
    return held;
}

/* Called with g_stateLock held. */
static void publish(void)
{
    __atomic_store_n(&g_record.active, g_live | (g_trying ? HOOKKEYS_PENDING : 0), __ATOMIC_SEQ_CST);
}

/* Called with g_extrasLock held. */
static void applyExtras(uint32_t held)
{
    if (!g_extrasWanted || !held)
        return;
    if (g_inhibitor < 0)
        g_inhibitor = hk_inhibit_take();
    /* The keymap matters only to an X server; with the kernel grab alone it sees no keys. */
    if ((held & HOOKKEYS_X11) && !g_keymapChanged)
        g_keymapChanged = hk_watchdog_start();
}

static void undoExtras(void)
{
    pthread_mutex_lock(&g_extrasLock);
    if (g_keymapChanged) {
        hk_watchdog_finish();
        g_keymapChanged = 0;
    }
    if (g_inhibitor >= 0) {
        close(g_inhibitor);
        g_inhibitor = -1;
    }
    pthread_mutex_unlock(&g_extrasLock);
}

void hk_backend_check(void)
{
    pthread_mutex_lock(&g_extrasLock);
    if (g_keymapChanged && hk_watchdog_lost()) {
        hk_watchdog_finish();
        g_keymapChanged = 0;
        applyExtras(live());
    }
    pthread_mutex_unlock(&g_extrasLock);
}

void hk_backend_trying(uint32_t bit)
{
    pthread_mutex_lock(&g_stateLock);
    g_trying |= bit;
    publish();
    pthread_mutex_unlock(&g_stateLock);
}

void hk_backend_held(uint32_t bit)
{
    pthread_mutex_lock(&g_stateLock);
    g_trying &= ~bit;
    g_live |= bit;
    publish();
    pthread_mutex_unlock(&g_stateLock);
    pthread_mutex_lock(&g_extrasLock);
    applyExtras(live());
    pthread_mutex_unlock(&g_extrasLock);
}

void hk_backend_lost(uint32_t bit, int retrying)
{
    pthread_mutex_lock(&g_stateLock);
    g_live &= ~bit;
    if (retrying)
        g_trying |= bit;
    else
        g_trying &= ~bit;
    publish();
    const uint32_t left = g_live;
    pthread_mutex_unlock(&g_stateLock);
    if (left == 0)
        undoExtras();
}

static void stopBackends(void)
{
    for (int i = 0; i < BackendCount; ++i) {
        if (g_started & g_backends[i]->bit)
            g_backends[i]->stop();
    }
    g_started = 0;
    pthread_mutex_lock(&g_stateLock);
    g_live = g_trying = 0;
    pthread_mutex_unlock(&g_stateLock);
}

/* Gives up the inhibitor on a surface handed over earlier, before the surface is forgotten. */
static void setLockSurface(struct wl_display *display, struct wl_surface *surface)
{
    pthread_mutex_lock(&g_hookLock);
    if (g_started & HOOKKEYS_WAYLAND) {
        hk_wayland_backend.stop();
        g_started &= ~HOOKKEYS_WAYLAND;
        hk_backend_lost(HOOKKEYS_WAYLAND, 0);
    }
    hk_wayland_set_surface(display, surface);
    pthread_mutex_unlock(&g_hookLock);
}

HOOKKEYS_EXPORT int InitLibrary(const char *identification)
{
    (void)identification;
    /* A surface belongs to one use: the window that showed it is gone by the next. */
    setLockSurface(NULL, NULL);
    return 0;
}

HOOKKEYS_EXPORT void SetLockSurface(struct wl_display *display, struct wl_surface *surface)
{
    setLockSurface(display, surface);
}

HOOKKEYS_EXPORT HookRecord *GetHookRecPointer(void)
{
    for (int i = 0; i < BackendCount; ++i) {
        if (g_backends[i]->available())
            return &g_record;
    }
    return NULL;
}

HOOKKEYS_EXPORT uint32_t StartKeyBoardHook(void)
{
    pthread_mutex_lock(&g_hookLock);
    pthread_mutex_lock(&g_stateLock);
    const int busy = g_live || g_trying;
    pthread_mutex_unlock(&g_stateLock);
    if (!busy) {
        /* A backend that gave up (its server went away) still has a thread to collect. */
        stopBackends();
        /* Every mechanism that works adds its own layer: a keyboard the kernel grab leaves alone
         * (one that also moves a pointer) is still held by the X grab. */
        for (int i = 0; i < BackendCount; ++i) {
            const hk_backend *backend = g_backends[i];
            if (!backend->available())
                continue;
            const int started = backend->start();
            if (started)
                g_started |= backend->bit;
            if (started == 1)
                hk_backend_held(backend->bit);
        }
    }
    /* Already locked or trying, the caller overwrote the word: tell it again what is held. */
    pthread_mutex_lock(&g_stateLock);
    publish();
    pthread_mutex_unlock(&g_stateLock);
    const uint32_t result = __atomic_load_n(&g_record.active, __ATOMIC_SEQ_CST);
    pthread_mutex_unlock(&g_hookLock);
    return result;
}

HOOKKEYS_EXPORT void StopKeyBoardHook(void)
{
    pthread_mutex_lock(&g_hookLock);
    /* Joins the backends' threads: none of them tries or takes a grab after this. */
    stopBackends();
    pthread_mutex_lock(&g_stateLock);
    publish();
    pthread_mutex_unlock(&g_stateLock);
    pthread_mutex_unlock(&g_hookLock);
    /* What DisableCtrlAltDel did never outlives the grab, even for a caller that forgets Enable. */
    pthread_mutex_lock(&g_extrasLock);
    g_extrasWanted = 0;
    pthread_mutex_unlock(&g_extrasLock);
    undoExtras();
}

HOOKKEYS_EXPORT void DisableCtrlAltDel(void)
{
    pthread_mutex_lock(&g_extrasLock);
    pthread_mutex_lock(&g_stateLock);
    const int wanted = g_live || g_trying;
    pthread_mutex_unlock(&g_stateLock);
    /* Asked for while a grab is being tried, it is done once the grab is held. */
    if (wanted) {
        g_extrasWanted = 1;
        applyExtras(live());
    }
    pthread_mutex_unlock(&g_extrasLock);
}

HOOKKEYS_EXPORT void EnableCtrlAltDel(void)
{
    pthread_mutex_lock(&g_extrasLock);
    g_extrasWanted = 0;
    pthread_mutex_unlock(&g_extrasLock);
    undoExtras();
}
