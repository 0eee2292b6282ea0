/*
 * Tests the shell-opening helpers against a recording opener placed first on PATH: an outcome of
 * 32 or less is a failure, which throws and copies the command to the clipboard, and a success
 * leaves the clipboard alone. Each test starts with the clipboard set to "before", with a fresh
 * record file path, and with no opener delay. The opener writes its arguments to the file named by
 * XDG_OPEN_RECORD, and recorded() parses that file. cleanup restores PATH, which noOpener empties
 * of any opener.
 */
#include "app/ShellExc.h"
#include "platform/Shell.h"
#include "toolkit/Exception.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

const QString failure = QStringLiteral("Shell command failed. It has been copied to the clipboard.\r\n");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so a missing pid file makes the pid 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qintptr shellOpen(const QByteArray &target)
{
    // Empty parameters and directory, so the target is the only thing handed over.
    return platform::ShellExecute(nullptr, nullptr, target.constData(), "", "", platform::SW_SHOW);
}

bool anyWindowShown()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](QWidget *w) { return w->isVisible(); });
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shellResultAbove32Succeeds_data();
    void shellResultAbove32Succeeds();
    void shellRunMissingPath();
    void openDocumentMissingPathShowsNothing();
    void openerGetsTargetAsOneArgument_data();
    void openerGetsTargetAsOneArgument();
    void openerIsNotWaitedFor();
    void noOpener();

private:
    // The arguments the recording opener received, once it has run.
    QList<QByteArray> recorded();

    // PATH as it was before any test, restored after each one.
    QByteArray m_path;
    QTemporaryDir m_work;
    QString m_record;
};

void TestShell::initTestCase()
{
    QVERIFY(m_work.isValid());
    m_path = qgetenv("PATH");
}

