/*
 * Tests TFormInfo, which saves a window's size, position and state under a registry key built from
 * Company, AppName and the form's name, and restores them when the window is built. The registry
 * file lives in a private config folder: XDG_CONFIG_HOME is pointed at a temporary folder before
 * any access, and init() deletes the file before each test. A test stores values with writeValues,
 * creates a Window so that loading runs, and compares geometry, placement mode and initial state.
 * Save tests call Save() and read the values back with readValues.
 */
#include "app/FormInfo.h"
#include "platform/Registry.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtTest>

namespace {

// The key a Window built with its default arguments and the object name "Update" reads and writes.
const QString key = QStringLiteral("Software\\Zentavo\\Brisko\\Update");

// A resizable window as designed: 300 x 200 at 40, 30.
class Window : public tk::TForm
{
    Q_OBJECT
public:
    // recordSize and recordPosition choose which stored values loading applies. The defaults match
    // the key above.
    explicit Window(bool recordSize = true, bool recordPosition = true, const QString &company = "Zentavo",
                    const QString &appName = "Brisko")
    {
        setObjectName(QStringLiteral("Update"));
        setClientSize(300, 200);
        move(40, 30);
        // The settings are set after the constructor has created the info and before
        // afterConstruction runs, which is where the stored values are loaded.
        info = make<TFormInfo>(QStringLiteral("FormInfo1"), this);
        info->Company = company;
        info->AppName = appName;
        info->recordSize = recordSize;
        info->recordPosition = recordPosition;
    }
    TFormInfo *info;
};

// Strings are written with WriteString and everything else as an integer, so a test can store a
// value of the wrong type.
void writeValues(const QString &path, const QVariantMap &values)
{
    platform::TRegistry registry;
    QVERIFY(registry.OpenKey(path, true));
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            registry.WriteString(it.key(), it.value().toString());
        else
            registry.WriteInteger(it.key(), it.value().toInt());
    }
}

// Reads only the five names the window uses. Names that are missing or that readInteger does not
// return are left out, and a key that cannot be opened gives an empty map.
QVariantMap readValues(const QString &path)
{
    platform::TRegistry registry;
    QVariantMap values;
    if (!registry.OpenKeyReadOnly(path))
        return values;
    for (const char *name : {"WindowState", "Width", "Height", "Left", "Top"}) {
        if (const std::optional<qint32> v = registry.readInteger(QString::fromLatin1(name)))
            values.insert(QString::fromLatin1(name), *v);
    }
    return values;
}

} // namespace

