/*
 * Exercises the file-backed TRegistry from outside, as a Qt test whose init points XDG_CONFIG_HOME
 * at a fresh temporary folder, so each test starts with no registry file at the path
 * registryFilePath reports. Tests either seed that file by hand with .reg text, or write through
 * one TRegistry and read back through a fresh one, then compare values and often the exact bytes
 * on disk. They cover typed round trips, case-insensitive key paths, preserved hand-written lines,
 * line ends and UTF-16, locking between processes started from a helper executable, killed
 * writers, symlinks, missing write access and files that are not regular. Failures show as false
 * from the Open calls, nullopt from the lower-case readers, or ERegistryException from the classic
 * accessors.
 */
#include "FilePermissions.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ERegistryException;
using platform::TRegistry;

namespace {

// The two key constants differ in the case of their first component, so tests that mix them prove
// matching ignores case; the spelling used when a section is first created is the one written to
// its header (see keyThatExistsOnlyAsParent and keyPathsIgnoreCase).
const QString brisko = QStringLiteral("SOFTWARE\\Zentavo\\Brisko");
const QString update = QStringLiteral("Software\\Zentavo\\Brisko\\Update");

// Returns an empty array when the file cannot be opened, so a check against an absent file sees
// empty content rather than failing here.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, because the registry's own folder does not exist until
// something writes into the fresh temporary directory.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Encodes as UTF-16 little-endian with a leading FF FE byte-order mark: each QChar gives its low
// byte, then its high byte, so 'A' (0x0041) becomes 41 00 and U+20AC becomes AC 20. Characters
// outside the BMP are already two QChar units and are written as two pairs.
QByteArray utf16(const QString &text)
{
    QByteArray out("\xff\xfe");
    for (const QChar ch : text)
        out += QByteArray(1, char(ch.unicode() & 0xff)) + QByteArray(1, char(ch.unicode() >> 8));
    return out;
}

// Path of a helper executable that sits beside the test binary; QCoreApplication must exist, which
// the GUI-less test main provides.
QString helper(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

// Each slot runs between init and cleanup, so tests share nothing but these two fields, both reset
// per test.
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
    void linkChainFollowedToItsEnd();
    void linkLoopRefused();
    void withoutWriteAccessKeyOpensOnlyForReading_data();
    void withoutWriteAccessKeyOpensOnlyForReading();
    void danglingContinuationNeverSwallowsAWrite_data();
    void danglingContinuationNeverSwallowsAWrite();
    void nonRegularFileRefusedWithoutBlocking_data();
    void nonRegularFileRefusedWithoutBlocking();
    void utf16FileKeepsItsEncoding();

private:
    // Owns the temporary config folder; destroying it in cleanup removes the registry file, its
    // lock file and any links a test created.
    std::unique_ptr<QTemporaryDir> m_config;
    // Expected registry file path under the temporary folder, used to seed and inspect the file
    // directly.
    QString m_file;
};

void TestRegistry::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    // Must be set before registryFilePath is asked, since the checks that follow rely on the path
    // being derived from this variable.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_file = m_config->path() + QStringLiteral("/Zentavo/registry.reg");
    // Guards every later test: if the path ignored XDG_CONFIG_HOME, the tests would read and write
    // the real user's registry.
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
    // Quotes, backslashes and a trailing backslash exercise escaping; a trailing backslash left
    // unescaped would look like a line continuation.
    QTest::newRow("quotes and backslashes") << QVariant(QStringLiteral("C:\\a \"b\"\\"));
    QTest::newRow("line breaks") << QVariant(QStringLiteral("one\ntwo\r\nthree"));
    QTest::newRow("accented") << QVariant(QStringLiteral("caf\u00e9 ]["));
    QTest::newRow("zero") << QVariant(qint32(0));
    QTest::newRow("day number") << QVariant(qint32(45647));
    QTest::newRow("minus one") << QVariant(qint32(-1));
    // The extremes check that dwords keep their sign: INT_MIN and -1 must come back as the same
    // negative qint32 after being stored as eight hex digits.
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
        // Written after the value under test, so a value that broke the file's quoting or line
        // structure would corrupt or hide this entry.
        registry.WriteString(QStringLiteral("after"), QStringLiteral("still here"));
    }
    // A fresh object reads the file anew.
    TRegistry registry;
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    if (isText) {
        // Both accessor families are checked: the optional one and the classic one must agree on a
        // value that exists with the right type.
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
    // Seeds one value of each kind the readers must handle: a text, a dword, two hex forms, a
    // dword with non-hex digits, one with nine digits, and a text whose closing quote is escaped
    // so the line ends inside the string.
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
    // "next" still reads as 5, so the unterminated "odd" line never joins the line after it.
    QCOMPARE(registry.readInteger(QStringLiteral("next")), std::optional<qint32>(5));
    for (const char *name : {"expand", "binary", "bad dword", "long dword", "odd", "missing"}) {
        QCOMPARE(registry.readString(QLatin1String(name)), std::nullopt);
        QCOMPARE(registry.readInteger(QLatin1String(name)), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(ERegistryException, registry.ReadInteger(QLatin1String(name)));
    }
    // ValueExists reports a value of any type, even one neither typed reader returns.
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
    // The reader reopens the key before reading, and then sees the writer's change: the text "12"
    // is gone and the integer 7 replaces it under the same name.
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
    // A third spelling of the same key, with a different-case name below, must update the existing
    // entry rather than add a section.
    QVERIFY(registry.OpenKey(QStringLiteral("software\\ZENTAVO\\brisko"), true));
    registry.WriteInteger(QStringLiteral("UPDATEDATE"), 45001);

    // One tree: the value was replaced, not added under a second spelling of the key or name.
    const QByteArray file = readAll(m_file);
    // Two sections only: the parent key and Update; the third OpenKey reused the first section.
    QCOMPARE(file.count("[HKEY_CURRENT_USER"), 2);
    QCOMPARE(file.toLower().count("\"updatedate\""), 1);
    // The header keeps the spelling from the call that created it, here the mixed-case update
    // constant.
    QVERIFY(file.contains("[HKEY_CURRENT_USER\\Software\\Zentavo\\Brisko\\Update]"));

    TRegistry reader;
    // Leading and trailing backslashes are ignored when a path is matched.
    QVERIFY(reader.OpenKeyReadOnly(QStringLiteral("\\Software\\Zentavo\\Brisko\\")));
    QCOMPARE(reader.ReadInteger(QStringLiteral("updateDate")), 45001);
    QVERIFY(reader.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\ZENTAVO\\BRISKO\\UPDATE")));
    QCOMPARE(reader.ReadBool(QStringLiteral("windowstate")), true);
    // A key exists when a key below it does.
    QVERIFY(reader.KeyExists(QStringLiteral("software\\zentavo")));
    // Matching is per path component, so "Brisk" is not a key even though it prefixes "Brisko".
    QVERIFY(!reader.KeyExists(QStringLiteral("Software\\Zentavo\\Brisk")));
}

void TestRegistry::keyThatExistsOnlyAsParent()
{
    // Only a subkey section exists; its parent has no section of its own.
    const QByteArray before = "Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Zentavo\\Brisko\\Update]\n\"Width\"=dword:00000280\n";
    writeFile(m_file, before);
    TRegistry registry;
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    // "Width" belongs to the subkey, so it is not visible from the parent.
    QVERIFY(!registry.ValueExists(QStringLiteral("Width")));
    QVERIFY(registry.OpenKey(brisko, true));
    // Opening with create on a key that exists only as a parent writes nothing; a section appears
    // only with the first value.
    QCOMPARE(readAll(m_file), before); // it exists already: nothing to create
    registry.WriteString(QStringLiteral("rootDir"), QStringLiteral("/opt/brisko/"));
    // The new section is appended after a blank line, its header spelled like the brisko constant
    // used in OpenKey.
    QCOMPARE(readAll(m_file),
             before + "\n[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\n\"rootDir\"=\"/opt/brisko/\"\n");
    QVERIFY(registry.OpenKeyReadOnly(update));
    // dword 0x00000280 is 640, read through a lower-case name.
    QCOMPARE(registry.ReadInteger(QStringLiteral("width")), 640);
}

void TestRegistry::readOnlyOpenNeverCreates()
{
    TRegistry registry;
    // With no file, neither read-only nor non-creating opens succeed, and neither creates the
    // file.
    QVERIFY(!registry.OpenKeyReadOnly(brisko));
    QVERIFY(!registry.OpenKey(brisko, false));
    QVERIFY(!QFile::exists(m_file));
    // With no key open, a write throws and still leaves no file behind.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, registry.WriteInteger(QStringLiteral("x"), 1));
    QVERIFY(!QFile::exists(m_file));

    QVERIFY(registry.OpenKey(brisko, true));
    QCOMPARE(registry.CurrentPath(), brisko);
    // Creating a key writes the version header, a blank line and the empty section header
    // immediately.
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
    // BRISKO_TEST_DATA is a build-time macro naming the folder that holds the fixture files.
    const QByteArray before = readAll(QStringLiteral(BRISKO_TEST_DATA "/fixtures/handwritten.reg"));
    const QByteArray after = readAll(QStringLiteral(BRISKO_TEST_DATA "/fixtures/handwritten-saved.reg"));
    QVERIFY(!before.isEmpty() && !after.isEmpty());
    QTest::newRow("unix lines") << before << after;
    // The expected output follows the input's line ends, so a CRLF file stays CRLF after writes.
    QTest::newRow("windows lines") << QByteArray(before).replace("\n", "\r\n")
                                   << QByteArray(after).replace("\n", "\r\n");
    // Without a final line break the result must equal the Unix case, so the writer supplies the
    // missing break before appending.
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

    // The whole file is compared byte for byte, so every hand-written line outside the touched
    // values must be reproduced exactly.
    QCOMPARE(readAll(m_file), after);

    QVERIFY(registry.OpenKeyReadOnly(QStringLiteral("Software\\Other Vendor\\Tool")));
    QCOMPARE(registry.ReadString(QStringLiteral("Colour")), QStringLiteral("blue"));
    // An empty value name selects the entry the fixture holds as "default text" for this key.
    QCOMPARE(registry.ReadString(QString()), QStringLiteral("default text"));
    QVERIFY(!registry.OpenKeyReadOnly(QStringLiteral("Software\\Gone")));
}

void TestRegistry::concurrentWritersKeepEachOthersValues()
{
    writeFile(m_file, "Windows Registry Editor Version 5.00\n\n; kept\n"
                      "[HKEY_CURRENT_USER\\Software\\Other]\n\"keep\"=\"me\"\n");
    const int count = 150;
    QProcess first, second;
    // Two helper processes write the same key concurrently, each under its own value name; the
    // second uses a lower-case key spelling to check they still meet in one section.
    first.start(helper("registry_writer"), {brisko, QStringLiteral("first"), QString::number(count)});
    second.start(helper("registry_writer"),
                 {QStringLiteral("software\\zentavo\\brisko"), QStringLiteral("second"), QString::number(count)});
    QVERIFY(first.waitForFinished(60000));
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    // The helper prints "ok" on success; exit code and output are both checked so a helper that
    // stopped early is caught.
    QCOMPARE(first.readAllStandardOutput().trimmed(), QByteArray("ok"));
    QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("ok"));

    TRegistry registry;
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    // Both values reach count, so neither process overwrote the file with a copy that lacked the
    // other's latest value.
    QCOMPARE(registry.readInteger(QStringLiteral("first")), std::optional<qint32>(count));
    QCOMPARE(registry.readInteger(QStringLiteral("second")), std::optional<qint32>(count));
    QVERIFY(registry.OpenKeyReadOnly(QStringLiteral("Software\\Other")));
    QCOMPARE(registry.ReadString(QStringLiteral("keep")), QStringLiteral("me"));
    const QByteArray file = readAll(m_file);
    // The hand-written comment line ahead of the first section survives all the rewrites.
    QVERIFY(file.startsWith("Windows Registry Editor Version 5.00\n\n; kept\n"));
    // Each name appears once, despite the two key spellings.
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
        // Polls with a fresh TRegistry each time, since a reader must reread the file to see the
        // helper's progress.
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
        // The counter is never below the target already seen, so a killed write never rolled the
        // file back to an older state.
        QVERIFY(*counter >= target);
        last = *counter;
        QVERIFY(registry.OpenKeyReadOnly(QStringLiteral("Software\\Other")));
        QCOMPARE(registry.ReadString(QStringLiteral("keep")), QStringLiteral("me"));
        // The file is still whole after the kill: it parses, and the seeded lines come first.
        QVERIFY(readAll(m_file).startsWith(seed));
    }
    // A temporary file a killed writer left behind is cleared by the next write.
    TRegistry registry;
    QVERIFY(registry.OpenKey(brisko, false));
    registry.WriteInteger(QStringLiteral("counter"), 1);
    // Only the registry file and its lock file remain; the lock file persists between writes and
    // is relied on by lockHeldTooLongFailsTheWrite.
    QCOMPARE(QDir(QFileInfo(m_file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("registry.reg"), QStringLiteral("registry.reg.lock")}));
}

