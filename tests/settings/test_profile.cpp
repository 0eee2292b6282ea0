/*
 * Tests the product profile: what it reads from the registry file under a fresh XDG_CONFIG_HOME,
 * and what SaveSettings writes back, leaves alone or reports. init gives each test its own empty
 * configuration folder. writeRegistry seeds the file with text in the exported registry format,
 * and the checks then read the file again byte for byte. The update check depends on the command
 * line, so it runs in the separate profile_probe program. The global instance persists across
 * tests once productProfileBeforeCreated has set it.
 */
#include "FilePermissions.h"
#include "app/ProductProfile.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using platform::TRegistry;

namespace {

const QString brisko = QStringLiteral("SOFTWARE\\Zentavo\\Brisko");
const QByteArray header = "Windows Registry Editor Version 5.00\n\n";
const QByteArray briskoSection = "[HKEY_CURRENT_USER\\SOFTWARE\\Zentavo\\Brisko]\n";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value is cut to 32 bits and written as 8 hex digits, the form of a registry integer. For
// example, 45000 gives "dword:0000afc8".
QByteArray dword(qint64 value)
{
    return "dword:" + QByteArray::number(quint32(value), 16).rightJustified(8, '0');
}

TProductProfile *makeProfile()
{
    return new TProductProfile(QStringLiteral("Brisko"), QStringLiteral("brisko"), brisko, QStringLiteral("2.9"),
                               nullptr, QStringLiteral("http://www.brisko.example/brisko.html"),
                               QStringLiteral("http://www.brisko.example/"),
                               QStringLiteral("http://www.brisko.example/buy/brisko.html"));
}

} // namespace

// Each test slot runs between init and cleanup, so no test sees a registry file left by another.
class TestProfile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void productProfileBeforeCreated();
    void identity();
    void sourceTag_data();
    void sourceTag();
    void updateDateAndProxy_data();
    void updateDateAndProxy();
    void firstRun();
    void saveSettingsKeepsOtherValues();
    void saveSettingsFailureReachesCaller();
    void unparseableRegistryGivesDefaultsAndSurvives();
    void saveSettingsWithoutWriteAccessIsQuiet_data();
    void saveSettingsWithoutWriteAccessIsQuiet();
    void isUpdateCheckDue_data();
    void isUpdateCheckDue();
    void decorateLink_data();
    void decorateLink();
    void urlEncodeText_data();
    void urlEncodeText();
    void programFolder_data();
    void programFolder();

private:
    void writeRegistry(const QByteArray &content);

    std::unique_ptr<QTemporaryDir> m_config;
    QString m_file;
};

// XDG_CONFIG_HOME is changed before any profile or registry object is created, and m_file is the
// registry file those objects use inside the new folder.
void TestProfile::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_file = m_config->path() + QStringLiteral("/Zentavo/registry.reg");
}

// Deleting the temporary folder removes the registry file and its lock with it.
void TestProfile::cleanup()
{
    m_config.reset();
}

