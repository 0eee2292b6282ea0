/* A plain Wayland client for the lock's tests: one small window (app_id "keyrecorder") that
 * appends a line to FILE for every keyboard event it gets, "enter", "leave" or "key <code>" for a
 * key press (evdev code), flushed at once, so a test sees exactly which keys reached another
 * program. Runs until killed or its connection ends.
 *
 * Usage: keyrecorder FILE */
#define _GNU_SOURCE
#include "xdg-shell-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

/* The size of the one grey buffer and of the damage in onConfigure: at 4 bytes a pixel, 320 by 200
   gives a stride of 1280 and 256000 bytes. */
enum { Width = 320, Height = 200 };

/* Set by onGlobal during the first roundtrip; main stops unless the compositor, shm, wm_base and
   seat globals all arrived. */
static struct wl_compositor *g_compositor;
static struct wl_shm *g_shm;
static struct xdg_wm_base *g_wmBase;
static struct wl_seat *g_seat;
/* Created by onCapabilities once the seat reports a keyboard, so key events can only start after
   the seat listener runs. */
static struct wl_keyboard *g_keyboard;
static struct wl_surface *g_surface;
/* Opened for appending, so several runs can share one file and earlier lines stay. */
static FILE *g_out;

static void note(const char *line)
{
    /* Each line is flushed at once, because the recorder usually ends by being killed and buffered
       lines would be lost. */
    fprintf(g_out, "%s\n", line);
    fflush(g_out);
}

static void onKeymap(void *data, struct wl_keyboard *keyboard, uint32_t format, int32_t fd, uint32_t size)
{
    (void)data;
    (void)keyboard;
    (void)format;
    (void)size;
    /* The keymap is not needed, since raw key codes are written; closing the descriptor keeps each
       keymap event from leaving one open. */
    close(fd);
}

static void onEnter(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface,
                    struct wl_array *keys)
{
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)surface;
    (void)keys;
    note("enter");
}

static void onLeave(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface)
{
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)surface;
    note("leave");
}

static void onKey(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t time, uint32_t key,
                  uint32_t state)
{
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)time;
    /* Releases write nothing, so one tap gives exactly one line. */
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED)
        return;
    char line[32];
    /* Code 30 gives "key 30"; 32 bytes hold "key " and any 32-bit number. */
    snprintf(line, sizeof line, "key %u", key);
    note(line);
}

static void onModifiers(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t depressed, uint32_t latched,
                        uint32_t locked, uint32_t group)
{
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)depressed;
    (void)latched;
    (void)locked;
    (void)group;
}

static void onRepeatInfo(void *data, struct wl_keyboard *keyboard, int32_t rate, int32_t delay)
{
    (void)data;
    (void)keyboard;
    (void)rate;
    (void)delay;
}

static const struct wl_keyboard_listener g_keyboardListener = {onKeymap, onEnter,     onLeave,
                                                               onKey,    onModifiers, onRepeatInfo};

static void onCapabilities(void *data, struct wl_seat *seat, uint32_t capabilities)
{
    (void)data;
    /* Only the first keyboard is made; a later capabilities event that still lists a keyboard adds
       no second listener, which would double each line. */
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !g_keyboard) {
        g_keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(g_keyboard, &g_keyboardListener, NULL);
    }
}

static void onSeatName(void *data, struct wl_seat *seat, const char *name)
{
    (void)data;
    (void)seat;
    (void)name;
}

static const struct wl_seat_listener g_seatListener = {onCapabilities, onSeatName};

static void onPing(void *data, struct xdg_wm_base *base, uint32_t serial)
{
    (void)data;
    /* Answering each ping keeps the compositor from treating the window as unresponsive. */
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener g_wmBaseListener = {onPing};

static void onGlobal(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        g_compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        g_shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        g_wmBase = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(g_wmBase, &g_wmBaseListener, NULL);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !g_seat) {
        g_seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
        wl_seat_add_listener(g_seat, &g_seatListener, NULL);
    }
}

static void onGlobalRemove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener g_registryListener = {onGlobal, onGlobalRemove};

/* A plain grey buffer: the window must show something to be mapped. */
static struct wl_buffer *makeBuffer(int width, int height)
{
    /* XRGB8888 takes 4 bytes a pixel, hence the stride of width times 4. */
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("keyrecorder", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return NULL;
    void *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return NULL;
    }
    /* 0x80 in every byte gives a mid grey; the unused X byte gets the same value. */
    memset(pixels, 0x80, size);
    /* The pixels are written only once, so the local mapping can go; the compositor reads them
       through the descriptor passed to the pool. */
    munmap(pixels, size);
    struct wl_shm_pool *pool = wl_shm_create_pool(g_shm, fd, size);
    struct wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    /* Under wl_shm, a buffer stays usable after its pool is destroyed, so pool and descriptor are
       released right away. */
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

static void onConfigure(void *data, struct xdg_surface *surface, uint32_t serial)
{
    (void)data;
    /* The ack comes before the commit below, so that commit answers this configure. */
    xdg_surface_ack_configure(surface, serial);
    /* Static, so the buffer is made on the first configure and attached again on each later one. */
    static struct wl_buffer *buffer;
    if (!buffer) {
        buffer = makeBuffer(Width, Height);
        if (!buffer) {
            fprintf(stderr, "keyrecorder: no buffer\n");
            /* Without a buffer the window is never mapped and never gets focus, so the program
               ends instead of waiting. */
            exit(1);
        }
    }
    wl_surface_attach(g_surface, buffer, 0, 0);
    wl_surface_damage(g_surface, 0, 0, Width, Height);
    wl_surface_commit(g_surface);
}

static const struct xdg_surface_listener g_xdgSurfaceListener = {onConfigure};

static void onToplevelConfigure(void *data, struct xdg_toplevel *toplevel, int32_t width, int32_t height,
                                struct wl_array *states)
{
    (void)data;
    (void)toplevel;
    (void)width;
    (void)height;
    (void)states;
}

static void onToplevelClose(void *data, struct xdg_toplevel *toplevel)
{
    (void)data;
    (void)toplevel;
}

/* Bound at version 1, the compositor sends nothing newer. */
static const struct xdg_toplevel_listener g_toplevelListener = {.configure = onToplevelConfigure,
                                                                .close = onToplevelClose};

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: keyrecorder FILE\n");
        return 2;
    }
    g_out = fopen(argv[1], "a");
    if (!g_out) {
        perror(argv[1]);
        return 1;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "keyrecorder: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &g_registryListener, NULL);
    /* The roundtrip lets all globals be announced and bound before the check below. */
    wl_display_roundtrip(display);
    if (!g_compositor || !g_shm || !g_wmBase || !g_seat) {
        fprintf(stderr, "keyrecorder: the compositor lacks a needed global\n");
        return 1;
    }
    g_surface = wl_compositor_create_surface(g_compositor);
    struct xdg_surface *xdgSurface = xdg_wm_base_get_xdg_surface(g_wmBase, g_surface);
    xdg_surface_add_listener(xdgSurface, &g_xdgSurfaceListener, NULL);
    struct xdg_toplevel *toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &g_toplevelListener, NULL);
    xdg_toplevel_set_title(toplevel, "keyrecorder");
    xdg_toplevel_set_app_id(toplevel, "keyrecorder");
    /* This first commit has no buffer; it asks for the first configure, and onConfigure attaches
       the buffer and maps the window. */
    wl_surface_commit(g_surface);
    /* Events are handled until dispatching fails, for example when the connection ends; the
       program then exits with 0. */
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
