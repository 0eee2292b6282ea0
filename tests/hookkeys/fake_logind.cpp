#include "fake_logind.h"

#include <QtGlobal>

#include <dbus/dbus.h>
#include <poll.h>
#include <unistd.h>

FakeLogind::~FakeLogind()
{
    // serve checks this between 50 ms waits, so the join does not hang on an idle bus.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_connection) {
        dbus_connection_close(m_connection);
        dbus_connection_unref(m_connection);
    }
    for (const Inhibitor &inhibitor : m_inhibitors)
        close(inhibitor.watch);
    m_daemon.kill();
    m_daemon.waitForFinished();
}

bool FakeLogind::start()
{
    // The session bus's policy lets anyone own any name, which is what the stand-in needs.
    m_daemon.start("dbus-daemon",
                   {"--nofork", "--session", "--print-address=1", "--address=unix:dir=" + m_folder.path()});
    // With --print-address=1 the daemon writes its address on stdout. No line within 5 s counts as
    // failure.
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(5000))
        return false;
    const QByteArray address = m_daemon.readLine().trimmed();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

    // Needed because the connection is used from the serving thread.
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    m_connection = dbus_connection_open_private(address.constData(), &error);
    // With DO_NOT_QUEUE an owned name gives a reply other than primary owner. That case leaves
    // error.message null, hence the fallback text.
    if (!m_connection || !dbus_bus_register(m_connection, &error) ||
        dbus_bus_request_name(m_connection, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        qWarning("fake logind: %s", error.message ? error.message : "name taken");
        dbus_error_free(&error);
        return false;
    }
    // Without this, libdbus would end the whole test process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
    m_thread = std::thread([this] { serve(); });
    return true;
}

void FakeLogind::serve()
{
    // Returns false once the connection is closed, which also ends the loop.
    while (!m_stop && dbus_connection_read_write(m_connection, 50)) {
        while (DBusMessage *message = dbus_connection_pop_message(m_connection)) {
            if (dbus_message_is_method_call(message, "org.freedesktop.login1.Manager", "Inhibit")) {
                // Defaults keep the strings valid when the arguments do not match, since errors
                // are ignored.
                const char *what = "", *who = "", *why = "", *mode = "";
                dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who,
                                      DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
                int ends[2];
                if (pipe(ends) == 0) {
                    DBusMessage *reply = dbus_message_new_method_return(message);
                    dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &ends[1], DBUS_TYPE_INVALID);
                    dbus_connection_send(m_connection, reply, nullptr);
                    dbus_connection_flush(m_connection);
                    dbus_message_unref(reply);
                    // libdbus duplicates the descriptor into the message, so after this close only
                    // the caller's copy keeps the pipe open.
                    close(ends[1]);
                    QMutexLocker lock(&m_mutex);
                    m_inhibitors.append({what, who, why, mode, ends[0]});
                }
            }
            // Every other message is dropped without a reply.
            dbus_message_unref(message);
        }
    }
}

QList<FakeLogind::Inhibitor> FakeLogind::inhibitors() const
{
    QMutexLocker lock(&m_mutex);
    return m_inhibitors;
}

bool FakeLogind::released(int n) const
{
    QMutexLocker lock(&m_mutex);
    if (n < 0 || n >= m_inhibitors.size())
        return false;
    pollfd fd{m_inhibitors[n].watch, POLLIN, 0};
    // The zero timeout never waits. An out-of-range n reports false.
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLHUP);
}
