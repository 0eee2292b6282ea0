#ifndef HOOKKEYS_KEYMAP_H
#define HOOKKEYS_KEYMAP_H

#include <X11/XKBlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The server's own actions in an X keymap: terminal switching (SwitchScreen), terminating the
 * server (Terminate) and the server-private ones (video mode switch, breaking grabs). Taking them
 * out of the keymap does what the "srvrkeys:none" option does, plus the grab breakers. */

/* The core keyboard's keymap with key types, symbols and actions, or null without XKB. */
XkbDescPtr hk_keymap_fetch(Display *display);

/* Whether the action is one the X server carries out itself. */
int hk_keymap_is_server_action(const XkbAction *action);

/* Replaces every server action in the keymap by NoAction. Returns how many were replaced; when
 * any were, *first and *last receive the range of key codes that changed. */
int hk_keymap_strip(XkbDescPtr xkb, int *first, int *last);

/* Whether two keymaps hold the same actions on the keys first..last. */
int hk_keymap_same_actions(XkbDescPtr a, XkbDescPtr b, int first, int last);

/* Loads the actions of keys first..last into the server's core keyboard, which passes them on to
 * every physical keyboard. Returns 1 when the server took them. */
int hk_keymap_send(Display *display, XkbDescPtr xkb, int first, int last);

#ifdef __cplusplus
}
#endif

#endif
