// The screen-saver flag on a real X server: set, the server's screen saver is suspended; cleared,
// its settings are back exactly as they were.
#include "platform/SystemParameters.h"

#include <QtTest>

#include <X11/Xlib.h>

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
    const ScreenSaver during = current(m_display);
    QCOMPARE(during.timeout, 0);
    QCOMPARE(during.interval, before.interval);
    QCOMPARE(during.preferBlanking, before.preferBlanking);
    QCOMPARE(during.allowExposures, before.allowExposures);

    // Setting it again reports it set and must not save the suspended settings over the real ones.
    previous = 0;
    QVERIFY(SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0));
    QCOMPARE(previous, 1u);
    QCOMPARE(current(m_display).timeout, 0);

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

QTEST_APPLESS_MAIN(TestSystemParameters)
#include "test_systemparameters.moc"
