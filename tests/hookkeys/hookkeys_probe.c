/*
 * A small program that uses the keyboard-hook library as the lock window does, for the tests that
 * need the hook in a process of its own.
 *
 *   hookkeys_probe hold      takes the hook and disables the server keys, prints "locked WORD",
 *                            then on a line "word" prints "word WORD", on a line "stop" undoes
 *                            both and prints "stopped"; it is usually killed instead.
 *   hookkeys_probe hold-surface  the same, but first hands SetLockSurface a connection and a
 *                            surface that are not real ones (addresses of plain bytes), as a
 *                            program would whose Wayland client library cannot be used: the
 *                            library must then leave them alone.
 *   hookkeys_probe zap MODE  loads a keymap in which Ctrl+Alt+BackSpace terminates the server,
 *                            then (MODE "grab") takes the hook or (MODE "disable") takes it and
 *                            disables the server keys, presses Ctrl+Alt+BackSpace with XTEST and
 *                            prints "alive" or "terminated".
 */
#include "hookkeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static HookRecord *record;
static int handOverSurface;

static int lock(int disable)
{
    InitLibrary("probe");
    if (handOverSurface) {
        static char display[64], surface[64];
        SetLockSurface((struct wl_display *)display, (struct wl_surface *)surface);
        AddLockSurface((struct wl_surface *)(surface + 8));
    }
    record = GetHookRecPointer();
    if (!record)
        return 0;
    record->active = 0;
    StartKeyBoardHook();
    if (disable)
        DisableCtrlAltDel();
    return (int)record->active;
}

static int hold(void)
{
    printf("locked %d\n", lock(1));
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        if (strncmp(line, "word", 4) == 0) {
            printf("word %u\n", record ? (unsigned)record->active : 0u);
            fflush(stdout);
        } else if (strncmp(line, "stop", 4) == 0) {
            StopKeyBoardHook();
            EnableCtrlAltDel();
            printf("stopped\n");
            fflush(stdout);
        }
    }
    return 0;
}

static int ioError(Display *display)
{
    (void)display;
    printf("terminated\n");
    fflush(stdout);
    _exit(0);
}

static int zap(const char *mode)
{
    if (system("setxkbmap -option terminate:ctrl_alt_bksp") != 0)
        return 2;
    XSetIOErrorHandler(ioError);
    Display *display = XOpenDisplay(NULL);
    if (!display)
        return 2;
    if (strcmp(mode, "none") != 0 && !lock(strcmp(mode, "disable") == 0))
        return 3;
    const KeySym keys[] = {XK_Control_L, XK_Alt_L, XK_BackSpace};
    for (int i = 0; i < 3; ++i)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keys[i]), True, 0);
    for (int i = 2; i >= 0; --i)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keys[i]), False, 0);
    XSync(display, False);
    /* A server that terminates closes the connection; give it the time to. */
    for (int i = 0; i < 10; ++i) {
        usleep(50000);
        XSync(display, False);
    }
    printf("alive\n");
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "hold") == 0)
        return hold();
    if (argc >= 2 && strcmp(argv[1], "hold-surface") == 0) {
        handOverSurface = 1;
        return hold();
    }
    if (argc >= 3 && strcmp(argv[1], "zap") == 0)
        return zap(argv[2]);
    fprintf(stderr, "usage: hookkeys_probe hold | hold-surface | zap none|grab|disable\n");
    return 2;
}
