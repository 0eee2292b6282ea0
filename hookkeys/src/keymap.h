#ifndef HOOKKEYS_KEYMAP_H
#define HOOKKEYS_KEYMAP_H

#include <X11/XKBlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The server's own actions in an X keymap: terminal switching (SwitchScreen), terminating the
 * server (Terminate) and the server-private ones (video mode switch, breaking grabs). Taking them
 * out of the keymap does what the "srvrkeys:none" option does, plus the grab breakers.
 *
 * The lock actions: what the server carries out on a key whatever the grab and what outlives the
 * key: locking modifiers (Caps Lock, Num Lock), switching or locking the layout group, switching
 * controls (Shift+NumLock turns on Mouse Keys) and moving or clicking the pointer. */

/* The core keyboard's keymap with key types, symbols and actions, or null without XKB. */
XkbDescPtr hk_keymap_fetch(Display *display);

/* The same for one keyboard device (an XInput device id, or XkbUseCoreKbd). */
XkbDescPtr hk_keymap_fetch_device(Display *display, unsigned int device);

/* Whether the action is one the X server carries out itself. */
int hk_keymap_is_server_action(const XkbAction *action);

/* Whether the action is a lock action. */
int hk_keymap_is_lock_action(const XkbAction *action);

/* Replaces every server action in the keymap by NoAction. Returns how many were replaced; when
 * any were, *first and *last receive the range of key codes that changed. */
int hk_keymap_strip(XkbDescPtr xkb, int *first, int *last);

/* The same for server actions and lock actions both. */
int hk_keymap_strip_all(XkbDescPtr xkb, int *first, int *last);

/* Whether two keymaps hold the same actions on the keys first..last. */
int hk_keymap_same_actions(XkbDescPtr a, XkbDescPtr b, int first, int last);

/* Loads the actions of keys first..last into the server's core keyboard, which passes them on to
 * every physical keyboard. Returns 1 when the server took them. */
int hk_keymap_send(Display *display, XkbDescPtr xkb, int first, int last);

/* What a lock changes and must give back: every keyboard device's keymap, the locked modifiers,
 * the layout group and the XKB controls. */
enum { HK_MAX_KEYBOARDS = 64 };

typedef struct hk_device_keymap
{
    unsigned int id;
    int master;
    /* The keymap as it was, and as loaded while locked. */
    XkbDescPtr saved;
    XkbDescPtr loaded;
    int first, last;
    /* Whether the loaded keymap differs from the saved one, and was sent. */
    int changed;
} hk_device_keymap;

typedef struct hk_lock_state
{
    int count;
    hk_device_keymap devices[HK_MAX_KEYBOARDS];
    int haveState;
    unsigned char lockedMods;
    int lockedGroup;
    int haveControls;
    unsigned int enabledControls;
} hk_lock_state;

/* Saves the state of every keyboard and works out the keymaps to load while locked; sends
 * nothing. Returns 1 when XKB answered. */
int hk_lock_save(Display *display, hk_lock_state *state);

/* Loads the keymaps worked out by hk_lock_save and switches off the keyboard shortcuts of the
 * accessibility features (five Shift presses turn on Sticky Keys). Returns 1 when every keymap that
 * needed changing was taken. */
int hk_lock_apply(Display *display, hk_lock_state *state);

/* Takes in keyboards that appeared, or whose keymap someone reloaded, since the last look: saves
 * and strips them too. Returns how many were taken in. */
int hk_lock_follow(Display *display, hk_lock_state *state);

/* Puts back every keymap that still holds what was loaded (one another program loaded meanwhile
 * is theirs), the locked modifiers, the group and the controls. */
void hk_lock_restore(Display *display, hk_lock_state *state);

/* Frees what hk_lock_save kept. */
void hk_lock_free(hk_lock_state *state);

#ifdef __cplusplus
}
#endif

#endif
