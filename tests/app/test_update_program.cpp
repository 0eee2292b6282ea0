#include "ProgramRunner.h"

#include "platform/Registry.h"

#include <QtTest>

namespace {

const QString profileKey = QStringLiteral("SOFTWARE\\Zentavo\\Brisko");
const QString geometryKey = QStringLiteral("Software\\Zentavo\\Brisko\\Update");
const QString faketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");

qint32 dayNumber(const QDate &date)
{
    return qint32(QDate(1899, 12, 30).daysTo(date));
}

// A private copy of the program without the web engine, which none of these runs need, and
// with its own settings store.
class UpdateProgram : public ProgramRunner
{
public:
    UpdateProgram() { QFile::remove(folder() + QStringLiteral("/libbrisko-webpane.so")); }

    // Settings are read and written by this test through the program's own store.
    void useStore() const { qputenv("XDG_CONFIG_HOME", config().toLocal8Bit()); }

    void writeNextCheck(const QDate &date) const
    {
        useStore();
        platform::TRegistry registry;
        QVERIFY(registry.OpenKey(profileKey, true));
        registry.WriteInteger(QStringLiteral("updateDate"), dayNumber(date));
    }

    std::optional<qint32> readInteger(const QString &key, const QString &name) const
    {
        useStore();
        platform::TRegistry registry;
        if (!registry.OpenKeyReadOnly(key))
            return std::nullopt;
        return registry.readInteger(name);
    }

    // Starts the program as if today were `today` (the real date when null).
    void startOn(const QDate &today, const QStringList &arguments = {})
    {
        QProcessEnvironment env;
        if (today.isValid()) {
            env.insert(QStringLiteral("LD_PRELOAD"), faketime);
            env.insert(QStringLiteral("FAKETIME"),
                       QStringLiteral("@") + today.toString(Qt::ISODate) + QStringLiteral(" 12:00:00"));
            env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        }
        start(arguments, env);
    }

    // Waits for the main window and then a while longer for the update window, which follows
    // it; the update window's id, or empty.
    QString updateWindowAfterStart()
    {
        const QString main = waitForWindow(QStringLiteral("Brisko"));
        if (main.isEmpty())
            return QStringLiteral("no main window");
        return waitForWindow(QStringLiteral("Brisko update"), 5000);
    }

    void quit()
    {
        process().terminate();
        QVERIFY(process().waitForFinished(20000));
    }

    // Types keys into a window as a person would.
    static void keys(const QString &window, const QStringList &keys)
    {
        xdotool({"windowactivate", "--sync", window});
        xdotool({"windowfocus", "--sync", window});
        QTest::qWait(200);
        xdotool(QStringList{"key", "--clearmodifiers"} + keys);
    }
};

} // namespace

class TestUpdateProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(faketime), "libfaketime is needed (package faketime)"); }

    void aDueCheckShowsTheWindowAtStart_data()
    {
        QTest::addColumn<int>("dueInDays");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("shown");
        QTest::newRow("due today") << 0 << QStringList() << true;
        QTest::newRow("overdue") << -30 << QStringList() << true;
        QTest::newRow("due tomorrow") << 1 << QStringList() << false;
        QTest::newRow("due, with an argument") << 0 << QStringList{"--quiet"} << false;
    }

    void aDueCheckShowsTheWindowAtStart()
    {
        QFETCH(int, dueInDays);
        QFETCH(QStringList, arguments);
        QFETCH(bool, shown);
        UpdateProgram program;
        program.writeNextCheck(QDate::currentDate().addDays(dueInDays));
        program.startOn(QDate(), arguments);
        const QString window = program.updateWindowAfterStart();
        QVERIFY(window != QLatin1String("no main window"));
        QCOMPARE(!window.isEmpty(), shown);
        program.quit();
    }

    // The window proposes a week from the day it asked; OK with "Don't ask me again until"
    // stores that day, and the next prompt comes at the first start on or after it.
    void dontAskAgainUntilADate()
    {
        UpdateProgram program;
        const QDate today = QDate::currentDate();
        const QDate until = today.addDays(7);
        program.writeNextCheck(today);
        program.startOn(today);
        const QString window = program.updateWindowAfterStart();
        QVERIFY(!window.isEmpty());
        // From "Check web for updates now", one step down chooses the other button; Enter is OK.
        UpdateProgram::keys(window, {"Down"});
        UpdateProgram::keys(window, {"Return"});
        QTRY_COMPARE_WITH_TIMEOUT(program.readInteger(profileKey, QStringLiteral("updateDate")),
                                  std::optional<qint32>(dayNumber(until)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ProgramRunner::waitForWindow(QStringLiteral("Brisko update"), 500).isEmpty(), 10000);
        program.quit();

        program.startOn(until.addDays(-1));
        QVERIFY(program.updateWindowAfterStart().isEmpty());
        program.quit();

        program.startOn(until);
        QVERIFY(!program.updateWindowAfterStart().isEmpty());
        program.quit();
    }

    // Help, "Check web for Brisko updates", by the keyboard as a person would; a second time
    // brings back the same window.
    void menuCommandShowsTheWindow()
    {
        UpdateProgram program;
        program.writeNextCheck(QDate::currentDate().addDays(3));
        program.startOn(QDate());
        QVERIFY(program.updateWindowAfterStart().isEmpty());
        const QString main = ProgramRunner::waitForWindow(QStringLiteral("Brisko"));
        QVERIFY(!main.isEmpty());
        QString first;
        for (int round = 0; round < 2; ++round) {
            // From User Manual down past the separator to the seventh item.
            UpdateProgram::keys(main, {"alt+h"});
            QTest::qWait(300);
            ProgramRunner::xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
            const QString window = ProgramRunner::waitForWindow(QStringLiteral("Brisko update"), 10000);
            QVERIFY(!window.isEmpty());
            if (round == 0)
                first = window;
            QCOMPARE(window, first);
            const QStringList all = ProgramRunner::xdotool({"search", "--onlyvisible", "--name", "^Brisko update$"})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(all.size(), 1);
        }
        program.quit();
    }

    // The window records its size, not its position.
    void sizeComesBackAtTheNextShowing()
    {
        UpdateProgram program;
        program.writeNextCheck(QDate::currentDate());
        program.startOn(QDate());
        QString window = program.updateWindowAfterStart();
        QVERIFY(!window.isEmpty());
        const QRect designed = ProgramRunner::geometry(window);
        const QSize wanted(designed.width() + 120, designed.height() + 60);
        ProgramRunner::xdotool(
            {"windowsize", "--sync", window, QString::number(wanted.width()), QString::number(wanted.height())});
        QTRY_COMPARE(ProgramRunner::geometry(window).size(), wanted);
        // Cancel, by Escape, closes it and saves its geometry; nothing else is stored.
        UpdateProgram::keys(window, {"Escape"});
        // The values are written one after the other and "Top" comes last: ending the program
        // before it would leave a partial record that the next showing rightly ignores.
        QTRY_VERIFY_WITH_TIMEOUT(program.readInteger(geometryKey, QStringLiteral("Top")).has_value(), 10000);
        QCOMPARE(program.readInteger(geometryKey, QStringLiteral("Width")), std::optional<qint32>(wanted.width()));
        QCOMPARE(program.readInteger(geometryKey, QStringLiteral("Height")), std::optional<qint32>(wanted.height()));
        QCOMPARE(program.readInteger(geometryKey, QStringLiteral("WindowState")), std::optional<qint32>(1));
        program.quit();

        // Nothing saved the moved date, so the check is due again.
        program.startOn(QDate());
        window = program.updateWindowAfterStart();
        QVERIFY(!window.isEmpty());
        QTRY_COMPARE(ProgramRunner::geometry(window).size(), wanted);
        program.quit();
    }
};

QTEST_GUILESS_MAIN(TestUpdateProgram)
#include "test_update_program.moc"
