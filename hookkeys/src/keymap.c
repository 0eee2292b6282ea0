/*
 * Edits XKB keymaps so that keys lose the actions the X server would carry out itself, and saves
 * and restores keyboard state around a lock. hk_lock_save records the locked modifiers, the group
 * and the enabled controls, then lists every keyboard and keeps two fetched copies of each keymap:
 * one untouched and one stripped. hk_lock_apply sends the stripped copies. hk_lock_follow takes in
 * devices and keymaps that appeared since, and hk_lock_restore sends the saved copies back only
 * where the server still holds what was loaded. Temporary X error handlers stop errors from ending
 * the process.
 */
#include "keymap.h"

#include "xi_dl.h"
#include <X11/extensions/XInput2.h>
#include <string.h>

/* Cleared by hk_keymap_send before each change and read after its XSync, so it reflects only that
   change's errors. */
static int g_sendFailed;

static int recordError(Display *display, XErrorEvent *event)
{
    (void)display;
    (void)event;
    g_sendFailed = 1;
    /* Returning, rather than exiting, lets Xlib carry on; the failure is only noted. */
    return 0;
}

XkbDescPtr hk_keymap_fetch(Display *display)
{
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
        return NULL;
    /* Key types and symbols are fetched as well, because XkbKeyNumActions derives each key's
       action count from its group count and width in the symbol map. */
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

static int stripWhere(XkbDescPtr xkb, int *first, int *last, int (*matches)(const XkbAction *));

int hk_keymap_strip(XkbDescPtr xkb, int *first, int *last)
{
    return stripWhere(xkb, first, last, hk_keymap_is_server_action);
}

int hk_keymap_same_actions(XkbDescPtr a, XkbDescPtr b, int first, int last)
{
    /* A range reaching outside either keymap's key codes counts as different and is not read. */
    if (!a || !b || first < a->min_key_code || last > a->max_key_code || first < b->min_key_code ||
        last > b->max_key_code)
        return 0;
    for (int key = first; key <= last; ++key) {
        const int count = XkbKeyNumActions(a, key);
        if (count != XkbKeyNumActions(b, key))
            return 0;
        /* Actions are compared byte for byte, and a key with no actions in either keymap matches. */
        if (count && memcmp(XkbKeyActionsPtr(a, key), XkbKeyActionsPtr(b, key), count * sizeof(XkbAction)) != 0)
            return 0;
    }
    return 1;
}

int hk_keymap_send(Display *display, XkbDescPtr xkb, int first, int last)
{
    /* Only key actions are marked changed, so the server's symbols and types stay as they are.
       With first 9 and last 20, num_key_acts is 12; key codes stay within 8..255, so the count
       fits an unsigned char. */
    XkbMapChangesRec changes;
    memset(&changes, 0, sizeof changes);
    changes.changed = XkbKeyActionsMask;
    changes.first_key_act = (KeyCode)first;
    changes.num_key_acts = (unsigned char)(last - first + 1);
    /* A keymap the server refuses must not end the process the way Xlib's default handler would. */
    g_sendFailed = 0;
    XErrorHandler previous = XSetErrorHandler(recordError);
    const Bool sent = XkbChangeMap(display, xkb, &changes);
    /* XSync waits for the server's replies, so any error from this change reaches recordError
       before the earlier handler comes back. */
    XSync(display, False);
    XSetErrorHandler(previous);
    return sent && !g_sendFailed;
}

XkbDescPtr hk_keymap_fetch_device(Display *display, unsigned int device)
{
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
        return NULL;
    return XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask, device);
}

int hk_keymap_is_lock_action(const XkbAction *action)
{
    switch (action->type) {
    case XkbSA_LockMods:
    case XkbSA_SetGroup:
    case XkbSA_LatchGroup:
    case XkbSA_LockGroup:
    case XkbSA_MovePtr:
    case XkbSA_PtrBtn:
    case XkbSA_LockPtrBtn:
    case XkbSA_SetPtrDflt:
    case XkbSA_ISOLock:
    case XkbSA_SetControls:
    case XkbSA_LockControls:
    case XkbSA_DeviceBtn:
    case XkbSA_LockDeviceBtn:
    case XkbSA_DeviceValuator:
        return 1;
    default:
        return 0;
    }
}

/* *first and *last are written only when at least one action matches; changed doubles as the flag
   for the first match. If keys 23 and then 9 match, the range ends as 9..23. */
static int stripWhere(XkbDescPtr xkb, int *first, int *last, int (*matches)(const XkbAction *))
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
            if (!matches(&actions[i]))
                continue;
            /* The action is zeroed so that no field of the old action survives next to the
               NoAction type. */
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