void TestRegistry::unparseableFileGivesNothingAndSurvives_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("no header") << QByteArray(
        "[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\n\"updateDate\"=dword:1\n");
    QTest::newRow("other text") << QByteArray("this is not a registry file\n");
    // A valid file's text, encoded as UTF-16 with a byte-order mark, from which two broken
    // variants are cut.
    const QByteArray wide = utf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                                 "[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\r\n"
                                                 "\"updateDate\"=dword:1\r\n"));
    // Dropping the first two bytes removes the byte-order mark.
    QTest::newRow("UTF-16 without byte-order mark") << wide.mid(2);
    // Dropping one byte leaves an odd byte count, so the last character is incomplete.
    QTest::newRow("UTF-16 cut in a character") << wide.chopped(1);
    // The explicit length of 10 keeps the embedded NUL bytes, which the char-pointer constructor
    // would stop at.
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
        // QFAIL returns from the test, so reaching it means the write did not throw.
        QFAIL("the write replaced a file it could not read");
    } catch (const ERegistryException &error) {
        QCOMPARE(error.message(), QStringLiteral("Failed to set data for 'updateDate'"));
    }
    // The unreadable content stays untouched; the writer never replaces a file it cannot parse.
    QCOMPARE(readAll(m_file), content);

    TRegistry registry;
    QVERIFY(!registry.OpenKeyReadOnly(brisko));
    // Even creating opens fail on an unparseable file, for the same key and for a new one.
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
        // The write gives up with this message instead of waiting indefinitely for the lock.
        QCOMPARE(error.message(), QStringLiteral("Failed to set data for 'updateDate'"));
    }
    ::close(fd);
    // The failed write changed nothing on disk.
    QCOMPARE(readAll(m_file), before);

    // Once the descriptor is closed the lock is released and a write succeeds again.
    registry.WriteInteger(QStringLiteral("updateDate"), 3);
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    QCOMPARE(registry.ReadInteger(QStringLiteral("updateDate")), 3);
}

