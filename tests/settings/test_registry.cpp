#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using platform::ERegistryException;
using platform::TRegistry;

namespace {

const QString brisko = QStringLiteral("SOFTWARE\\Zentavo\\Brisko");
const QString update = QStringLiteral("Software\\Zentavo\\Brisko\\Update");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

QString helper(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void otherTypeReadsAsMissing();
    void keyPathsIgnoreCase();
    void keyThatExistsOnlyAsParent();
    void readOnlyOpenNeverCreates();
    void handWrittenLinesSurviveWrites_data();
    void handWrittenLinesSurviveWrites();
    void concurrentWritersKeepEachOthersValues();
    void killedWriterLeavesWholeFile();
    void unparseableFileGivesNothingAndSurvives_data();
    void unparseableFileGivesNothingAndSurvives();
    void lockHeldTooLongFailsTheWrite();
    void linkedFileStaysLinked();

private:
    std::unique_ptr<QTemporaryDir> m_config;
    QString m_file;
};

void TestRegistry::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_file = m_config->path() + QStringLiteral("/Zentavo/registry.reg");
    QCOMPARE(platform::registryFilePath(), m_file);
}

void TestRegistry::cleanup()
{
    m_config.reset();
}

void TestRegistry::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("plain text") << QVariant(QStringLiteral("/opt/brisko/"));
    QTest::newRow("quotes and backslashes") << QVariant(QStringLiteral("C:\\a \"b\"\\"));
    QTest::newRow("line breaks") << QVariant(QStringLiteral("one\ntwo\r\nthree"));
    QTest::newRow("accented") << QVariant(QStringLiteral("caf\u00e9 ]["));
    QTest::newRow("zero") << QVariant(qint32(0));
    QTest::newRow("day number") << QVariant(qint32(45647));
    QTest::newRow("minus one") << QVariant(qint32(-1));
    QTest::newRow("largest") << QVariant(qint32(INT_MAX));
    QTest::newRow("smallest") << QVariant(qint32(INT_MIN));
}

void TestRegistry::roundTrip()
{
    QFETCH(QVariant, value);
    const bool isText = value.typeId() == QMetaType::QString;
    {
        TRegistry registry;
        QVERIFY(registry.OpenKey(brisko, true));
        if (isText)
            registry.WriteString(QStringLiteral("value"), value.toString());
        else
            registry.WriteInteger(QStringLiteral("value"), value.toInt());
        registry.WriteString(QStringLiteral("after"), QStringLiteral("still here"));
    }
    // A fresh object reads the file anew.
    TRegistry registry;
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    if (isText) {
        QCOMPARE(registry.readString(QStringLiteral("value")), std::optional<QString>(value.toString()));
        QCOMPARE(registry.ReadString(QStringLiteral("value")), value.toString());
    } else {
        QCOMPARE(registry.readInteger(QStringLiteral("value")), std::optional<qint32>(value.toInt()));
        QCOMPARE(registry.ReadInteger(QStringLiteral("value")), value.toInt());
    }
    QCOMPARE(registry.ReadString(QStringLiteral("after")), QStringLiteral("still here"));
}

void TestRegistry::otherTypeReadsAsMissing()
{
    writeFile(m_file, "Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\n"
                      "\"text\"=\"12\"\n"
                      "\"number\"=dword:0000000c\n"
                      "\"expand\"=hex(2):25,00,00,00\n"
                      "\"binary\"=hex:01,02\n"
                      "\"bad dword\"=dword:xyz\n"
                      "\"long dword\"=dword:123456789\n"
                      "\"odd\"=\"ends in a backslash \\\n"
                      "\"next\"=dword:00000005\n");
    TRegistry registry;
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    QCOMPARE(registry.readString(QStringLiteral("text")), std::optional<QString>(QStringLiteral("12")));
    QCOMPARE(registry.readInteger(QStringLiteral("text")), std::nullopt);
    QCOMPARE(registry.readInteger(QStringLiteral("number")), std::optional<qint32>(12));
    QCOMPARE(registry.readString(QStringLiteral("number")), std::nullopt);
    QCOMPARE(registry.readInteger(QStringLiteral("next")), std::optional<qint32>(5));
    for (const char *name : {"expand", "binary", "bad dword", "long dword", "odd", "missing"}) {
        QCOMPARE(registry.readString(QLatin1String(name)), std::nullopt);
        QCOMPARE(registry.readInteger(QLatin1String(name)), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(ERegistryException, registry.ReadInteger(QLatin1String(name)));
    }
    QVERIFY(registry.ValueExists(QStringLiteral("binary")));
    QVERIFY(!registry.ValueExists(QStringLiteral("missing")));
    // The classic accessors: a missing text is empty, a mistyped one is an error.
    QCOMPARE(registry.ReadString(QStringLiteral("missing")), QString());
    QVERIFY_THROWS_EXCEPTION(ERegistryException, registry.ReadString(QStringLiteral("number")));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, registry.ReadInteger(QStringLiteral("text")));

    // Writing the other type replaces the value.
    TRegistry writer;
    QVERIFY(writer.OpenKey(brisko, false));
    writer.WriteInteger(QStringLiteral("text"), 7);
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    QCOMPARE(registry.readInteger(QStringLiteral("text")), std::optional<qint32>(7));
    QCOMPARE(registry.readString(QStringLiteral("text")), std::nullopt);
}