static int isServerOrLockAction(const XkbAction *action)
{
    return hk_keymap_is_server_action(action) || hk_keymap_is_lock_action(action);
}

int hk_keymap_strip_all(XkbDescPtr xkb, int *first, int *last)
{
    return stripWhere(xkb, first, last, isServerOrLockAction);
}

/* Every keyboard device, masters first: loading a master's keymap may pass it on to its slaves,
 * which then get their own. Without XInput 2 the core keyboard alone. */
static int listKeyboards(Display *display, unsigned int *ids, int *masters, int max)
{
    /* XInput 2.0 is requested. When it is missing, the core keyboard is returned as the single
       master. */
    int opcode, event, error, major = 2, minor = 0, count = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        ids[0] = XkbUseCoreKbd;
        masters[0] = 1;
        return 1;
    }
    int found = 0;
    XIDeviceInfo *devices = XIQueryDevice(display, XIAllDevices, &found);
    /* Two passes put masters before slaves, so when more than max keyboards exist, slaves are the
       ones dropped. */
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < found && count < max; ++i) {
            const int use = devices[i].use;
            if ((pass == 0 && use == XIMasterKeyboard) || (pass == 1 && use == XISlaveKeyboard)) {
                ids[count] = (unsigned int)devices[i].deviceid;
                masters[count] = pass == 0;
                ++count;
            }
        }
    }
    if (devices)
        XIFreeDeviceInfo(devices);
    return count;
}

static void freeMap(XkbDescPtr *xkb)
{
    /* True frees the description itself. The pointer is set to NULL so a repeated call does
       nothing. */
    if (*xkb)
        XkbFreeKeyboard(*xkb, XkbAllComponentsMask, True);
    *xkb = NULL;
}

static int sameKeymap(XkbDescPtr a, XkbDescPtr b)
{
    return a && b && a->min_key_code == b->min_key_code && a->max_key_code == b->max_key_code &&
           hk_keymap_same_actions(a, b, a->min_key_code, a->max_key_code);
}

/* Devices vanish while we look at them; their errors must not end the process. */
static int ignoreError(Display *display, XErrorEvent *event)
{
    (void)display;
    (void)event;
    return 0;
}

/* Fills a device's entry from its keymap now: saved as it is, loaded with the actions taken out. */
static int takeIn(Display *display, hk_device_keymap *device)
{
    /* Two separate fetches give independent copies, so stripping loaded leaves saved exactly as
       the server had it. */
    freeMap(&device->saved);
    freeMap(&device->loaded);
    device->saved = hk_keymap_fetch_device(display, device->id);
    device->loaded = hk_keymap_fetch_device(display, device->id);
    device->changed = 0;
    if (!device->saved || !device->loaded)
        return 0;
    /* first and last are valid only when changed is set. */
    device->changed = hk_keymap_strip_all(device->loaded, &device->first, &device->last) > 0;
    return 1;
}