void TestRegistry::linkedFileStaysLinked()
{
    const QString real = m_config->path() + QStringLiteral("/dotfiles/registry.reg");
    writeFile(real, "Windows Registry Editor Version 5.00\n");
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    // The registry path becomes a symlink to a file in another folder.
    QVERIFY(QFile::link(real, m_file));

    TRegistry registry;
    QVERIFY(registry.OpenKey(brisko, true));
    registry.WriteString(QStringLiteral("rootDir"), QStringLiteral("/opt/brisko/"));
    // The write went through the link into the target; the link was not replaced by a regular
    // file.
    QVERIFY(QFileInfo(m_file).isSymLink());
    QVERIFY(readAll(real).contains("\"rootDir\"=\"/opt/brisko/\""));
}

void TestRegistry::linkChainFollowedToItsEnd()
{
    // registry.reg -> middle.reg -> dotfiles/real.reg, the middle link relative.
    const QString real = m_config->path() + QStringLiteral("/dotfiles/real.reg");
    const QString middle = m_config->path() + QStringLiteral("/Zentavo/middle.reg");
    writeFile(real, "Windows Registry Editor Version 5.00\n");
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    // Relative targets are resolved against the folder of the link that holds them, so
    // "../dotfiles" starts from the Zentavo folder.
    QVERIFY(QFile::link(QStringLiteral("../dotfiles/real.reg"), middle));
    QVERIFY(QFile::link(QStringLiteral("middle.reg"), m_file));

    TRegistry registry;
    QVERIFY(registry.OpenKey(brisko, true));
    registry.WriteString(QStringLiteral("rootDir"), QStringLiteral("/opt/brisko/"));
    registry.WriteInteger(QStringLiteral("updateDate"), 7);
    QVERIFY(QFileInfo(m_file).isSymLink());
    QVERIFY(QFileInfo(middle).isSymLink());
    const QByteArray content = readAll(real);
    QVERIFY(content.contains("\"rootDir\"=\"/opt/brisko/\""));
    QVERIFY(content.contains("\"updateDate\"=dword:00000007"));
    // No temporary file is left beside the real file after two writes.
    QCOMPARE(QDir(QFileInfo(real).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("real.reg")});
}

