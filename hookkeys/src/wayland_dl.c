/* Resolves libwayland-client for the Wayland mechanism; see wayland_dl.h. Compiled with that
 * header forced in: the functions' names are the pointers' macros here too, so the members are
 * reached by pasting and the names by quoting, neither of which expands them. */
#include "wayland_dl.h"

#include <dlfcn.h>
#include <pthread.h>
#include <string.h>

hk_wl_functions hk_wl;

static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static int g_loaded;

static void load(void)
{
    /* Kept for the process's life once resolved: proxies made with it may outlive any use. */
    void *handle = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    hk_wl_functions resolved;
    int complete = 1;
#define HK_WL_RESOLVE(name)                                                                                            \
    resolved.p_##name = (__typeof__(resolved.p_##name))dlsym(handle, #name);                                           \
    complete = complete && resolved.p_##name != NULL;
    HK_WL_FUNCTIONS(HK_WL_RESOLVE)
#undef HK_WL_RESOLVE
    if (!complete) {
        dlclose(handle);
        return;
    }
    hk_wl = resolved;
    g_loaded = 1;
}

int hk_wl_load(void)
{
    pthread_once(&g_once, load);
    return g_loaded;
}