int hk_lock_save(Display *display, hk_lock_state *state)
{
    /* Zeroing first leaves haveState, haveControls and count at 0 for anything that fails below. */
    memset(state, 0, sizeof *state);
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
        return 0;
    XErrorHandler previous = XSetErrorHandler(ignoreError);
    XkbStateRec xkbState;
    if (XkbGetState(display, XkbUseCoreKbd, &xkbState) == Success) {
        state->haveState = 1;
        state->lockedMods = xkbState.locked_mods;
        state->lockedGroup = xkbState.locked_group;
    }
    XkbDescPtr controls = XkbAllocKeyboard();
    /* XkbAllocKeyboard gives an empty description for XkbGetControls to fill. */
    if (controls && XkbGetControls(display, XkbAllControlsMask, controls) == Success && controls->ctrls) {
        state->haveControls = 1;
        state->enabledControls = controls->ctrls->enabled_ctrls;
    }
    if (controls)
        XkbFreeKeyboard(controls, XkbAllComponentsMask, True);
    unsigned int ids[HK_MAX_KEYBOARDS];
    int masters[HK_MAX_KEYBOARDS];
    const int count = listKeyboards(display, ids, masters, HK_MAX_KEYBOARDS);
    for (int i = 0; i < count; ++i) {
        /* A device whose keymap cannot be fetched is written into the slot at state->count and
           overwritten by the next device, so devices stays packed. */
        hk_device_keymap *device = &state->devices[state->count];
        device->id = ids[i];
        device->master = masters[i];
        if (takeIn(display, device))
            ++state->count;
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return state->count > 0;
}

int hk_lock_apply(Display *display, hk_lock_state *state)
{
    int ok = 1;
    for (int i = 0; i < state->count; ++i) {
        hk_device_keymap *device = &state->devices[i];
        /* A failed send does not stop the remaining devices; ok just records that one failed. */
        if (device->changed && !hk_keymap_send(display, device->loaded, device->first, device->last))
            ok = 0;
    }
    if (state->haveControls)
        XkbChangeEnabledControls(display, XkbUseCoreKbd, XkbAccessXKeysMask, 0);
    XSync(display, False);
    return ok;
}

int hk_lock_follow(Display *display, hk_lock_state *state)
{
    XErrorHandler previous = XSetErrorHandler(ignoreError);
    unsigned int ids[HK_MAX_KEYBOARDS];
    int masters[HK_MAX_KEYBOARDS];
    const int count = listKeyboards(display, ids, masters, HK_MAX_KEYBOARDS);
    int taken = 0;
    for (int i = 0; i < count; ++i) {
        hk_device_keymap *device = NULL;
        /* If an id appears twice in devices, the last match is used. */
        for (int k = 0; k < state->count; ++k) {
            if (state->devices[k].id == ids[i])
                device = &state->devices[k];
        }
        if (device) {
            XkbDescPtr current = hk_keymap_fetch_device(display, device->id);
            /* A keymap that cannot be fetched is treated as ours and left alone, as is one still
               equal to the loaded copy. */
            const int ours = !current || sameKeymap(current, device->loaded);
            int first = 0, last = 0;
            /* A master takes on the keymap of the slave that typed last; that one is stripped
             * already and is no keymap to save. */
            const int neutral = current && hk_keymap_strip_all(current, &first, &last) == 0;
            if (current)
                XkbFreeKeyboard(current, XkbAllComponentsMask, True);
            if (ours)
                continue;
            /* Nothing was left to strip, so only the loaded copy is refreshed. saved keeps the
               original, and hk_lock_restore still sees this keymap as ours and sends that original
               back. */
            if (neutral) {
                freeMap(&device->loaded);
                device->loaded = hk_keymap_fetch_device(display, device->id);
                continue;
            }
        } else {
            /* Once the table is full, keyboards that appear later are skipped. */
            if (state->count == HK_MAX_KEYBOARDS)
                continue;
            device = &state->devices[state->count];
            memset(device, 0, sizeof *device);
            device->id = ids[i];
            device->master = masters[i];
            ++state->count;
        }
        /* A new device, or a keymap someone reloaded, is fetched again in full, and the reloaded
           keymap becomes the one to give back. */
        if (takeIn(display, device)) {
            if (device->changed)
                hk_keymap_send(display, device->loaded, device->first, device->last);
            ++taken;
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return taken;
}

void hk_lock_restore(Display *display, hk_lock_state *state)
{
    XErrorHandler previous = XSetErrorHandler(ignoreError);
    /* Decided for every device before any is sent, since loading a master's keymap may change
     * its slaves'. */
    int ours[HK_MAX_KEYBOARDS];
    for (int i = 0; i < state->count; ++i) {
        hk_device_keymap *device = &state->devices[i];
        /* Devices never changed are not fetched, and their ours entry stays 0, so nothing is sent
           for them. */
        XkbDescPtr current = device->changed ? hk_keymap_fetch_device(display, device->id) : NULL;
        ours[i] = current && sameKeymap(current, device->loaded);
        if (current)
            XkbFreeKeyboard(current, XkbAllComponentsMask, True);
    }
    for (int i = 0; i < state->count; ++i) {
        if (ours[i])
            hk_keymap_send(display, state->devices[i].saved, state->devices[i].first, state->devices[i].last);
    }
    XSetErrorHandler(ignoreError);
    if (state->haveState) {
        /* Mask 0xff covers all eight modifiers, so any modifier locked now but not when saved is
           unlocked. */
        XkbLockModifiers(display, XkbUseCoreKbd, 0xff, state->lockedMods);
        XkbLockGroup(display, XkbUseCoreKbd, (unsigned int)state->lockedGroup);
    }
    if (state->haveControls)
        XkbChangeEnabledControls(display, XkbUseCoreKbd, XkbAllBooleanCtrlsMask, state->enabledControls);
    XSync(display, False);
    XSetErrorHandler(previous);
}

void hk_lock_free(hk_lock_state *state)
{
    /* Each freed pointer becomes NULL and count becomes 0, so calling this twice is harmless. */
    for (int i = 0; i < state->count; ++i) {
        freeMap(&state->devices[i].saved);
        freeMap(&state->devices[i].loaded);
    }
    state->count = 0;
}
