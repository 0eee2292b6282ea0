/*
 * A second X client for the whole-program tests of the cleaning windows.
 *
 *   xprobe record             maps a window titled "key recorder", prints "ready 0x<id>" and
 *                             then every character typed into it, as it arrives
 *   xprobe primary            prints the PRIMARY selection (UTF-8) and exits; 1 when none
 *   xprobe click X Y TITLE    clicks the left button at X,Y and waits for a top-level window
 *                             called TITLE to be mapped; prints the milliseconds in between
 *   xprobe watch X Y W H      maps a white window titled "click watcher" there, prints
 *                             "ready 0x<id>" and then "press N" for every button N pressed on it
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* Waits for the next event, at most until `deadline`; 0 on time-out. */
static int nextEvent(Display *display, XEvent *event, double deadline)
{
    while (!XPending(display)) {
        double left = deadline - nowMs();
        if (left <= 0)
            return 0;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        struct timeval tv = {(time_t)(left / 1000), (suseconds_t)((long)left % 1000) * 1000};
        select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &tv);
    }
    XNextEvent(display, event);
    return 1;
}

static int record(Display *display)
{
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 700, 300, 100, 0, 0, 0xFFFFFF);
    XStoreName(display, window, "key recorder");
    XSelectInput(display, window, KeyPressMask | ExposureMask);
    XMapWindow(display, window);
    XSync(display, False);
    printf("ready 0x%lx\n", (unsigned long)window);
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress)
            continue;
        char text[16];
        KeySym keysym;
        int n = XLookupString(&event.xkey, text, sizeof text, &keysym, NULL);
        if (n > 0) {
            fwrite(text, 1, (size_t)n, stdout);
            fflush(stdout);
        }
    }
    return 0;
}

static int watch(Display *display, int x, int y, int width, int height)
{
    XSetWindowAttributes attributes;
    attributes.override_redirect = True; /* exactly where asked, whatever manages windows */
    attributes.background_pixel = 0xFFFFFF;
    attributes.event_mask = ButtonPressMask | ExposureMask;
    Window window =
        XCreateWindow(display, DefaultRootWindow(display), x, y, (unsigned)width, (unsigned)height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window, "click watcher");
    XMapWindow(display, window);
    XSync(display, False);
    printf("ready 0x%lx\n", (unsigned long)window);
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ButtonPress) {
            printf("press %u\n", event.xbutton.button);
            fflush(stdout);
        }
    }
    return 0;
}

static int primary(Display *display)
{
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom property = XInternAtom(display, "XPROBE_SELECTION", False);
    XConvertSelection(display, XA_PRIMARY, utf8, property, window, CurrentTime);
    double deadline = nowMs() + 5000;
    XEvent event;
    while (nextEvent(display, &event, deadline)) {
        if (event.type != SelectionNotify)
            continue;
        if (event.xselection.property == None)
            return 1;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = NULL;
        XGetWindowProperty(display, window, property, 0, 65536, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) {
            fwrite(data, 1, count, stdout);
            XFree(data);
        }
        return 0;
    }
    return 1;
}

static int isCalled(Display *display, Window window, const char *title)
{
    char *name = NULL;
    int same = XFetchName(display, window, &name) && name && strcmp(name, title) == 0;
    if (name)
        XFree(name);
    return same;
}

static int click(Display *display, int x, int y, const char *title)
{
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    double start = nowMs();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    double deadline = start + 10000;
    XEvent event;
    while (nextEvent(display, &event, deadline)) {
        if (event.type == MapNotify && isCalled(display, event.xmap.window, title)) {
            printf("%.1f\n", nowMs() - start);
            return 0;
        }
    }
    fprintf(stderr, "no window called \"%s\" was mapped\n", title);
    return 1;
}

int main(int argc, char **argv)
{
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    int status = 2;
    if (argc == 2 && strcmp(argv[1], "record") == 0)
        status = record(display);
    else if (argc == 2 && strcmp(argv[1], "primary") == 0)
        status = primary(display);
    else if (argc == 5 && strcmp(argv[1], "click") == 0)
        status = click(display, atoi(argv[2]), atoi(argv[3]), argv[4]);
    else if (argc == 6 && strcmp(argv[1], "watch") == 0)
        status = watch(display, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    else
        fprintf(stderr, "usage: xprobe record | primary | click X Y TITLE | watch X Y W H\n");
    /* Closed, so that a leak checker sees nothing left behind. */
    XCloseDisplay(display);
    return status;
}