class TestFormInfo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Must come before anything touches the registry, so that registryFilePath() points into
        // the temporary folder.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        tk::TForm *main = nullptr;
        tk::Application()->CreateForm(main);
    }

    void init() { QFile::remove(platform::registryFilePath()); }

    void defaults()
    {
        tk::TForm owner;
        owner.setObjectName(QStringLiteral("aboutBox"));
        // Defaults: loading on, both record flags on, AppName empty, and FormName taken from the
        // owner's object name.
        TFormInfo info(&owner);
        QVERIFY(info.AutoLoad);
        QCOMPARE(info.Company, QStringLiteral("Zentavo"));
        QCOMPARE(info.AppName, QString());
        QCOMPARE(info.FormName, QStringLiteral("aboutBox"));
        QVERIFY(info.recordSize);
        QVERIFY(info.recordPosition);
    }

    // What loading makes of the stored values, for a window as designed (300 x 200 at 40, 30).
    void load_data()
    {
        QTest::addColumn<QVariantMap>("stored"); // empty: no key at all
        QTest::addColumn<bool>("recordSize");
        QTest::addColumn<bool>("recordPosition");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("maximized");

        const int designed = int(tk::TPosition::poDesigned);
        // The row "saved maximized" below sets WindowState to 0 where these saved values use 1.
        const QVariantMap saved{{"WindowState", 1}, {"Width", 420}, {"Height", 260}, {"Left", 70}, {"Top", 90}};
        QTest::newRow("no key: as designed")
            << QVariantMap() << true << false << QRect(40, 30, 300, 200) << designed << false;
        // Only the recorded part is applied. The Position mode hands the other part to the system:
        // with size only the designed position stays and the mode becomes poDefaultPosOnly; with
        // position only it becomes poDefaultSizeOnly.
        QTest::newRow("size only: the system places it")
            << saved << true << false << QRect(40, 30, 420, 260) << int(tk::TPosition::poDefaultPosOnly) << false;
        QTest::newRow("position only: the system sizes it")
            << saved << false << true << QRect(70, 90, 300, 200) << int(tk::TPosition::poDefaultSizeOnly) << false;
        QTest::newRow("size and position") << saved << true << true << QRect(70, 90, 420, 260) << designed << false;
        QTest::newRow("neither") << saved << false << false << QRect(40, 30, 300, 200) << designed << false;
        QVariantMap maximized = saved;
        maximized["WindowState"] = 0;
        // A maximized save leaves the designed geometry and sets the initial state to maximized.
        QTest::newRow("saved maximized") << maximized << true << true << QRect(40, 30, 300, 200) << designed << true;
        QVariantMap wide = saved;
        wide["Width"] = 5000;
        // A width of 5000 or a top of 4000 puts the window off the screen, and the whole stored
        // set is ignored. A negative left, by contrast, is applied.
        QTest::newRow("wider than the screen") << wide << true << true << QRect(40, 30, 300, 200) << designed << false;
        QVariantMap low = saved;
        low["Top"] = 4000;
        QTest::newRow("below the screen") << low << true << true << QRect(40, 30, 300, 200) << designed << false;
        QVariantMap negative = saved;
        negative["Left"] = -20;
        QTest::newRow("negative left is taken")
            << negative << true << true << QRect(-20, 90, 420, 260) << designed << false;
        QVariantMap noState = saved;
        noState.remove("WindowState");
        // Without WindowState the size is not applied, yet the placement mode still changes.
        QTest::newRow("state missing: only the placement mode")
            << noState << true << false << QRect(40, 30, 300, 200) << int(tk::TPosition::poDefaultPosOnly) << false;
        QVariantMap mistyped = saved;
        mistyped["Height"] = QStringLiteral("260");
        // A string where an integer is expected stops loading, and nothing is applied.
        QTest::newRow("height mistyped: stops there")
            << mistyped << true << true << QRect(40, 30, 300, 200) << designed << false;
    }

    void load()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, recordSize);
        QFETCH(bool, recordPosition);
        QFETCH(QRect, geometry);
        QFETCH(int, position);
        QFETCH(bool, maximized);
        if (!stored.isEmpty())
            writeValues(key, stored);
        // createForm runs the loading, so geometry can be checked at once.
        auto *window = tk::createForm<Window>(recordSize, recordPosition);
        QCOMPARE(QRect(window->pos(), window->size()), geometry);
        QCOMPARE(int(window->Position()), position);
        QCOMPARE(window->InitialState() == tk::TWindowState::wsMaximized, maximized);
        delete window;
    }

    void loadRunsBeforeTheCreationHandler()
    {
        writeValues(key, {{"WindowState", 1}, {"Width", 420}, {"Height", 260}, {"Left", 70}, {"Top", 90}});
        auto *window = new Window(true, false);
        QSize seen;
        window->OnCreate = [&](QObject *) { seen = window->size(); };
        // Loading happens in afterConstruction before OnCreate, so the handler already sees 420 x
        // 260. With AutoLoad off the designed 300 x 200 stays.
        window->afterConstruction();
        QCOMPARE(seen, QSize(420, 260));
        delete window;

        window = new Window(true, false);
        window->info->AutoLoad = false;
        window->afterConstruction();
        QCOMPARE(window->size(), QSize(300, 200));
        delete window;
    }

    void save_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QVariantMap>("expected");
        const QVariantMap before{{"WindowState", 1}, {"Width", 111}, {"Height", 122}, {"Left", 13}, {"Top", 14}};
        // Saving while maximized or minimized keeps the stored size and position and only sets
        // WindowState to 0.
        QVariantMap kept = before;
        kept["WindowState"] = 0;
        QTest::newRow("normal") << "normal"
                                << QVariantMap{
                                       {"WindowState", 1}, {"Width", 333}, {"Height", 222}, {"Left", 50}, {"Top", 60}};
        QTest::newRow("maximized keeps the old values") << "maximized" << kept;
        QTest::newRow("minimized keeps the old values") << "minimized" << kept;
    }

    void save()
    {
        QFETCH(QString, state);
        QFETCH(QVariantMap, expected);
        writeValues(key, {{"WindowState", 1}, {"Width", 111}, {"Height", 122}, {"Left", 13}, {"Top", 14}});
        // Position is saved even where it is not restored.
        auto *window = tk::createForm<Window>(true, false);
        window->info->AutoLoad = false;
        window->resize(333, 222);
        window->move(50, 60);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (state == QLatin1String("maximized"))
            window->showMaximized();
        else if (state == QLatin1String("minimized"))
            window->showMinimized();
        QTRY_COMPARE(window->pos(), state == QLatin1String("normal") ? QPoint(50, 60) : window->pos());
        window->info->Save();
        QCOMPARE(readValues(key), expected);
        delete window;

        // The next showing of a window saved maximized or minimized comes back maximized.
        auto *next = tk::createForm<Window>(true, false);
        // A save made while maximized or minimized brings the next window up maximized.
        QCOMPARE(next->InitialState() == tk::TWindowState::wsMaximized, state != QLatin1String("normal"));
        delete next;
    }

    void firstCloseCreatesTheKey()
    {
        auto *window = tk::createForm<Window>(true, false);
        // With no key stored, the window keeps its designed geometry.
        QCOMPARE(QRect(window->pos(), window->size()), QRect(40, 30, 300, 200));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->info->Save();
        const QVariantMap values = readValues(key);
        QCOMPARE(values.value("WindowState"), QVariant(1));
        QCOMPARE(values.value("Width"), QVariant(300));
        QCOMPARE(values.value("Height"), QVariant(200));
        // Left and Top are compared with the window's actual position, which the window system may
        // have changed on showing.
        QCOMPARE(values.value("Left"), QVariant(window->x()));
        QCOMPARE(values.value("Top"), QVariant(window->y()));
        delete window;
    }

    void keyNames_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("path");
        QTest::newRow("as given") << "Acme"
                                  << "Tool"
                                  << "Software\\Acme\\Tool\\Update";
        // An empty company falls back to the default company. An empty AppName falls back to the
        // executable's complete base name.
        QTest::newRow("empty company") << ""
                                       << "Tool"
                                       << "Software\\Zentavo\\Tool\\Update";
        QTest::newRow("empty name: the executable's")
            << "Acme"
            << ""
            << "Software\\Acme\\" + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + "\\Update";
    }

    void keyNames()
    {
        QFETCH(QString, company);
        QFETCH(QString, appName);
        QFETCH(QString, path);
        auto *window = tk::createForm<Window>(true, true, company, appName);
        window->resize(321, 123);
        window->info->Save();
        // Save writes under the path given by the company and name, and the next window with the
        // same settings loads its width from there.
        QCOMPARE(readValues(path).value("Width"), QVariant(321));
        delete window;
        // And the next window loads from there.
        window = tk::createForm<Window>(true, true, company, appName);
        QCOMPARE(window->width(), 321);
        delete window;
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestFormInfo test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_forminfo.moc"