void TestRegistry::linkLoopRefused()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    // Two links point at each other, so resolving either never reaches a file.
    QVERIFY(QFile::link(QStringLiteral("other.reg"), m_file));
    QVERIFY(
        QFile::link(QStringLiteral("registry.reg"), QFileInfo(m_file).absolutePath() + QStringLiteral("/other.reg")));
    TRegistry registry;
    QVERIFY(!registry.OpenKeyReadOnly(brisko));
    QVERIFY(!registry.OpenKey(brisko, true));
    // The refused open leaves the links in place.
    QVERIFY(QFileInfo(m_file).isSymLink());
}

void TestRegistry::withoutWriteAccessKeyOpensOnlyForReading_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    QTest::addColumn<bool>("fileReadOnly");
    QTest::newRow("read-only file") << false << true;
    QTest::newRow("read-only folder") << true << false;
    QTest::newRow("both") << true << true;
}

void TestRegistry::withoutWriteAccessKeyOpensOnlyForReading()
{
    QFETCH(bool, folderReadOnly);
    QFETCH(bool, fileReadOnly);
    const QByteArray content = "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\n\"updateDate\"=dword:0000b000\n";
    writeFile(m_file, content);
    const QString folder = QFileInfo(m_file).absolutePath();
    // PermissionsBind is declared in FilePermissions.h; when binding() is false the permission
    // checks below would not hold for this process, so the test is skipped.
    PermissionsBind permissions;
    if (!permissions.binding())
        QSKIP("running as root without the right to drop its file capabilities");
    if (fileReadOnly)
        QVERIFY(QFile::setPermissions(m_file, QFile::ReadOwner));
    if (folderReadOnly)
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    TRegistry registry;
    // Every opening that would allow writing fails, with or without create, for an existing key
    // and a new one.
    QVERIFY(!registry.OpenKey(brisko, false));
    QVERIFY(!registry.OpenKey(brisko, true));
    QVERIFY(!registry.OpenKey(QStringLiteral("Software\\New"), true));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, registry.WriteInteger(QStringLiteral("updateDate"), 1));
    // Reading still works in each case.
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    QCOMPARE(registry.ReadInteger(QStringLiteral("updateDate")), 0xb000);
    // A read-only open does not permit a later write either.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, registry.WriteInteger(QStringLiteral("updateDate"), 1));

    // Restores write access to the folder so the temporary directory can be removed in cleanup;
    // the file keeps its owner read bit, so readAll still works.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readAll(m_file), content);
}