// Creates the registry file's folder if needed and replaces the file's whole contents. A short
// write fails the test.
void TestProfile::writeRegistry(const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Asking for the global profile before one is set must throw, not return null. After that, each
// SetAsGlobal replaces the global with the newer profile.
void TestProfile::productProfileBeforeCreated()
{
    try {
        ProductProfile();
        QFAIL("ProductProfile returned before one was created");
    } catch (const tk::Exception &error) {
        QCOMPARE(error.message(), QStringLiteral("TProductProfile used before created"));
    }
    auto *first = makeProfile();
    first->SetAsGlobal();
    QCOMPARE(ProductProfile(), first);
    auto *second = makeProfile();
    second->SetAsGlobal();
    QCOMPARE(ProductProfile(), second);
    // The first one was replaced, not freed: it is still usable.
    QCOMPARE(first->DisplayName, QStringLiteral("Brisko"));
    delete first;
}

void TestProfile::identity()
{
    int received = -1;
    QObject *sender = nullptr;
    TProductProfile profile(
        QStringLiteral("Brisko"), QStringLiteral("brisko"), brisko, QStringLiteral("2.9"),
        [&](QObject *s, int code) {
            sender = s;
            received = code;
        },
        QStringLiteral("http://h.example/brisko.html"), QStringLiteral("http://h.example/"),
        QStringLiteral("http://h.example/buy/brisko.html"));
    QCOMPARE(profile.DisplayName, QStringLiteral("Brisko"));
    QCOMPARE(profile.ShortId, QStringLiteral("brisko"));
    QCOMPARE(profile.RegistryKey, brisko);
    QCOMPARE(profile.Version, QStringLiteral("2.9"));
    QCOMPARE(profile.ProductPageUrl, QStringLiteral("http://h.example/brisko.html"));
    // The trailing slash of the home page is dropped, and the support page is built from that
    // address.
    QCOMPARE(profile.HomePageUrl, QStringLiteral("http://h.example"));
    QCOMPARE(profile.PurchasePageUrl, QStringLiteral("http://h.example/buy/brisko.html"));
    QVERIFY(profile.SupportPageUrl.endsWith(QStringLiteral("/support.html")));
    QVERIFY(profile.OnCommand);
    profile.OnCommand(this, 4);
    QCOMPARE(received, 4);
    QCOMPARE(sender, this);
    // Creation only reads.
    QVERIFY(!QFile::exists(m_file));
}

// Expected tags: no key gives an empty tag; a key without a usable Installer string gives "UN"; a
// value ending in a bracketed part keeps the part before it in upper case; a bare value is kept as
// is.
void TestProfile::sourceTag_data()
{
    QTest::addColumn<QByteArray>("registry");
    QTest::addColumn<QString>("tag");
    QTest::newRow("no key") << QByteArray() << QString();
    QTest::newRow("key, no Installer") << briskoSection << QStringLiteral("UN");
    QTest::newRow("empty") << briskoSection + "\"Installer\"=\"\"\n" << QStringLiteral("UN");
    QTest::newRow("abc[x]") << briskoSection + "\"Installer\"=\"abc[x]\"\n" << QStringLiteral("ABC");
    QTest::newRow("abc") << briskoSection + "\"Installer\"=\"abc\"\n" << QStringLiteral("abc");
    QTest::newRow("[x]") << briskoSection + "\"Installer\"=\"[x]\"\n" << QString();
    // The key spelled "Software" and present only as the parent of a subkey still counts as
    // present, so the tag is "UN", not empty.
    QTest::newRow("only a key below it") << QByteArray("[HKEY_CURRENT_USER\\Software\\Zentavo\\Brisko\\Update]\n")
                                         << QStringLiteral("UN");
    QTest::newRow("a number") << briskoSection + "\"Installer\"=dword:00000001\n" << QStringLiteral("UN");
}

void TestProfile::sourceTag()
{
    QFETCH(QByteArray, registry);
    QFETCH(QString, tag);
    writeRegistry(header + registry);
    std::unique_ptr<TProductProfile> profile(makeProfile());
    QCOMPARE(profile->SourceTag, tag);
}

void TestProfile::updateDateAndProxy_data()
{
    // A missing date, or one stored as a string, falls back to five days after today. A stored 0
    // is kept.
    const qint64 today = qint64(Date());
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<double>("next");
    QTest::addColumn<QString>("proxy");
    QTest::newRow("missing") << QByteArray() << double(today + 5) << QString();
    QTest::newRow("a string") << QByteArray("\"updateDate\"=\"45000\"\n") << double(today + 5) << QString();
    QTest::newRow("zero") << "\"updateDate\"=" + dword(0) + "\n" << 0.0 << QString();
    QTest::newRow("a day number") << "\"updateDate\"=" + dword(45000) + "\n\"proxy\"=\"cache.example:3128\"\n"
                                  << 45000.0 << QStringLiteral("cache.example:3128");
    QTest::newRow("proxy as a number") << QByteArray("\"proxy\"=dword:00000001\n") << double(today + 5) << QString();
}

void TestProfile::updateDateAndProxy()
{
    QFETCH(QByteArray, values);
    QFETCH(double, next);
    QFETCH(QString, proxy);
    // In the file the password is written with escaped quotes, and it must come back as p "w".
    writeRegistry(header + briskoSection + values + "\"proxyUser\"=\"jo\"\n\"proxyPassword\"=\"p \\\"w\\\"\"\n");
    std::unique_ptr<TProductProfile> profile(makeProfile());
    QCOMPARE(profile->NextUpdateCheck, next);
    QCOMPARE(profile->ProxyServer, proxy);
    QCOMPARE(profile->ProxyUser, QStringLiteral("jo"));
    QCOMPARE(profile->ProxyPassword, QStringLiteral("p \"w\""));
}

// With no registry file at all: empty tag, first check five days out, no proxy, and an empty src
// in links. Nothing is written until SaveSettings.
void TestProfile::firstRun()
{
    const double today = Date();
    std::unique_ptr<TProductProfile> profile(makeProfile());
    QCOMPARE(profile->SourceTag, QString());
    QCOMPARE(profile->NextUpdateCheck, today + 5);
    QVERIFY(profile->ProxyServer.isEmpty() && profile->ProxyUser.isEmpty() && profile->ProxyPassword.isEmpty());
    QVERIFY(profile->DecorateLink(QStringLiteral("http://h.example/v.txt"), QStringLiteral("updater"))
                .contains(QStringLiteral("?src=&application=Brisko")));
    QVERIFY(!profile->IsUpdateCheckDue());
    QVERIFY(!QFile::exists(m_file));

    profile->SaveSettings();
    TRegistry registry;
    QVERIFY(registry.OpenKeyReadOnly(QStringLiteral("Software\\Zentavo\\Brisko")));
    // The date is stored as an integer day number, and rootDir as the folder of the running
    // executable.
    QCOMPARE(registry.readInteger(QStringLiteral("updateDate")), std::optional<qint32>(qint32(today) + 5));
    QCOMPARE(registry.readString(QStringLiteral("rootDir")), std::optional<QString>(ProgramFolder()));
    QVERIFY(readAll(m_file).contains(briskoSection));
}

// The fractional 46000.75 is saved as 46000. Values and the comment line keep their order, and
// rootDir is inserted after the last value, before the comment.
void TestProfile::saveSettingsKeepsOtherValues()
{
    writeRegistry(header + briskoSection + "\"Installer\"=\"web[2]\"\n\"updateDate\"=" + dword(45000) +
                  "\n\"proxy\"=\"cache.example:3128\"\n; note\n");
    std::unique_ptr<TProductProfile> profile(makeProfile());
    profile->NextUpdateCheck = 46000.75; // the update window's chosen date, with a time of day
    profile->SaveSettings();
    QCOMPARE(readAll(m_file), header + briskoSection + "\"Installer\"=\"web[2]\"\n\"updateDate\"=" + dword(46000) +
                                  "\n\"proxy\"=\"cache.example:3128\"\n\"rootDir\"=\"" + ProgramFolder().toLocal8Bit() +
                                  "\"\n; note\n");
}

void TestProfile::saveSettingsFailureReachesCaller()
{
    writeRegistry(header + briskoSection);
    // The profile is created before the lock is taken, so only the save meets the held lock.
    std::unique_ptr<TProductProfile> profile(makeProfile());
    // Another copy of the program holds the file's lock and does not let go.
    const int fd =
        ::open(QFile::encodeName(m_file + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(flock(fd, LOCK_EX), 0);
    try {
        profile->SaveSettings();
        ::close(fd);
        // QFAIL returns from the function, so the descriptor is closed first; the catch path
        // closes it after the block.
        QFAIL("SaveSettings reported success without writing");
    } catch (const tk::Exception &error) {
        QCOMPARE(error.message(), QStringLiteral("Failed to set data for 'rootDir'"));
    }
    ::close(fd);
    // The failed save must leave the file exactly as it was.
    QCOMPARE(readAll(m_file), header + briskoSection);
}

// Text without the registry header cannot be parsed: the profile falls back to defaults, and a
// later save neither throws nor changes the file.
void TestProfile::unparseableRegistryGivesDefaultsAndSurvives()
{
    const QByteArray garbage = "\"updateDate\"=dword:00000000\n\"Installer\"=\"abc\"\nnot a registry file\n";
    writeRegistry(garbage);
    std::unique_ptr<TProductProfile> profile(makeProfile());
    QCOMPARE(profile->SourceTag, QString());
    QCOMPARE(profile->NextUpdateCheck, Date() + 5);
    profile->SaveSettings(); // cannot open or create the key: no write, no error
    QCOMPARE(readAll(m_file), garbage);
}

void TestProfile::saveSettingsWithoutWriteAccessIsQuiet_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    QTest::newRow("read-only file") << false;
    QTest::newRow("read-only folder") << true;
}

void TestProfile::saveSettingsWithoutWriteAccessIsQuiet()
{
    QFETCH(bool, folderReadOnly);
    const QByteArray content = header + briskoSection + "\"updateDate\"=" + dword(45000) + "\n";
    writeRegistry(content);
    const QString folder = QFileInfo(m_file).absolutePath();
    // While this object lives, a test run as root still sees the permission bits. It must outlive
    // SaveSettings and is destroyed when the function returns.
    PermissionsBind permissions;
    if (!permissions.binding())
        QSKIP("running as root without the right to drop its file capabilities");
    // The read-only folder keeps its execute bit so the file inside can still be read, both by the
    // profile and by the final comparison.
    QVERIFY(QFile::setPermissions(folderReadOnly ? folder : m_file,
                                  folderReadOnly ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner));

    std::unique_ptr<TProductProfile> profile(makeProfile());
    QCOMPARE(profile->NextUpdateCheck, 45000.0);
    profile->NextUpdateCheck = 46000;
    profile->SaveSettings(); // a key that cannot be opened with full access: no write, no error

    // Gives the folder its write permission back so that cleanup can remove it. In the read-only
    // file row, the file stays readable and deletable.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readAll(m_file), content);
}

// A stored 0 is never due. Any command-line argument suppresses the check. When a check is due,
// the next one moves to seven days after today.
void TestProfile::isUpdateCheckDue_data()
{
    const qint64 today = qint64(Date());
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("due");
    QTest::addColumn<qint64>("next");
    QTest::newRow("never") << qint64(0) << QStringList() << false << qint64(0);
    QTest::newRow("due, but an argument") << today - 3 << QStringList{QStringLiteral("/silent")} << false << today - 3;
    QTest::newRow("an argument with blanks") << today << QStringList{QStringLiteral("a b")} << false << today;
    QTest::newRow("not yet") << today + 1 << QStringList() << false << today + 1;
    QTest::newRow("due today") << today << QStringList() << true << today + 7;
    QTest::newRow("overdue") << today - 30 << QStringList() << true << today + 7;
}

// Runs in a program of its own, so that its command line is the one given here.
void TestProfile::isUpdateCheckDue()
{
    QFETCH(qint64, stored);
    QFETCH(QStringList, arguments);
    QFETCH(bool, due);
    QFETCH(qint64, next);
    const QByteArray before = header + briskoSection + "\"updateDate\"=" + dword(stored) + "\n";
    writeRegistry(before);

    QProcess probe;
    // profile_probe must sit in the test program's own folder; the row's arguments become its
    // command line.
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/profile_probe"), arguments);
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    const QList<QByteArray> lines = probe.readAllStandardOutput().split('\n');
    // The first line is "<due> <next>". The second is the probe's program folder, which equals
    // this test's folder with a trailing slash.
    QCOMPARE(lines.value(0), QByteArray::number(due ? 1 : 0) + ' ' + QByteArray::number(next));
    QCOMPARE(QString::fromLocal8Bit(lines.value(1)), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // The advanced date lives in memory only.
    QCOMPARE(readAll(m_file), before);
}

// Links get "?" or "&" depending on whether the address already has a query. The source tag is
// percent-encoded like UrlEncodeText does.
void TestProfile::decorateLink_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("link");
    QTest::newRow("no query") << QStringLiteral("http://h.example/versions.txt") << QStringLiteral("updater")
                              << QStringLiteral("http://h.example/versions.txt?src=UN&application=Brisko&ver=2.9&"
                                                "source=updater");
    QTest::newRow("a query") << QStringLiteral("http://h.example/dl.php?name=x") << QStringLiteral("updater")
                             << QStringLiteral("http://h.example/dl.php?name=x&src=UN&application=Brisko&ver=2.9&"
                                               "source=updater");
    QTest::newRow("a tag to encode") << QStringLiteral("http://h.example/") << QStringLiteral("about box/2")
                                     << QStringLiteral("http://h.example/?src=UN&application=Brisko&ver=2.9&"
                                                       "source=about%20box%2F2");
}

void TestProfile::decorateLink()
{
    QFETCH(QString, address);
    QFETCH(QString, tag);
    QFETCH(QString, link);
    writeRegistry(header + briskoSection);
    std::unique_ptr<TProductProfile> profile(makeProfile());
    QCOMPARE(profile->SourceTag, QStringLiteral("UN"));
    QCOMPARE(profile->DecorateLink(address, tag), link);
}

// Only letters, digits and "*-._" pass through unchanged. Every other byte, including "~" and "+",
// becomes "%" and two upper-case hex digits.
void TestProfile::urlEncodeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("kept as is") << QByteArray("AZaz09*-._") << QStringLiteral("AZaz09*-._");
    QTest::newRow("A-Z_0.9*") << QByteArray("A-Z_0.9*") << QStringLiteral("A-Z_0.9*");
    QTest::newRow("blank and slash") << QByteArray("a /b") << QStringLiteral("a%20%2Fb");
    QTest::newRow("byte 233") << QByteArray("\xe9") << QStringLiteral("%E9");
    QTest::newRow("tilde, plus, control, 255") << QByteArray("~+\x01\xff") << QStringLiteral("%7E%2B%01%FF");
}

void TestProfile::urlEncodeText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, encoded);
    QCOMPARE(UrlEncodeText(text), encoded);
}

// The folder keeps its trailing slash, so an executable in the root gives "/", and blanks in names
// are left as they are.
void TestProfile::programFolder_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("folder");
    QTest::newRow("in the root") << QStringLiteral("/brisko") << QStringLiteral("/");
    QTest::newRow("installed") << QStringLiteral("/opt/brisko/brisko") << QStringLiteral("/opt/brisko/");
    QTest::newRow("blanks") << QStringLiteral("/home/jo/My Apps/brisko") << QStringLiteral("/home/jo/My Apps/");
}

void TestProfile::programFolder()
{
    QFETCH(QString, executable);
    QFETCH(QString, folder);
    QCOMPARE(folderOf(executable), folder);
    // ProgramFolder is checked against the folder of the running test program.
    QCOMPARE(ProgramFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

QTEST_GUILESS_MAIN(TestProfile)
#include "test_profile.moc"
