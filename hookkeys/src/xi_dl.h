/* libXi, reached through dlopen: the X input extension is used only when the keyboard is locked
 * (the other master keyboards' grabs) and its keymaps changed, so the library does not load it
 * into every start of the program. Included after <X11/extensions/XInput2.h> by the files that
 * call it; every use is behind XIQueryVersion, which answers BadRequest when libXi cannot be
 * loaded or lacks a function, as for a server without the extension. */
#ifndef HOOKKEYS_XI_DL_H
#define HOOKKEYS_XI_DL_H

#include <X11/extensions/XInput2.h>

#define HK_XI_FUNCTIONS(X)                                                                                             \
    X(XIFreeDeviceInfo)                                                                                                \
    X(XIGetClientPointer)                                                                                              \
    X(XIGrabDevice)                                                                                                    \
    X(XIQueryDevice)                                                                                                   \
    X(XIQueryVersion)

#define HK_XI_POINTER(name) __typeof__(name) *p_##name;
typedef struct hk_xi_functions
{
    HK_XI_FUNCTIONS(HK_XI_POINTER)
} hk_xi_functions;
#undef HK_XI_POINTER

extern hk_xi_functions hk_xi;

/* Loads libXi.so.6 and resolves the functions above, once per process (later calls answer the
 * first one's result). Returns 1 when all are there, else 0 and none may be used. Any thread. */
int hk_xi_load(void);

#define XIQueryVersion(display, major, minor)                                                                          \
    (hk_xi_load() ? (*hk_xi.p_XIQueryVersion)(display, major, minor) : BadRequest)
#define XIFreeDeviceInfo (*hk_xi.p_XIFreeDeviceInfo)
#define XIGetClientPointer (*hk_xi.p_XIGetClientPointer)
#define XIGrabDevice (*hk_xi.p_XIGrabDevice)
#define XIQueryDevice (*hk_xi.p_XIQueryDevice)

#endif