void TestShell::init()
{
    qputenv("PATH", BRISKO_TEST_DATA "/fake-bin:" + m_path);
    // One record file per data row, with blanks replaced, so rows of a data-driven test do not
    // read each other's output.
    m_record = m_work.filePath(
        QStringLiteral("record-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    // Removing the file makes recorded() wait for this run's output rather than an earlier one.
    QFile::remove(m_record);
    qputenv("XDG_OPEN_RECORD", QFile::encodeName(m_record));
    qunsetenv("XDG_OPEN_SLEEP");
    // A known clipboard text shows whether a failure copied the command.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
}

void TestShell::cleanup()
{
    qputenv("PATH", m_path);
}

QList<QByteArray> TestShell::recorded()
{
    // Waits up to 10 s, because the opener may run after the call has returned.
    if (!QTest::qWaitFor([this] { return QFile::exists(m_record); }, 10000))
        return {};
    QByteArray content = readAll(m_record);
    const qsizetype newline = content.indexOf('\n');
    const int count = content.left(newline).toInt();
    // Content is a count line, then each argument ending in a NUL: "2\na\0b\0" gives count 2 and
    // "a\0b\0".
    content = content.mid(newline + 1);
    // Dropping the last NUL keeps split from adding an empty trailing argument: "a\0b" splits to
    // [a, b].
    content.chop(1);
    QList<QByteArray> arguments = content.split('\0');
    if (arguments.size() != count)
        return {QByteArray("<count mismatch>")};
    return arguments;
}

void TestShell::shellResultAbove32Succeeds_data()
{
    QTest::addColumn<qintptr>("result");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0") << qintptr(0) << false;
    QTest::newRow("file not found") << qintptr(platform::ERROR_FILE_NOT_FOUND) << false;
    // The boundary: 32 is still a failure and 33 is the first success.
    QTest::newRow("32") << qintptr(32) << false;
    QTest::newRow("33") << qintptr(33) << true;
    QTest::newRow("42") << qintptr(42) << true;
    QTest::newRow("negative") << qintptr(-1) << false;
}

void TestShell::shellResultAbove32Succeeds()
{
    QFETCH(qintptr, result);
    QFETCH(bool, accepted);
    const QString command = QStringLiteral("http://www.brisko.example/download.html?src=UN");
    if (accepted) {
        QVERIFY(::shellRunOutcome(command, result));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    } else {
        QVERIFY_THROWS_EXCEPTION(tk::Exception, ::shellRunOutcome(command, result));
        QCOMPARE(QGuiApplication::clipboard()->text(), command);
    }
}

void TestShell::shellRunMissingPath()
{
    // The folder does not exist, so the call must fail before any opener runs.
    const QString path = m_work.filePath(QStringLiteral("no such folder/Read Me.txt"));
    try {
        ShellRun(path);
        QFAIL("ShellRun accepted a missing file");
    } catch (const tk::Exception &error) {
        // The message is the fixed failure text followed by the path.
        QCOMPARE(error.message(), failure + path);
    }
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasText());
    QCOMPARE(data->text(), path);
    QCOMPARE(QGuiApplication::clipboard()->text(), path);
    // No record file means the opener was never started.
    QVERIFY(!QFile::exists(m_record));
}

void TestShell::openDocumentMissingPathShowsNothing()
{
    OpenDocument(m_work.filePath(QStringLiteral("missing.txt")));
    OpenDocument(QString());
    // Gives any dialog the time to appear before the check.
    QTest::qWait(200);
    QVERIFY(!anyWindowShown());
    QVERIFY(!QFile::exists(m_record));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void TestShell::openerGetsTargetAsOneArgument_data()
{
    QVERIFY(QDir().mkpath(m_work.filePath(QStringLiteral("My Documents"))));
    const QString document = m_work.filePath(QStringLiteral("My Documents/Read Me.txt"));
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("received");
    QTest::newRow("a path with blanks") << QFile::encodeName(document) << QFile::encodeName(document);
    QTest::newRow("an address") << QByteArray("http://www.brisko.example/buy?a=1&b=$HOME;x") // never a shell
                                << QByteArray("http://www.brisko.example/buy?a=1&b=$HOME;x");
    QTest::newRow("an address with a blank")
        << QByteArray("http://www.brisko.example/a b") << QByteArray("http://www.brisko.example/a b");
    // Expected as an absolute path, because the relative one resolves against the work folder set
    // below.
    QTest::newRow("a relative path") << QByteArray("My Documents/Read Me.txt") << QFile::encodeName(document);
    // Blanks are percent-encoded in the address, and the opener receives the decoded local path.
    QTest::newRow("a file address") << "file://" + QFile::encodeName(document).replace(" ", "%20")
                                    << QFile::encodeName(document);
}

void TestShell::openerGetsTargetAsOneArgument()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, received);
    const QString current = QDir::currentPath();
    QDir::setCurrent(m_work.path());
    const qintptr result = shellOpen(target);
    // Restored before any check, since a failing QVERIFY returns early and would leave the working
    // folder changed.
    QDir::setCurrent(current);
    QVERIFY2(result > 32, QByteArray::number(result));
    QCOMPARE(recorded(), QList<QByteArray>{received});

    // OpenDocument and ShellRun hand over the same.
    QFile::remove(m_record);
    // Relative rows are skipped here because the working folder is no longer the work folder.
    if (!target.startsWith("My ")) {
        QVERIFY(ShellRun(QString::fromLocal8Bit(target)));
        QCOMPARE(recorded(), QList<QByteArray>{received});
        QFile::remove(m_record);
        OpenDocument(QString::fromLocal8Bit(target));
        QCOMPARE(recorded(), QList<QByteArray>{received});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }
}

void TestShell::openerIsNotWaitedFor()
{
    // An opener that takes its time, as a browser starting up does.
    qputenv("XDG_OPEN_SLEEP", "60");
    QVERIFY(shellOpen("http://www.brisko.example/") > 32);
    QCOMPARE(recorded(), QList<QByteArray>{"http://www.brisko.example/"});
    // The opener writes its process id beside the record file.
    const pid_t opener = readAll(m_record + QStringLiteral(".pid")).trimmed().toInt();
    QVERIFY(opener > 0);
    // Still running after the call returned; end it here.
    QCOMPARE(::kill(opener, 0), 0);
    // Ends the sleeping opener so it does not outlive the test.
    QCOMPARE(::kill(opener, SIGTERM), 0);
}

void TestShell::noOpener()
{
    // Only the work folder is on PATH, so no opener can be found.
    qputenv("PATH", QFile::encodeName(m_work.path()));
    const QString document = m_work.filePath(QStringLiteral("present.txt"));
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const qintptr result = shellOpen(QFile::encodeName(document));
    QVERIFY(result <= 32);
    // The file exists, so the failure must not be reported as file-not-found.
    QVERIFY(result != platform::ERROR_FILE_NOT_FOUND);
    // OpenDocument must not throw, unlike ShellRun below.
    OpenDocument(document);
    QVERIFY_THROWS_EXCEPTION(tk::Exception, ShellRun(document));
    QCOMPARE(QGuiApplication::clipboard()->text(), document);
}

QTEST_MAIN(TestShell)
#include "test_shell.moc"
