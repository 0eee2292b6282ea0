// The screen-saver flag on a real X server: set, the server's screen saver is suspended and its
// settings are untouched; cleared, or the process that set it gone in any way, it works again.
#include "platform/SystemParameters.h"

#include <QProcess>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <csignal>

namespace {

struct ScreenSaver
{
    int timeout = -1, interval = -1, preferBlanking = -1, allowExposures = -1;
    bool operator==(const ScreenSaver &) const = default;
};

ScreenSaver current(Display *display)
{
    ScreenSaver s;
    XGetScreenSaver(display, &s.timeout, &s.interval, &s.preferBlanking, &s.allowExposures);
    return s;
}

bool saverOn(Display *display)
{
    XScreenSaverInfo info{};
    XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info);
    return info.state == ScreenSaverOn;
}

// Whether the saver is on after waiting up to ms for it (it starts within a second of the timeout).
bool saverComesOn(Display *display, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!saverOn(display)) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QString holderPath()
{
    return QCoreApplication::applicationDirPath() + "/screensaver_holder";
}

} // namespace

class TestSystemParameters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void flagSuspendsAndRestoresScreenSaver_data();
    void flagSuspendsAndRestoresScreenSaver();
    void otherActionsAreRefused();
    void saverStaysOffOnlyWhileFlagged_data();
    void saverStaysOffOnlyWhileFlagged();

private:
    Display *m_display = nullptr;
};

void TestSystemParameters::initTestCase()
{
    m_display = XOpenDisplay(nullptr);
    QVERIFY2(m_display, "needs an X server");
}

void TestSystemParameters::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void TestSystemParameters::flagSuspendsAndRestoresScreenSaver_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("preferBlanking");
    QTest::addColumn<int>("allowExposures");
    QTest::newRow("ten minutes, blanking") << 600 << 30 << int(PreferBlanking) << int(AllowExposures);
    QTest::newRow("one minute, no blanking") << 60 << 5 << int(DontPreferBlanking) << int(DontAllowExposures);
    // Already off: stays off, and is still off afterwards.
    QTest::newRow("disabled") << 0 << 600 << int(DefaultBlanking) << int(DefaultExposures);
}

void TestSystemParameters::flagSuspendsAndRestoresScreenSaver()
{
    QFETCH(int, timeout);
    QFETCH(int, interval);
    QFETCH(int, preferBlanking);
    QFETCH(int, allowExposures);
    XSetScreenSaver(m_display, timeout, interval, preferBlanking, allowExposures);
    XSync(m_display, False);
    const ScreenSaver before = current(m_display);
    QCOMPARE(before.timeout, timeout);

    quint32 previous = 1;
    QVERIFY(SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0));
    QCOMPARE(previous, 0u);
    QVERIFY(screenSaverRunningFlag());
    // Suspended, not switched off: what `xset q` shows stays the user's.
    QVERIFY(current(m_display) == before);

    // Setting it again reports it set and must not save the suspended settings over the real ones.
    previous = 0;
    QVERIFY(SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0));
    QCOMPARE(previous, 1u);
    QVERIFY(current(m_display) == before);

    previous = 0;
    QVERIFY(SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, 0, &previous, 0));
    QCOMPARE(previous, 1u);
    QVERIFY(!screenSaverRunningFlag());
    QVERIFY(current(m_display) == before);

    // Clearing a flag that is not set changes nothing; the previous state may go unreported.
    XSetScreenSaver(m_display, timeout + 1, interval, preferBlanking, allowExposures);
    XSync(m_display, False);
    QVERIFY(SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0));
    QCOMPARE(current(m_display).timeout, timeout + 1);
}

void TestSystemParameters::otherActionsAreRefused()
{
    const ScreenSaver before = current(m_display);
    quint32 previous = 7;
    QVERIFY(!SystemParametersInfo(SPI_SETSCREENSAVERRUNNING + 1, 1, &previous, 0));
    QCOMPARE(previous, 7u);
    QVERIFY(!screenSaverRunningFlag());
    QVERIFY(current(m_display) == before);
}

void TestSystemParameters::saverStaysOffOnlyWhileFlagged_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("flag cleared") << 0;
    QTest::newRow("holder killed") << int(SIGKILL);
    QTest::newRow("holder terminated") << int(SIGTERM);
}

void TestSystemParameters::saverStaysOffOnlyWhileFlagged()
{
    QFETCH(int, signal);
    XSetScreenSaver(m_display, 1, 0, DefaultBlanking, DefaultExposures);
    XSync(m_display, False);
    const ScreenSaver before = current(m_display);
    // The saver works on this server, and it is on when the flag is set.
    QVERIFY(saverComesOn(m_display, 3000));

    QProcess holder;
    if (signal == 0) {
        QVERIFY(SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0));
    } else {
        holder.start(holderPath());
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("set"));
    }
    XSync(m_display, False);
    QVERIFY(!saverOn(m_display));
    // Two timeouts and more without input: still off.
    QVERIFY(!saverComesOn(m_display, 2500));
    QVERIFY(current(m_display) == before);

    if (signal == 0) {
        QVERIFY(SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0));
    } else {
        kill(pid_t(holder.processId()), signal);
        QVERIFY(holder.waitForFinished(5000));
    }
    QVERIFY(saverComesOn(m_display, 3000));
    QVERIFY(current(m_display) == before);
    XSetScreenSaver(m_display, 0, 0, DefaultBlanking, DefaultExposures);
    XForceScreenSaver(m_display, ScreenSaverReset);
    XSync(m_display, False);
}

QTEST_GUILESS_MAIN(TestSystemParameters)
#include "test_systemparameters.moc"
