/*
 * libhookkeys: locks the keyboard system-wide while a person cleans it.
 *
 * The program binds this library at start. Keyboard cleaning calls, in order:
 * InitLibrary, (on a native Wayland client: SetLockSurface), GetHookRecPointer, (writes 0 to the
 * record's first word), StartKeyBoardHook, DisableCtrlAltDel; and when it ends, StopKeyBoardHook and EnableCtrlAltDel,
 * but only when the record's first word is non-zero. Whatever happens to the calling process (crash, SIGKILL, the X
 * server gone), the keyboard works again at once: every grab and inhibitor is a file descriptor or a connection of the
 * process, and the changed keymaps, lock state and controls are put back by the watchdog hookkeys-watchdog, which must
 * lie beside the library (or by the library itself at EnableCtrlAltDel when the watchdog was killed).
 *
 * Mechanisms, each used when it can work, each with its own bit in the record's first word:
 * HOOKKEYS_EVDEV, an exclusive grab of every keyboard's kernel event device (needs read access to
 * /dev/input: root or the input group; works under X11, Wayland and on the text console); and
 * HOOKKEYS_X11, an active grab of every master keyboard on the X display named by DISPLAY, held
 * by a thread of the library on a connection of its own; and HOOKKEYS_WAYLAND, a keyboard-shortcuts
 * inhibitor on the lock window's Wayland surface, which the caller hands over with SetLockSurface
 * between InitLibrary and GetHookRecPointer. The pointer is never grabbed.
 *
 * The functions may be called from any one thread; they are not meant to be called concurrently.
 */
#ifndef HOOKKEYS_H
#define HOOKKEYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOOKKEYS_EXPORT __attribute__((visibility("default")))

/* The record shared with the caller. Only the first word is part of the contract. */
typedef struct HookRecord
{
    /* One bit per mechanism (HOOKKEYS_EVDEV, HOOKKEYS_X11, HOOKKEYS_WAYLAND), set the moment its
     * grab is held (for HOOKKEYS_WAYLAND: the moment the compositor reports the inhibitor active);
     * the keyboard is locked exactly while one of them (HOOKKEYS_LOCKED) is set. HOOKKEYS_PENDING
     * is set while a grab is still being tried because another client holds one (an open menu, a
     * game): the word is then non-zero although nothing is locked yet, so that the caller's close
     * calls StopKeyBoardHook, which ends the trying. A grab the X server breaks is taken again
     * within about a second, and the bit stays set meanwhile; when that fails the bit gives way to
     * HOOKKEYS_PENDING, and when the server goes away both are cleared. Once no grab is held,
     * everything DisableCtrlAltDel did is undone until one is held again. Under Xwayland a grab can
     * succeed while holding nothing for native Wayland programs. The inhibitor is active only while
     * the lock window has the keyboard focus (and, on some desktops, once the user allowed it):
     * until then, and whenever the compositor reports it inactive, HOOKKEYS_PENDING stands for it. */
    volatile uint32_t active;
} HookRecord;

#define HOOKKEYS_EVDEV 0x1u
#define HOOKKEYS_X11 0x2u
#define HOOKKEYS_WAYLAND 0x4u
#define HOOKKEYS_LOCKED (HOOKKEYS_EVDEV | HOOKKEYS_X11 | HOOKKEYS_WAYLAND)
#define HOOKKEYS_PENDING 0x100u

/* Prepares the library for one use. `identification` names the caller (the maker's web site
 * address); it may be null and is not used. May be called again before every use; it forgets the
 * surface of an earlier use (see SetLockSurface). The result carries no meaning and is always 0. */
HOOKKEYS_EXPORT int InitLibrary(const char *identification);

struct wl_display;
struct wl_surface;

/* For a caller that runs as a native Wayland client: hands over the lock window's surface and the
 * connection it was made on, right after InitLibrary and before GetHookRecPointer, and before the
 * window is shown (the library learns of the keyboard focus from then on). The surface must exist
 * until StopKeyBoardHook (or the next InitLibrary) and should be a full-screen window that takes
 * the keyboard focus when shown. The library asks the compositor whether it offers
 * keyboard-shortcuts inhibitors (zwp_keyboard_shortcuts_inhibit_manager_v1; two round trips on a
 * queue of its own, a second at most together); if so, GetHookRecPointer answers the record and
 * StartKeyBoardHook puts an inhibitor on the surface and returns at once with HOOKKEYS_PENDING.
 * A thread of the library dispatches that queue; the caller keeps reading and dispatching its
 * connection as usual. HOOKKEYS_WAYLAND is set while the compositor reports the inhibitor active
 * and the surface has the keyboard focus: every key goes to it alone, and the compositor's own
 * shortcuts reach it too except those it keeps in any case. The inhibitor belongs to the
 * connection, so the compositor drops it when the process ends. Null forgets a surface handed
 * over earlier. Not calling it leaves the library as it was. */
HOOKKEYS_EXPORT void SetLockSurface(struct wl_display *display, struct wl_surface *surface);

/* The library's record, or null when no locking mechanism can work in this session (no
 * keyboard device that may be opened, no X display that answers and no surface handed over on a
 * compositor with the inhibitor); the caller then runs
 * without a lock. The same record every time. */
HOOKKEYS_EXPORT HookRecord *GetHookRecPointer(void);

/* Takes the keyboard away from every other program. Returns once a grab is held, or once it is
 * clear that it cannot be held now, with the record's first word set: a mechanism's bit for a
 * grab held, HOOKKEYS_PENDING for one still being tried, nothing (the 0 the caller wrote) when no
 * mechanism can work. While another X client holds a grab, it waits about a quarter of a second
 * for it to end, then leaves a thread of the library trying until the grab is ours or
 * StopKeyBoardHook is called. It waits up to 1.5 seconds for keys still held down, since a keyboard
 * grabbed with a key down would leave that key repeating for the desktop. Called while already
 * locked or trying, it only writes the state into the word again. Result: the record's first word. */
HOOKKEYS_EXPORT uint32_t StartKeyBoardHook(void);

/* Gives the keyboard back, stops any trying, and clears the record's first word; no grab is taken
 * after it returns. Also undoes DisableCtrlAltDel, which never outlives the grab. Safe to call more
 * than once and without a start. */
HOOKKEYS_EXPORT void StopKeyBoardHook(void);

/* Stops what the grab alone does not: the power, suspend and hibernate keys (a logind "block"
 * inhibitor for handle-power-key, handle-suspend-key and handle-hibernate-key, where the system
 * bus and logind allow it) and, with the X grab, the actions the X server carries out itself
 * whatever the grab: terminal switching (Ctrl+Alt+F1...), terminating the server
 * (Ctrl+Alt+BackSpace where enabled) and the video-mode and grab-breaking keys. These are taken
 * out of the keymap by the watchdog, which saved it first. Acts only while a grab is held: called
 * while one is still being tried, it acts the moment the grab is held; after a start that failed
 * it does nothing, so nothing it does outlives that start. A second call changes nothing more. */
HOOKKEYS_EXPORT void DisableCtrlAltDel(void);

/* Undoes DisableCtrlAltDel exactly: releases the inhibitor and has the watchdog put back the saved
 * keymap's actions (left alone if another program loaded a different keymap meanwhile). Safe to
 * call more than once. */
HOOKKEYS_EXPORT void EnableCtrlAltDel(void);

#ifdef __cplusplus
}
#endif

#endif
