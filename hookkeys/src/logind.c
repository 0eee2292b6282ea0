/* The power, suspend and hibernate keys are handled by logind (or by the desktop on its behalf), not
 * by the window that has the keyboard. A "block" inhibitor stops that; it is a file descriptor, so
 * it ends with the process whatever happens to it. */
#define _GNU_SOURCE
#include "backend.h"

#include <dbus/dbus.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

enum { CallTimeoutMs = 1000 };

int hk_inhibit_take(void)
{
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    /* A private connection, closed again at once: the descriptor alone holds the inhibitor. */
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!bus) {
        dbus_error_free(&error);
        return -1;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    int result = -1;
    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                                     "org.freedesktop.login1.Manager", "Inhibit");
    const char *what = "handle-power-key:handle-suspend-key:handle-hibernate-key";
    const char *who = program_invocation_short_name;
    const char *why = "The keyboard is locked for cleaning";
    const char *mode = "block";
    if (call && dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
                                         DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID)) {
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, call, CallTimeoutMs, &error);
        int fd = -1;
        if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
            /* Children the program starts while locked must not keep the inhibitor alive. */
            result = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
        }
        if (reply)
            dbus_message_unref(reply);
    }
    if (call)
        dbus_message_unref(call);
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return result;
}
