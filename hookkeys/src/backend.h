#ifndef HOOKKEYS_BACKEND_H
#define HOOKKEYS_BACKEND_H

#include <stdint.h>

/* One way of taking the keyboard away from every other program. */
typedef struct hk_backend
{
    const char *name;
    /* The bit this mechanism sets in the record's first word while its grab is held. */
    uint32_t bit;
    /* Whether the mechanism can work in this session at all; cheap, takes nothing. */
    int (*available)(void);
    /* Takes the grab and returns 1 once it is held, 0 when it cannot be taken at all, 2 when its
     * thread goes on trying (it reports through hk_backend_trying and hk_backend_held). */
    int (*start)(void);
    /* Gives the grab back; safe without a start. */
    void (*stop)(void);
} hk_backend;

extern const hk_backend hk_evdev_backend;
extern const hk_backend hk_x11_backend;
extern const hk_backend hk_wayland_backend;

struct wl_display;
struct wl_surface;

/* Takes the lock window's surface and its connection for the Wayland mechanism, after forgetting
 * any earlier one (the backend must be stopped); null forgets only. Asks the compositor, in one
 * bounded round trip on the library's own queue, whether it offers the inhibitor at all. */
void hk_wayland_set_surface(struct wl_display *display, struct wl_surface *surface);

/* Called by a backend's own thread: it is trying to take its grab (another client holds one). */
void hk_backend_trying(uint32_t bit);

/* Called by a backend's own thread the moment it holds its grab: sets its bit in the record and
 * does what DisableCtrlAltDel asked for while nothing was held. */
void hk_backend_held(uint32_t bit);

/* Called by a backend's own thread when its grab is gone: the server broke it and did not give it
 * back (retrying: the thread goes on trying) or went away (not retrying). Clears the bit and, once
 * no grab is left, undoes what DisableCtrlAltDel did until a grab is held again. */
void hk_backend_lost(uint32_t bit, int retrying);

/* The logind inhibitor for the power, suspend and hibernate keys: a file descriptor that holds it
 * while open, or -1. */
int hk_inhibit_take(void);

/* Starts the watchdog that takes the X server's own actions out of the keymap. Returns 1 when the
 * changed keymap is loaded and the watchdog will put the old one back. */
int hk_watchdog_start(void);

/* Has the watchdog put the saved keymap back and waits for it to end; when it does not answer,
 * puts back what the library saved itself. Safe without a start. */
void hk_watchdog_finish(void);

/* Whether the watchdog started has ended without being asked (killed, say). */
int hk_watchdog_lost(void);

/* Called now and then by the X backend's thread while its grab is held: a watchdog that ended
 * without being asked is replaced, after what it changed was put back, so that the program's end
 * is still covered. */
void hk_backend_check(void);

#endif
