#pragma once

#include <QList>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

struct DBusConnection;

// A private message bus with a stand-in for logind that answers Inhibit with the write end
// of a pipe, so a test can see when every copy of the inhibitor is closed. The bus's address is
// put into DBUS_SYSTEM_BUS_ADDRESS for this process and the ones it starts.
class FakeLogind
{
public:
    struct Inhibitor
    {
        QString what, who, why, mode;
        int watch = -1; // read end of the pipe whose write end was handed out
    };

    ~FakeLogind();
    bool start();
    QList<Inhibitor> inhibitors() const;
    // Whether every copy of the n-th inhibitor handed out has been closed.
    bool released(int n) const;

private:
    void serve();

    QTemporaryDir m_folder;
    QProcess m_daemon;
    DBusConnection *m_connection = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable QMutex m_mutex;
    QList<Inhibitor> m_inhibitors;
};
