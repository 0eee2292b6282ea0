// A virtual pointer for tests under a wlroots compositor, whose headless backend has no pointer
// of its own. It stays connected as one device for its whole run (a device made per click was
// not seen to reach Qt windows) and reads commands from standard input, one a line:
//   extent W H       the size of the output layout that absolute moves span (default 1280 1024)
//   move X Y         the pointer to X,Y of the layout
//   press B          a button down: 1 left, 2 middle, 3 right
//   release B        that button up
//   click B          press and release
// It answers each command with "ok" once the compositor has handled it, or with "error ...".
// It says "ready" once the device exists, and ends at the end of its input.

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static struct wl_seat *seat;
static struct zwlr_virtual_pointer_manager_v1 *manager;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void globalRemove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

static uint32_t now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static int buttonCode(unsigned button)
{
    switch (button) {
    case 1:
        return BTN_LEFT;
    case 2:
        return BTN_MIDDLE;
    case 3:
        return BTN_RIGHT;
    default:
        return -1;
    }
}

static void sendButton(struct zwlr_virtual_pointer_v1 *pointer, int code, int pressed)
{
    zwlr_virtual_pointer_v1_button(pointer, now(), (uint32_t)code,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
}

int main(void)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wl_pointer: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "wl_pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "wl_pointer: the compositor refused the virtual pointer\n");
        return 1;
    }
    printf("ready\n");

    unsigned width = 1280, height = 1024;
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        char command[16];
        unsigned a = 0, b = 0;
        const int fields = sscanf(line, "%15s %u %u", command, &a, &b);
        if (fields < 1)
            continue;
        const int code = buttonCode(a);
        if (strcmp(command, "extent") == 0 && fields == 3 && a > 0 && b > 0) {
            width = a;
            height = b;
        } else if (strcmp(command, "move") == 0 && fields == 3 && a < width && b < height) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), a, b, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (strcmp(command, "press") == 0 && fields == 2 && code > 0) {
            sendButton(pointer, code, 1);
        } else if (strcmp(command, "release") == 0 && fields == 2 && code > 0) {
            sendButton(pointer, code, 0);
        } else if (strcmp(command, "click") == 0 && fields == 2 && code > 0) {
            sendButton(pointer, code, 1);
            sendButton(pointer, code, 0);
        } else {
            printf("error: %s", line);
            continue;
        }
        if (wl_display_roundtrip(display) < 0) {
            printf("error: the connection is gone\n");
            return 1;
        }
        printf("ok\n");
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    /* Everything bound is let go, so that a leak checker sees nothing left behind. */
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    if (seat)
        wl_seat_destroy(seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
