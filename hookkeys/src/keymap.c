#include "keymap.h"

#include <string.h>

static int g_sendFailed;

static int recordError(Display *display, XErrorEvent *event)
{
    (void)display;
    (void)event;
    g_sendFailed = 1;
    return 0;
}

XkbDescPtr hk_keymap_fetch(Display *display)
{
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
        return NULL;
    return XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask, XkbUseCoreKbd);
}

int hk_keymap_is_server_action(const XkbAction *action)
{
    switch (action->type) {
    case XkbSA_SwitchScreen:
    case XkbSA_Terminate:
    case XkbSA_XFree86Private:
        return 1;
    default:
        return 0;
    }
}

int hk_keymap_strip(XkbDescPtr xkb, int *first, int *last)
{
    int changed = 0;
    if (!xkb || !xkb->map || !xkb->server || !xkb->server->key_acts)
        return 0;
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; ++key) {
        if (!XkbKeyHasActions(xkb, key))
            continue;
        XkbAction *actions = XkbKeyActionsPtr(xkb, key);
        const int count = XkbKeyNumActions(xkb, key);
        for (int i = 0; i < count; ++i) {
            if (!hk_keymap_is_server_action(&actions[i]))
                continue;
            memset(&actions[i], 0, sizeof actions[i]);
            actions[i].type = XkbSA_NoAction;
            if (!changed || key < *first)
                *first = key;
            if (!changed || key > *last)
                *last = key;
            ++changed;
        }
    }
    return changed;
}

int hk_keymap_same_actions(XkbDescPtr a, XkbDescPtr b, int first, int last)
{
    if (!a || !b || first < a->min_key_code || last > a->max_key_code || first < b->min_key_code ||
        last > b->max_key_code)
        return 0;
    for (int key = first; key <= last; ++key) {
        const int count = XkbKeyNumActions(a, key);
        if (count != XkbKeyNumActions(b, key))
            return 0;
        if (count && memcmp(XkbKeyActionsPtr(a, key), XkbKeyActionsPtr(b, key), count * sizeof(XkbAction)) != 0)
            return 0;
    }
    return 1;
}

int hk_keymap_send(Display *display, XkbDescPtr xkb, int first, int last)
{
    XkbMapChangesRec changes;
    memset(&changes, 0, sizeof changes);
    changes.changed = XkbKeyActionsMask;
    changes.first_key_act = (KeyCode)first;
    changes.num_key_acts = (unsigned char)(last - first + 1);
    /* A keymap the server refuses must not end the process the way Xlib's default handler would. */
    g_sendFailed = 0;
    XErrorHandler previous = XSetErrorHandler(recordError);
    const Bool sent = XkbChangeMap(display, xkb, &changes);
    XSync(display, False);
    XSetErrorHandler(previous);
    return sent && !g_sendFailed;
}