void TestRegistry::keyPathsIgnoreCase()
{
    TRegistry registry;
    QVERIFY(registry.OpenKey(brisko, true));
    registry.WriteInteger(QStringLiteral("updateDate"), 45000);
    QVERIFY(registry.OpenKey(update, true));
    registry.WriteBool(QStringLiteral("WindowState"), true);
    QVERIFY(registry.OpenKey(QStringLiteral("software\\ZENTAVO\\brisko"), true));
    registry.WriteInteger(QStringLiteral("UPDATEDATE"), 45001);

    // One tree: the value was replaced, not added under a second spelling of the key or name.
    const QByteArray file = readAll(m_file);
    QCOMPARE(file.count("[HKEY_CURRENT_USER"), 2);
    QCOMPARE(file.toLower().count("\"updatedate\""), 1);
    QVERIFY(file.contains("[HKEY_CURRENT_USER\\Software\\Zentavo\\Brisko\\Update]"));

    TRegistry reader;
    QVERIFY(reader.OpenKeyReadOnly(QStringLiteral("\\Software\\Zentavo\\Brisko\\")));
    QCOMPARE(reader.ReadInteger(QStringLiteral("updateDate")), 45001);
    QVERIFY(reader.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\ZENTAVO\\BRISKO\\UPDATE")));
    QCOMPARE(reader.ReadBool(QStringLiteral("windowstate")), true);
    // A key exists when a key below it does.
    QVERIFY(reader.KeyExists(QStringLiteral("software\\zentavo")));
    QVERIFY(!reader.KeyExists(QStringLiteral("Software\\Zentavo\\Brisk")));
}

void TestRegistry::keyThatExistsOnlyAsParent()
{
    const QByteArray before = "Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Zentavo\\Brisko\\Update]\n\"Width\"=dword:00000280\n";
    writeFile(m_file, before);
    TRegistry registry;
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    QVERIFY(!registry.ValueExists(QStringLiteral("Width")));
    QVERIFY(registry.OpenKey(brisko, true));
    QCOMPARE(readAll(m_file), before); // it exists already: nothing to create
    registry.WriteString(QStringLiteral("rootDir"), QStringLiteral("/opt/brisko/"));
    QCOMPARE(readAll(m_file),
             before + "\n[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\n\"rootDir\"=\"/opt/brisko/\"\n");
    QVERIFY(registry.OpenKeyReadOnly(update));
    QCOMPARE(registry.ReadInteger(QStringLiteral("width")), 640);
}

void TestRegistry::readOnlyOpenNeverCreates()
{
    TRegistry registry;
    QVERIFY(!registry.OpenKeyReadOnly(brisko));
    QVERIFY(!registry.OpenKey(brisko, false));
    QVERIFY(!QFile::exists(m_file));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, registry.WriteInteger(QStringLiteral("x"), 1));
    QVERIFY(!QFile::exists(m_file));

    QVERIFY(registry.OpenKey(brisko, true));
    QCOMPARE(registry.CurrentPath(), brisko);
    QCOMPARE(readAll(m_file), QByteArray("Windows Registry Editor Version 5.00\n\n"
                                         "[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\n"));
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    QVERIFY(!registry.ValueExists(QStringLiteral("x")));
    // The proxy password lives here: only the user may read the file.
    QCOMPARE(QFile::permissions(m_file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

void TestRegistry::handWrittenLinesSurviveWrites_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray before = readAll(QStringLiteral(BRISKO_TEST_DATA "/fixtures/handwritten.reg"));
    const QByteArray after = readAll(QStringLiteral(BRISKO_TEST_DATA "/fixtures/handwritten-saved.reg"));
    QVERIFY(!before.isEmpty() && !after.isEmpty());
    QTest::newRow("unix lines") << before << after;
    QTest::newRow("windows lines") << QByteArray(before).replace("\n", "\r\n")
                                   << QByteArray(after).replace("\n", "\r\n");
    QTest::newRow("no final line break") << before.chopped(1) << after;
}

void TestRegistry::handWrittenLinesSurviveWrites()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    writeFile(m_file, before);

    TRegistry registry;
    QVERIFY(registry.OpenKey(QStringLiteral("Software\\Zentavo\\Brisko"), true));
    // Only the current user's key counts, not the same path under another root.
    QCOMPARE(registry.ReadInteger(QStringLiteral("updateDate")), 0xb000);
    QCOMPARE(registry.ReadString(QStringLiteral("Installer")), QStringLiteral("abc[x]"));
    QCOMPARE(registry.readString(QStringLiteral("Path")), std::nullopt);
    registry.WriteInteger(QStringLiteral("updateDate"), 0xb0a5);
    registry.WriteString(QStringLiteral("rootDir"), QStringLiteral("/opt/brisko/"));
    QVERIFY(registry.OpenKey(update, true));
    registry.WriteInteger(QStringLiteral("Width"), 640);

    QCOMPARE(readAll(m_file), after);

    QVERIFY(registry.OpenKeyReadOnly(QStringLiteral("Software\\Other Vendor\\Tool")));
    QCOMPARE(registry.ReadString(QStringLiteral("Colour")), QStringLiteral("blue"));
    QCOMPARE(registry.ReadString(QString()), QStringLiteral("default text"));
    QVERIFY(!registry.OpenKeyReadOnly(QStringLiteral("Software\\Gone")));
}

void TestRegistry::concurrentWritersKeepEachOthersValues()
{
    writeFile(m_file, "Windows Registry Editor Version 5.00\n\n; kept\n"
                      "[HKEY_CURRENT_USER\\Software\\Other]\n\"keep\"=\"me\"\n");
    const int count = 150;
    QProcess first, second;
    first.start(helper("registry_writer"), {brisko, QStringLiteral("first"), QString::number(count)});
    second.start(helper("registry_writer"),
                 {QStringLiteral("software\\zentavo\\brisko"), QStringLiteral("second"), QString::number(count)});
    QVERIFY(first.waitForFinished(60000));
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.readAllStandardOutput().trimmed(), QByteArray("ok"));
    QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("ok"));

    TRegistry registry;
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    QCOMPARE(registry.readInteger(QStringLiteral("first")), std::optional<qint32>(count));
    QCOMPARE(registry.readInteger(QStringLiteral("second")), std::optional<qint32>(count));
    QVERIFY(registry.OpenKeyReadOnly(QStringLiteral("Software\\Other")));
    QCOMPARE(registry.ReadString(QStringLiteral("keep")), QStringLiteral("me"));
    const QByteArray file = readAll(m_file);
    QVERIFY(file.startsWith("Windows Registry Editor Version 5.00\n\n; kept\n"));
    QCOMPARE(file.count("\"first\""), 1);
    QCOMPARE(file.count("\"second\""), 1);
}

