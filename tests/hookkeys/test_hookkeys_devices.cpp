// Which input devices the kernel grab takes, decided on device lists recorded from real machines
// (the text of /proc/bus/input/devices).
#include <QFile>
#include <QtTest>

#include "evdev_devices.h"

#include <vector>

// Registers the enum with Qt's meta-type system so that addColumn<hk_device_kind> and QFETCH can
// carry it in the data rows.
Q_DECLARE_METATYPE(hk_device_kind)

namespace {

// Builds the path to a recorded device list from the BRISKO_TEST_DATA directory that the build
// defines.
QString fixture(const QString &name)
{
    return QStringLiteral(BRISKO_TEST_DATA) + "/fixtures/" + name;
}

// Reads a recorded list into at most max slots (64 by default) and keeps only the devices the
// reader reports.
std::vector<hk_input_device> readList(const QString &path, int max = 64)
{
    std::vector<hk_input_device> devices(max);
    const int count = hk_devices_read(QFile::encodeName(path).constData(), devices.data(), max);
    // A negative count (the reader's error, -1 for a missing file) becomes an empty list, so a
    // failed read shows up as a missing device or a wrong size instead of stale default slots.
    devices.resize(count < 0 ? 0 : count);
    return devices;
}

} // namespace

class TestHookKeysDevices : public QObject
{
    Q_OBJECT

private slots:
    void classifiesRecordedDevices_data();
    void classifiesRecordedDevices();
    void readsWholeLists_data();
    void readsWholeLists();
    void damagedListIsReadSafely();
    void stopsAtTheCallersLimit();
    void missingListIsAnError();
};

void TestHookKeysDevices::classifiesRecordedDevices_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("name");
    QTest::addColumn<hk_device_kind>("kind");
    QTest::addColumn<int>("event");

    // Short local names keep the rows readable; "other" is the kind the grab leaves alone.
    const hk_device_kind keyboard = HK_DEVICE_KEYBOARD, other = HK_DEVICE_OTHER, pointer = HK_DEVICE_POINTER_WITH_KEYS;
    // The last column is the number N of the device's eventN node, in the order the devices appear
    // in the list.
    QTest::newRow("lid switch") << "laptop.devices"
                                << "Lid Switch" << other << 0;
    // The power and sleep keys are keys like any other: grabbed, so logind never sees them.
    QTest::newRow("sleep button") << "laptop.devices"
                                  << "Sleep Button" << keyboard << 1;
    QTest::newRow("power button") << "laptop.devices"
                                  << "Power Button" << keyboard << 2;
    QTest::newRow("built-in keyboard") << "laptop.devices"
                                       << "AT Translated Set 2 keyboard" << keyboard << 3;
    QTest::newRow("brightness keys") << "laptop.devices"
                                     << "Video Bus" << keyboard << 4;
    QTest::newRow("touchpad") << "laptop.devices"
                              << "SynPS/2 Synaptics TouchPad" << other << 5;
    QTest::newRow("trackpoint") << "laptop.devices"
                                << "TPPS/2 IBM TrackPoint" << other << 6;
    QTest::newRow("hotkeys") << "laptop.devices"
                             << "ThinkPad Extra Buttons" << keyboard << 7;
    QTest::newRow("headphone jack") << "laptop.devices"
                                    << "HDA Intel PCH Headphone" << other << 8;
    QTest::newRow("speaker") << "laptop.devices"
                             << "PC Speaker" << other << 9;
    QTest::newRow("touchscreen") << "laptop.devices"
                                 << "Wacom HID 5146 Finger" << other << 10;

    QTest::newRow("usb keyboard") << "desktop.devices"
                                  << "Logitech USB Receiver" << keyboard << 11;
    QTest::newRow("usb mouse") << "desktop.devices"
                               << "Logitech USB Receiver Mouse" << other << 12;
    // Media keys with a horizontal wheel and a volume axis: still no pointer.
    QTest::newRow("media keys") << "desktop.devices"
                                << "Logitech USB Receiver Consumer Control" << keyboard << 13;
    QTest::newRow("system keys") << "desktop.devices"
                                 << "Logitech USB Receiver System Control" << keyboard << 14;
    // Keys and a touchpad on one device: grabbing it would swallow the click that ends the lock.
    QTest::newRow("keyboard with touchpad") << "desktop.devices"
                                            << "Logitech K400 Plus" << pointer << 15;
    QTest::newRow("security key") << "desktop.devices"
                                  << "Yubico YubiKey OTP+FIDO+CCID" << keyboard << 16;
    QTest::newRow("gamepad") << "desktop.devices"
                             << "Microsoft X-Box 360 pad" << other << 17;
    // A single key on a pointing device does not make it a keyboard: it stays a pointer with keys
    // and so is not grabbed.
    QTest::newRow("mouse with a volume key") << "desktop.devices"
                                             << "Razer DeathAdder V2" << pointer << 18;
    QTest::newRow("tablet pad") << "desktop.devices"
                                << "Wacom Intuos S Pad" << other << 19;
    // -1 is the event number for a device whose handlers name no event node; its keys still
    // classify it as a keyboard.
    QTest::newRow("no event node") << "desktop.devices"
                                   << "Keyboard without an event node" << keyboard << -1;
}

