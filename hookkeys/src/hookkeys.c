#include "hookkeys.h"

#include "backend.h"

#include <pthread.h>
#include <unistd.h>

static HookRecord g_record;

/* Start and stop are serialised by one lock; what DisableCtrlAltDel changed has its own, because a
 * backend thread may have to undo it while StopKeyBoardHook waits for that thread. */
static pthread_mutex_t g_hookLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t g_extrasLock = PTHREAD_MUTEX_INITIALIZER;
static uint32_t g_started;
/* The grabs held or being kept up right now. The record mirrors it, but the caller writes there. */
static uint32_t g_live;
static int g_inhibitor = -1;
static int g_keymapChanged;

static const hk_backend *const g_backends[] = {&hk_evdev_backend, &hk_x11_backend};
enum { BackendCount = sizeof g_backends / sizeof g_backends[0] };

static uint32_t live(void)
{
    return __atomic_load_n(&g_live, __ATOMIC_SEQ_CST);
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

void hk_backend_lost(uint32_t bit)
{
    __atomic_and_fetch(&g_record.active, ~bit, __ATOMIC_SEQ_CST);
    if (__atomic_and_fetch(&g_live, ~bit, __ATOMIC_SEQ_CST) == 0)
        undoExtras();
}

static void stopBackends(void)
{
    for (int i = 0; i < BackendCount; ++i) {
        if (g_started & g_backends[i]->bit)
            g_backends[i]->stop();
    }
    g_started = 0;
}

HOOKKEYS_EXPORT int InitLibrary(const char *identification)
{
    (void)identification;
    return 0;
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
    if (live()) {
        /* Already locked: the caller overwrote the word, so tell it again what is held. */
        __atomic_store_n(&g_record.active, live(), __ATOMIC_SEQ_CST);
    } else {
        /* A backend whose grab was lost still has a thread to collect. */
        stopBackends();
        /* Every mechanism that works adds its own layer: a keyboard the kernel grab leaves alone
         * (one that also moves a pointer) is still held by the X grab. */
        for (int i = 0; i < BackendCount; ++i) {
            const hk_backend *backend = g_backends[i];
            if (backend->available() && backend->start()) {
                g_started |= backend->bit;
                __atomic_or_fetch(&g_live, backend->bit, __ATOMIC_SEQ_CST);
                __atomic_or_fetch(&g_record.active, backend->bit, __ATOMIC_SEQ_CST);
            }
        }
    }
    const uint32_t result = __atomic_load_n(&g_record.active, __ATOMIC_SEQ_CST);
    pthread_mutex_unlock(&g_hookLock);
    return result;
}

HOOKKEYS_EXPORT void StopKeyBoardHook(void)
{
    pthread_mutex_lock(&g_hookLock);
    stopBackends();
    __atomic_store_n(&g_live, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_record.active, 0, __ATOMIC_SEQ_CST);
    pthread_mutex_unlock(&g_hookLock);
    /* What DisableCtrlAltDel did never outlives the grab, even for a caller that forgets Enable. */
    undoExtras();
}

HOOKKEYS_EXPORT void DisableCtrlAltDel(void)
{
    pthread_mutex_lock(&g_extrasLock);
    const uint32_t held = live();
    if (held) {
        if (g_inhibitor < 0)
            g_inhibitor = hk_inhibit_take();
        /* The keymap matters only to an X server; with the kernel grab alone it sees no keys. */
        if ((held & HOOKKEYS_X11) && !g_keymapChanged)
            g_keymapChanged = hk_watchdog_start();
    }
    pthread_mutex_unlock(&g_extrasLock);
}

HOOKKEYS_EXPORT void EnableCtrlAltDel(void)
{
    undoExtras();
}
