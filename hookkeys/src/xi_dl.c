/* Resolves libXi; see xi_dl.h. The functions' names are the pointers' macros here too, so the
 * members are reached by pasting and the names by quoting, neither of which expands them. */
#include "xi_dl.h"

#include <dlfcn.h>
#include <pthread.h>

hk_xi_functions hk_xi;

static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static int g_loaded;

static void load(void)
{
    void *handle = dlopen("libXi.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    hk_xi_functions resolved;
    int complete = 1;
#define HK_XI_RESOLVE(name)                                                                                            \
    resolved.p_##name = (__typeof__(resolved.p_##name))dlsym(handle, #name);                                           \
    complete = complete && resolved.p_##name != NULL;
    HK_XI_FUNCTIONS(HK_XI_RESOLVE)
#undef HK_XI_RESOLVE
    if (!complete) {
        dlclose(handle);
        return;
    }
    hk_xi = resolved;
    g_loaded = 1;
}

int hk_xi_load(void)
{
    pthread_once(&g_once, load);
    return g_loaded;
}