void TestRegistry::killedWriterLeavesWholeFile()
{
    const QByteArray seed = "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\Software\\Other]\n\"keep\"=\"me\"\n";
    writeFile(m_file, seed);
    int last = 0;
    // Several kills at arbitrary moments of the write loop.
    for (int round = 0; round < 5; ++round) {
        QProcess writer;
        writer.start(helper("registry_writer"), {brisko, QStringLiteral("counter"), QStringLiteral("0")});
        QVERIFY(writer.waitForStarted());
        const int target = last + 10 + round * 7;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                TRegistry registry;
                return registry.OpenKeyReadOnly(brisko) &&
                       registry.readInteger(QStringLiteral("counter")).value_or(0) >= target;
            }(),
            30000);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());

        TRegistry registry;
        QVERIFY(registry.OpenKeyReadOnly(brisko));
        const auto counter = registry.readInteger(QStringLiteral("counter"));
        QVERIFY(counter.has_value());
        QVERIFY(*counter >= target);
        last = *counter;
        QVERIFY(registry.OpenKeyReadOnly(QStringLiteral("Software\\Other")));
        QCOMPARE(registry.ReadString(QStringLiteral("keep")), QStringLiteral("me"));
        QVERIFY(readAll(m_file).startsWith(seed));
    }
    // A temporary file a killed writer left behind is cleared by the next write.
    TRegistry registry;
    QVERIFY(registry.OpenKey(brisko, false));
    registry.WriteInteger(QStringLiteral("counter"), 1);
    QCOMPARE(QDir(QFileInfo(m_file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("registry.reg"), QStringLiteral("registry.reg.lock")}));
}