void TestRegistry::danglingContinuationNeverSwallowsAWrite_data()
{
    QTest::addColumn<QByteArray>("blob");
    // Each blob ends in a backslash continuation with no continuing line after it: end of file, a
    // blank line or a comment.
    QTest::newRow("one line") << QByteArray("\"Blob\"=hex:01,02,\\\n");
    QTest::newRow("last of several lines") << QByteArray("\"Blob\"=hex:01,02,\\\n  03,04,\\\n");
    QTest::newRow("windows line ends") << QByteArray("\"Blob\"=hex:01,02,\\\r\n  03,04,\\\r\n");
    QTest::newRow("blank after") << QByteArray("\"Blob\"=hex:01,\\\n\n");
    QTest::newRow("comment after") << QByteArray("\"Blob\"=hex(1):41,00,\\\n; mine\n");
}

void TestRegistry::danglingContinuationNeverSwallowsAWrite()
{
    QFETCH(QByteArray, blob);
    const QByteArray before = "Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\n\"rootDir\"=\"/opt/\"\n" +
                              blob;
    writeFile(m_file, before);
    // Each write is read back by a fresh object, as the next start of the program would.
    const QList<std::pair<QString, QString>> writes = {{QStringLiteral("proxy"), QStringLiteral("cache.example:3128")},
                                                       {QStringLiteral("proxyUser"), QStringLiteral("ann")}};
    for (const auto &[name, value] : writes) {
        {
            TRegistry registry;
            QVERIFY(registry.OpenKey(brisko, false));
            registry.WriteString(name, value);
        }
        TRegistry registry;
        QVERIFY(registry.OpenKeyReadOnly(brisko));
        // If the appended line had been read as the blob's continuation, this value would be
        // missing.
        QCOMPARE(registry.readString(name), std::optional<QString>(value));
    }
    TRegistry registry;
    QVERIFY(registry.OpenKeyReadOnly(brisko));
    QCOMPARE(registry.readString(QStringLiteral("proxy")),
             std::optional<QString>(QStringLiteral("cache.example:3128")));
    QCOMPARE(registry.readString(QStringLiteral("rootDir")), std::optional<QString>(QStringLiteral("/opt/")));
    // The blob itself stays as a value of the key.
    QVERIFY(registry.ValueExists(QStringLiteral("Blob")));
    const QByteArray after = readAll(m_file);
    // Everything before the blob is kept byte for byte, and the blob's first line survives.
    QVERIFY(after.startsWith(before.left(before.indexOf("\"Blob\""))));
    QVERIFY(after.contains(blob.left(blob.indexOf('\n'))));
}