// Finds the row's device by its exact name and checks both the kind it is given and the event node
// read for it.
void TestHookKeysDevices::classifiesRecordedDevices()
{
    QFETCH(QString, list);
    QFETCH(QString, name);
    QFETCH(hk_device_kind, kind);
    QFETCH(int, event);

    const std::vector<hk_input_device> devices = readList(fixture(list));
    const hk_input_device *found = nullptr;
    for (const hk_input_device &device : devices) {
        // The device name is a C char array, so it is compared as Latin-1 text; with duplicate
        // names the last one in the list wins.
        if (name == QLatin1String(device.name))
            found = &device;
    }
    // Fails with the missing name as the message when the list has no such device.
    QVERIFY2(found, qPrintable(name));
    QCOMPARE(hk_device_classify(found), kind);
    QCOMPARE(found->event, event);
}

void TestHookKeysDevices::readsWholeLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("devices");
    // The counts match the rows above: 11 laptop and 10 desktop devices, so every recorded device
    // has a classification row.
    QTest::newRow("laptop") << "laptop.devices" << 11;
    QTest::newRow("desktop") << "desktop.devices" << 10;
}

void TestHookKeysDevices::readsWholeLists()
{
    QFETCH(QString, list);
    QFETCH(int, devices);
    QCOMPARE(int(readList(fixture(list)).size()), devices);
}

void TestHookKeysDevices::damagedListIsReadSafely()
{
    const std::vector<hk_input_device> devices = readList(fixture("damaged.devices"));
    QCOMPARE(int(devices.size()), 3);

    // More bitmap words than the kernel ever prints, and a word too large for a long.
    QCOMPARE(QLatin1String(devices[0].name), QLatin1String("Oversized bitmap keyboard"));
    QCOMPARE(devices[0].event, 3);
    // Despite the oversized bitmaps, the keys and pointer bits that were read still make it a
    // pointer with keys.
    QCOMPARE(hk_device_classify(&devices[0]), HK_DEVICE_POINTER_WITH_KEYS);

    // An overlong name is cut, an impossible event number and unreadable bitmaps are ignored.
    QCOMPARE(int(strlen(devices[1].name)), int(sizeof devices[1].name) - 1);
    QCOMPARE(devices[1].event, -1);
    QCOMPARE(hk_device_classify(&devices[1]), HK_DEVICE_OTHER);

    // "eventual" is no event node; the device cut off at the end of the file is still read.
    QCOMPARE(QLatin1String(devices[2].name), QLatin1String("Cut off keyboard"));
    QCOMPARE(devices[2].event, 7);
    QCOMPARE(hk_device_classify(&devices[2]), HK_DEVICE_KEYBOARD);
}

void TestHookKeysDevices::stopsAtTheCallersLimit()
{
    QFile file(fixture("laptop.devices"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // One slot more than asked for, to catch a write past the limit.
    std::vector<hk_input_device> devices(5);
    devices[4].event = 12345;
    // Parses the text directly, skipping the file read, so the limit is the only thing under test.
    QCOMPARE(hk_devices_parse(text.constData(), devices.data(), 4), 4);
    // The fourth device in the laptop list (index 3) is the built-in keyboard, which shows the
    // slots are filled in list order.
    QCOMPARE(QLatin1String(devices[3].name), QLatin1String("AT Translated Set 2 keyboard"));
    QCOMPARE(devices[4].event, 12345);
    // A zero limit yields no devices, and so does empty text with room to spare.
    QCOMPARE(hk_devices_parse(text.constData(), devices.data(), 0), 0);
    QCOMPARE(hk_devices_parse("", devices.data(), 4), 0);
}

void TestHookKeysDevices::missingListIsAnError()
{
    // The single slot only gives the reader somewhere to write; a missing file must return -1
    // before any device is read.
    hk_input_device device;
    QCOMPARE(hk_devices_read("/nonexistent/input/devices", &device, 1), -1);
}

QTEST_APPLESS_MAIN(TestHookKeysDevices)
#include "test_hookkeys_devices.moc"