void TestRegistry::unparseableFileGivesNothingAndSurvives_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("no header") << QByteArray(
        "[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\n\"updateDate\"=dword:1\n");
    QTest::newRow("other text") << QByteArray("this is not a registry file\n");
    QByteArray utf16("\xff\xfe");
    for (const char c : QByteArray("Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\r\n\"updateDate\"=dword:1\r\n"))
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    QTest::newRow("regedit's own UTF-16 export") << utf16;
    QTest::newRow("binary") << QByteArray("\x7f"
                                          "ELF\x02\x01\x01\0\0\0",
                                          10);
}

void TestRegistry::unparseableFileGivesNothingAndSurvives()
{
    QFETCH(QByteArray, content);
    TRegistry writer;
    QVERIFY(writer.OpenKey(brisko, true));
    // The file turns bad while the key is open (another program, a disk fault, the user).
    writeFile(m_file, content);
    try {
        writer.WriteInteger(QStringLiteral("updateDate"), 5);
        QFAIL("the write replaced a file it could not read");
    } catch (const ERegistryException &error) {
        QCOMPARE(error.message(), QStringLiteral("Failed to set data for 'updateDate'"));
    }
    QCOMPARE(readAll(m_file), content);

    TRegistry registry;
    QVERIFY(!registry.OpenKeyReadOnly(brisko));
    QVERIFY(!registry.OpenKey(brisko, true));
    QVERIFY(!registry.OpenKey(QStringLiteral("Software\\New"), true));
    QVERIFY(!registry.ValueExists(QStringLiteral("updateDate")));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, registry.WriteString(QStringLiteral("rootDir"), QStringLiteral("/")));
    QCOMPARE(readAll(m_file), content);
}

void TestRegistry::lockHeldTooLongFailsTheWrite()
{
    TRegistry registry;
    QVERIFY(registry.OpenKey(brisko, true));
    registry.WriteInteger(QStringLiteral("updateDate"), 1);
    const QByteArray before = readAll(m_file);

    // Another copy of the program stopped while it held the lock.
    const int fd = ::open(QFile::encodeName(m_file + QStringLiteral(".lock")).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(flock(fd, LOCK_EX), 0);
    try {
        registry.WriteInteger(QStringLiteral("updateDate"), 2);
        ::close(fd);
        QFAIL("the write ignored the lock");
    } catch (const ERegistryException &error) {
        QCOMPARE(error.message(), QStringLiteral("Failed to set data for 'updateDate'"));
    }
    ::close(fd);
    QCOMPARE(readAll(m_file), before);

    registry.WriteInteger(QStringLiteral("updateDate"), 3);
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    QCOMPARE(registry.ReadInteger(QStringLiteral("updateDate")), 3);
}

void TestRegistry::linkedFileStaysLinked()
{
    const QString real = m_config->path() + QStringLiteral("/dotfiles/registry.reg");
    writeFile(real, "Windows Registry Editor Version 5.00\n");
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    QVERIFY(QFile::link(real, m_file));

    TRegistry registry;
    QVERIFY(registry.OpenKey(brisko, true));
    registry.WriteString(QStringLiteral("rootDir"), QStringLiteral("/opt/brisko/"));
    QVERIFY(QFileInfo(m_file).isSymLink());
    QVERIFY(readAll(real).contains("\"rootDir\"=\"/opt/brisko/\""));
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "test_registry.moc"