void TestRegistry::nonRegularFileRefusedWithoutBlocking_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
    // A symlink to a fifo must be refused just like the fifo itself.
    QTest::newRow("link to a fifo") << QStringLiteral("linked fifo");
}

void TestRegistry::nonRegularFileRefusedWithoutBlocking()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    QString fifo = m_file;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(m_file));
        // An empty fifo path marks the folder case, where no pipe is made.
        fifo.clear();
    } else if (kind == QLatin1String("linked fifo")) {
        fifo = m_config->path() + QStringLiteral("/pipe");
        QVERIFY(QFile::link(fifo, m_file));
    }
    if (!fifo.isEmpty())
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Opening a fifo for reading blocks until a writer appears, so the attempt runs on another
    // thread with a timeout. The lambda returns true only if all four calls fail; || stops at the
    // first one that succeeds.
    auto attempt = std::async(std::launch::async, [] {
        TRegistry registry;
        bool opened = registry.OpenKeyReadOnly(brisko) || registry.OpenKey(brisko, true) ||
                      registry.OpenKey(QStringLiteral("Software\\New"), true) || registry.KeyExists(brisko);
        return !opened;
    });
    // A future from std::async blocks in its destructor until the task ends, so a hung reader must
    // be released before the test can fail instead of hang.
    if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release every reader that hangs on the pipe, then fail.
        do {
            // Opening the fifo for writing without blocking succeeds only while a reader is
            // waiting, and lets that reader return.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        } while (attempt.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
        QFAIL("opening the settings blocked on a file that is not a regular one");
    }
    QVERIFY(attempt.get());
    QFileInfo info(fifo.isEmpty() ? m_file : fifo);
    // The path is still not a regular file, so the refusal did not replace it.
    QVERIFY(!info.isFile());
}

void TestRegistry::utf16FileKeepsItsEncoding()
{
    // A CRLF file with non-ASCII text in both sections, written to disk as UTF-16 little-endian
    // with a byte-order mark.
    const QString original = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                            "[HKEY_CURRENT_USER\\Software\\Zentavo\\Brisko]\r\n"
                                            "\"updateDate\"=dword:0000b000\r\n"
                                            "\"Installer\"=\"caf\u00e9 \u20ac\"\r\n\r\n"
                                            "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"Name\"=\"\u00c5sa\"\r\n");
    writeFile(m_file, utf16(original));
    {
        TRegistry registry;
        QVERIFY(registry.OpenKey(brisko, true));
        QCOMPARE(registry.ReadInteger(QStringLiteral("updateDate")), 0xb000);
        QCOMPARE(registry.ReadString(QStringLiteral("Installer")), QStringLiteral("caf\u00e9 \u20ac"));
        registry.WriteInteger(QStringLiteral("updateDate"), 0xb0a5);
        registry.WriteString(QStringLiteral("rootDir"), QStringLiteral("/opt/br\u00efsko/"));
    }
    QString expected = original;
    // The changed dword keeps its place in the line.
    expected.replace(QStringLiteral("dword:0000b000"), QStringLiteral("dword:0000b0a5"));
    // The new value is appended right after the section's last value, ahead of the blank line,
    // with a CRLF line end.
    expected.replace(QStringLiteral("\u20ac\"\r\n"),
                     QStringLiteral("\u20ac\"\r\n\"rootDir\"=\"/opt/br\u00efsko/\"\r\n"));
    // The whole file is compared after re-encoding, so the byte-order mark, UTF-16 and CRLF line
    // ends must all be kept.
    QCOMPARE(readAll(m_file), utf16(expected));

    TRegistry registry;
    QVERIFY(registry.OpenKeyReadOnly(QStringLiteral("Software\\Other")));
    QCOMPARE(registry.ReadString(QStringLiteral("Name")), QStringLiteral("\u00c5sa"));
}

// Creates a QCoreApplication without a GUI, which applicationDirPath in the helper lookup needs.
QTEST_GUILESS_MAIN(TestRegistry)
#include "test_registry.moc"
