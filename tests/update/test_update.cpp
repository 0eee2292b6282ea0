/*
 * Exercises the update window end to end, along with its version-list parsing. initTestCase sets
 * up shared state once: a temporary config home, a fake-bin directory at the front of PATH, a log
 * file named by OPENED_LOG, a loopback HTTP server named in the proxy setting, and a global
 * product profile. Before each case, init quiets and clears the server and deletes the log;
 * cleanup closes any window still open, so no case sees another's leftovers. Each case opens the
 * window through showUpdateForm, drives it with mouse and keys, and checks its widgets, the
 * requests the server recorded, the message boxes that came up, and the lines the log gained.
 * Message boxes are answered by answerBoxes, whose timer only fires while the action it runs spins
 * the event loop.
 */
#include "LoopbackServer.h"

#include "app/FormInfo.h"
#include "app/ProductProfile.h"
#include "i18n/LoadStrings.h"
#include "platform/Registry.h"
#include "platform/WebSite.h"
#include "toolkit/Application.h"
#include "update/HTTPGet.h"
#include "update/update.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <pwd.h>

#include <memory>

namespace {

// Registry key both written by the helpers below and handed to TProductProfile, so what a case
// writes there is what the profile reads.
const QString profileKey = QStringLiteral("SOFTWARE\\Zentavo\\Brisko");
// Query string expected after the version request's name parameter and after every page URL the
// window opens, as in "…/new.html?" followed by this.
const QString decoration = QStringLiteral("src=UN&application=Brisko&ver=2.9&source=updater");

// What the user saw in the message boxes that came up while `run` ran; each is answered with
// the button captioned `answer` (Escape when there is none such).
struct Boxes
{
    // Texts in the order the timer found the boxes.
    QStringList texts;
};

// The timer lives in this thread, so it only ticks while run spins the event loop (QTRY macros,
// qWait or a box's own modal loop); a run that never does so sees no boxes.
Boxes answerBoxes(const QString &answer, const std::function<void()> &run)
{
    Boxes seen;
    QTimer timer;
    // The lambda captures seen by reference; stopping the timer before returning keeps it from
    // firing once seen is gone.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.texts.append(box->text());
        for (QAbstractButton *button : box->buttons()) {
            // Captions compare exactly, mnemonic ampersand included, which is why cases pass
            // "&Yes" rather than "Yes".
            if (button->text() == answer) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    timer.start(20);
    run();
    timer.stop();
    return seen;
}

// An absent log, as init leaves it, reads as an empty list, which is how cases see that nothing
// was opened.
QStringList readOpened(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Empty lines are dropped, so a trailing newline adds no entry.
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Name of the effective user from the password database, or empty when it has no entry; the check
// sends it URL-encoded as the name parameter.
QByteArray loginName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QByteArray(entry->pw_name) : QByteArray();
}

} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    // Lives inside the temporary config directory, so it goes away with m_config.
    QString m_opened;
    tk::TForm *m_main = nullptr;
    LoopbackServer m_server;

    // A profile made now reads the settings as they stand.
    TProductProfile *newProfile()
    {
        // Built after initTestCase has written the proxy setting, so the profile sees the loopback
        // server's port.
        auto *profile =
            new TProductProfile(QStringLiteral("Brisko"), QStringLiteral("brisko"), profileKey, QStringLiteral("2.9"),
                                nullptr, website::productPage(), website::home(), website::buyProfilePage());
        // The returned pointer is not kept; cases reach this profile through ProductProfile().
        profile->SetAsGlobal();
        return profile;
    }

    void writeSetting(const QString &name, const QString &value)
    {
        platform::TRegistry registry;
        // The true argument lets OpenKey create a missing key; a failed QVERIFY leaves only this
        // helper, but the failure is still recorded.
        QVERIFY(registry.OpenKey(profileKey, true));
        registry.WriteString(name, value);
    }

    // Yields nullopt when the key cannot be opened read-only, which tells a value never written
    // from one that was.
    static std::optional<qint32> readInteger(const QString &key, const QString &name)
    {
        platform::TRegistry registry;
        if (!registry.OpenKeyReadOnly(key))
            return std::nullopt;
        return registry.readInteger(name);
    }

    TupdateForm *openWindow()
    {
        // showUpdateForm sets the global updateForm; a failed exposure wait is ignored, and
        // callers check the returned pointer instead.
        showUpdateForm();
        TupdateForm *form = updateForm;
        if (form)
            (void)QTest::qWaitForWindowExposed(form);
        return form;
    }

    void closeWindow()
    {
        if (updateForm)
            updateForm->Close();
        // Waits until closing has reset the global updateForm, since later cases open a fresh
        // window through it.
        QTRY_VERIFY(!updateForm);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Set before the main form and profile exist, so the settings they use start from the
        // empty temporary directory.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        m_opened = m_config.filePath(QStringLiteral("opened.log"));
        qputenv("OPENED_LOG", m_opened.toLocal8Bit());
        // Prepending puts the programs in fake-bin ahead of any with the same name on the system
        // path.
        qputenv("PATH", QByteArray(BRISKO_SOURCE_DIR "/tests/app/fake-bin:") + qgetenv("PATH"));
        tk::Application()->Title = QStringLiteral("Brisko");
        tk::Application()->CreateForm(m_main);
        m_main->setCaption(QStringLiteral("Brisko"));
        // Port 0 lets the system choose a free port, which is then read back through port() for
        // the proxy setting.
        QVERIFY(m_server.listen("127.0.0.1", 0));
        // The proxy the store names is the test's server; it sees the request as a proxy would.
        writeSetting(QStringLiteral("proxy"), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
        newProfile();
    }

    void init()
    {
        QFile::remove(m_opened);
        // Waits for any request still in flight from an earlier case before clearing, so it cannot
        // be counted in this one.
        m_server.waitUntilIdle();
        m_server.clear();
        m_server.setHandler(nullptr);
    }

    void cleanup() { closeWindow(); }

    void layoutAndTexts()
    {
        // The picker is expected to show this day when the window opens.
        ProductProfile()->NextUpdateCheck = dateToDateTime(QDate(2030, 5, 17));
        TupdateForm *form = openWindow();
        QVERIFY(form);
        QCOMPARE(form->Caption(), QStringLiteral("Brisko update"));
        QCOMPARE(form->GroupBox1->title(), QStringLiteral(" This copy of Brisko v2.9 may be out of date "));
        QCOMPARE(form->checkWeb->toolTip(), QStringLiteral("Access the internet to find out if Brisko needs updating"));
        QCOMPARE(form->TabSheet1->Caption(), QStringLiteral("Update"));
        QVERIFY(form->checkWeb->isChecked());
        QVERIFY(!form->dontAsk->isChecked());
        QVERIFY(!form->nextDate->isEnabled());
        QCOMPARE(form->nextDate->date(), QDate(2030, 5, 17));
        QVERIFY(form->nextDate->calendarPopup());
        QCOMPARE(form->okButton->text(), QStringLiteral("OK"));
        QVERIFY(!form->okButton->icon().isNull());
        QCOMPARE(form->cancelButton->text(), QStringLiteral("Cancel"));
        QVERIFY(!form->cancelButton->icon().isNull());
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(form->ShowHint);
        QTRY_COMPARE(QApplication::focusWidget(), form->checkWeb);
        QCOMPARE(form->StatusBar->SimpleText(), QString());

        // Choosing the date enables the picker; going back disables it.
        QTest::mouseClick(form->dontAsk, Qt::LeftButton, {}, QPoint(5, form->dontAsk->height() / 2));
        QVERIFY(form->dontAsk->isChecked());
        QVERIFY(form->nextDate->isEnabled());
        QTest::mouseClick(form->checkWeb, Qt::LeftButton, {}, QPoint(5, form->checkWeb->height() / 2));
        QVERIFY(!form->nextDate->isEnabled());

        // The buttons keep to the right edge as the window grows; the pages fill it.
        const int gap = form->Panel1->width() - form->cancelButton->geometry().right();
        form->resize(form->width() + 100, form->height() + 40);
        QTRY_COMPARE(form->Panel1->width() - form->cancelButton->geometry().right(), gap);
        QCOMPARE(form->PageControl1->width(), form->client()->width());
        QCOMPARE(form->Panel1->geometry().bottom(), form->client()->height() - 1);
    }

    void pickerShowsTodayWhenNeverDue()
    {
        // Zero means no check is scheduled; the picker then falls back to today's date.
        ProductProfile()->NextUpdateCheck = 0;
        TupdateForm *form = openWindow();
        QVERIFY(form);
        QCOMPARE(form->nextDate->date(), QDate::currentDate());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        // onCancel moves the focus to Cancel before the key; checks tells whether the key should
        // start a fetch.
        QTest::addColumn<bool>("onCancel");
        QTest::addColumn<bool>("checks");
        QTest::newRow("Enter presses OK") << int(Qt::Key_Return) << false << true;
        QTest::newRow("keypad Enter presses OK") << int(Qt::Key_Enter) << false << true;
        QTest::newRow("Escape presses Cancel") << int(Qt::Key_Escape) << false << false;
        QTest::newRow("Enter on Cancel presses Cancel") << int(Qt::Key_Return) << true << false;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(bool, onCancel);
        QFETCH(bool, checks);
        // The server's thread may reach the handler only after this case is over: it shares
        // the gate instead of borrowing one that lives on this stack.
        const auto gate = std::make_shared<Gate>();
        // The handler holds each exchange until the gate opens, keeping the check in progress
        // while the status and button are examined.
        m_server.setHandler([gate](Exchange &exchange) { exchange.waitFor(*gate); });
        QPointer<TupdateForm> form = openWindow();
        QVERIFY(form);
        QTRY_VERIFY(form->isActiveWindow());
        if (onCancel) {
            form->cancelButton->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), form->cancelButton);
        }
        // The key goes to whatever has focus, so the default-button and Escape handling are what
        // decide the outcome.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        if (checks) {
            QCOMPARE(form->StatusBar->SimpleText(), QStringLiteral("Checking for update...please wait"));
            QCOMPARE(form->okButton->text(), QStringLiteral("&Close"));
            QVERIFY(!form->okButton->isDefault());
            // A retry is needed because the request arrives on the server's thread.
            QTRY_COMPARE(m_server.requestCount(), 1);
        } else {
            // The QPointer becomes null once the form is deleted.
            QTRY_VERIFY(!form);
            QCOMPARE(m_server.requestCount(), 0);
        }
        // Releases the held exchange so the server's thread can finish.
        gate->open();
    }

    // The request the check sends, and what the window makes of the answers.
    void check_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        QTest::newRow("latest version") << QByteArray(
                                               "HTTP/1.0 200 OK\r\n\r\nOther,1\r\nBrisko,41557.0160524421,,2.9\r\n")
                                        << QStringList{"You already have the latest version of Brisko - no download "
                                                       "is necessary"}
                                        << QString();
        QTest::newRow("no line for the product")
            << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found")
            << QStringList{"Brisko update information not found"}
            << QStringLiteral("Checking for update...please wait");
        // An empty response makes the server close without sending anything, which drives the
        // window's error path rather than its parsing.
        QTest::newRow("server closes without an answer")
            << QByteArray() << QStringList() << QStringLiteral("Error connecting to web site");
    }

    void check()
    {
        QFETCH(QByteArray, response);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        // The response is captured by value because the handler may run on the server's thread
        // after this frame.
        m_server.setHandler([response](Exchange &exchange) { exchange.send(response); });
        QPointer<TupdateForm> form = openWindow();
        QVERIFY(form);
        bool ended = false;
        // Each wrapper copies the window's own handler before replacing it and calls it first, so
        // ended is only set once the window has reacted.
        form->HTTPGet1->OnDoneString = [&, inner = form->HTTPGet1->OnDoneString](QObject *s, const QString &t) {
            inner(s, t);
            ended = true;
        };
        form->HTTPGet1->OnError = [&, inner = form->HTTPGet1->OnError](QObject *s) {
            inner(s);
            ended = true;
        };
        const Boxes seen = answerBoxes(QStringLiteral("OK"), [&] {
            QTest::mouseClick(form->okButton, Qt::LeftButton);
            // The wait sits inside answerBoxes, so boxes raised while the answer arrives are
            // answered with OK.
            QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        });
        QCOMPARE(seen.texts, boxes);
        QCOMPARE(form->StatusBar->SimpleText(), status);

        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        // Through a proxy the request line carries the full URL, built from the home address, the
        // encoded login name and the decoration.
        QCOMPARE(requests[0].requestLine, "GET " + website::home().toLatin1() +
                                              "/versions.txt?name=" + UrlEncodeText(loginName()).toLatin1() + '&' +
                                              decoration.toLatin1() + " HTTP/1.0");
        QCOMPARE(requests[0].header("User-Agent"), QByteArray("Brisko"));

        // The window stays, and its former OK button now closes it.
        QVERIFY(form);
        // The button now carries the &Close caption set when the check started, and clicking it
        // ends the window without a second request.
        QTest::mouseClick(form->okButton, Qt::LeftButton);
        QTRY_VERIFY(!form);
        QVERIFY(!updateForm);
        QCOMPARE(m_server.requestCount(), 1);
    }

    void versionList_data()
    {
        // Where the window goes when the list gives an empty page or one that is not http or
        // https.
        const QString freeTrials = website::home() + QStringLiteral("/freetrials.html?") + decoration;
        const QString newPage = QStringLiteral("http://downloads.example/new.html?") + decoration;
        const QString latest =
            QStringLiteral("You already have the latest version of Brisko - no download is necessary");
        const QString notFound = QStringLiteral("Brisko update information not found");
        const auto question = [](const QString &version) {
            return QStringLiteral("A Brisko v%1 update is available - would you like to see What's New?").arg(version);
        };
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("opened");

        QTest::newRow("name in capitals matches") << "BRISKO,41558,http://downloads.example/new.html,3.0\r\n"
                                                  << "&Yes" << question("3.0") << newPage;
        QTest::newRow("a leading blank does not") << " Brisko,41558,x,3.0\n"
                                                  << "OK" << notFound << QString();
        QTest::newRow("a line without a comma is skipped") << "Brisko\nBrisko 41558"
                                                           << "OK" << notFound << QString();
        QTest::newRow("the first line with a comma counts")
            << "Other,41558\rBrisko\rBrisko,41558,http://downloads.example/new.html,3.0\rBrisko,1"
            << "&Yes" << question("3.0") << newPage;
        // A list date more than one second after the build date counts as newer: 41557.0160524421
        // plus 1/86400 (about 0.0000115741) gives 41557.0160640162, which lies between the next
        // two rows' dates.
        QTest::newRow("the build date") << "Brisko,41557.0160524421,,3.0"
                                        << "OK" << latest << QString();
        QTest::newRow("just under a second later") << "Brisko,41557.0160640161,,3.0"
                                                   << "OK" << latest << QString();
        QTest::newRow("just over a second later") << "Brisko,41557.0160640163,,3.0"
                                                  << "&No" << question("3.0") << QString();
        QTest::newRow("exponent") << "Brisko,4.1558E4,,3.0"
                                  << "Cancel" << question("3.0") << QString();
        QTest::newRow("version missing") << "Brisko,41558,http://downloads.example/new.html"
                                         << "&Yes" << question("Unknown") << newPage;
        QTest::newRow("date with slashes") << "Brisko,10/10/2014,,3.0"
                                           << "OK"
                                           << "Brisko date information found in invalid format 10/10/2014" << QString();
        QTest::newRow("date with a trailing blank")
            << "Brisko,41558 ,,3.0"
            << "OK"
            << "Brisko date information found in invalid format 41558 " << QString();
        QTest::newRow("date empty") << "Brisko,,http://downloads.example/new.html,3.0"
                                    << "OK" << latest << QString();
        QTest::newRow("date missing") << "Brisko,"
                                      << "OK" << latest << QString();
        QTest::newRow("page empty opens the free trials") << "Brisko,41558,,3.0"
                                                          << "&Yes" << question("3.0") << freeTrials;
        QTest::newRow("a local file is not opened") << "Brisko,41558,file:///etc/passwd,3.0"
                                                    << "&Yes" << question("3.0") << freeTrials;
        QTest::newRow("a program path is not opened") << "Brisko,41558,/usr/bin/xterm,3.0"
                                                      << "&Yes" << question("3.0") << freeTrials;
        QTest::newRow("another scheme is not opened") << "Brisko,41558,smb://host/share,3.0"
                                                      << "&Yes" << question("3.0") << freeTrials;
        // Fields past the fourth are ignored, however many there are.
        QTest::newRow("a line of a million commas")
            << "Brisko,41558,,3.0" + QString(1000000, QLatin1Char(',')) << "Cancel" << question("3.0") << QString();
        QTest::newRow("an https page is opened")
            << "Brisko,41558,https://downloads.example/new.html,3.0"
            << "&Yes" << question("3.0") << "https://downloads.example/new.html?" + decoration;
    }

    void versionList()
    {
        QFETCH(QString, list);
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QFETCH(QString, opened);
        QPointer<TupdateForm> form = openWindow();
        QVERIFY(form);
        // Set first because a list without a product line is expected to leave this text in place.
        form->StatusBar->setSimpleText(QStringLiteral("Checking for update...please wait"));
        // Calling the done handler directly feeds the list in without a network request.
        const Boxes seen = answerBoxes(answer, [&] { form->HTTPGet1DoneString(form->HTTPGet1, list); });
        QCOMPARE(seen.texts, QStringList{shown});
        if (opened.isEmpty()) {
            // Gives an opener time to write the log before asserting that it never did.
            QTest::qWait(300);
            QCOMPARE(readOpened(m_opened), QStringList());
        } else {
            QTRY_COMPARE(readOpened(m_opened), QStringList({"1", opened}));
        }
        // A product line clears the status bar; without one it keeps its text.
        QCOMPARE(form->StatusBar->SimpleText().isEmpty(),
                 shown != QStringLiteral("Brisko update information not found"));
        QVERIFY(form);
    }

    void dateSyntax_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("leading blanks") << "  41558" << true << 41558.0;
        QTest::newRow("sign") << "-2.5" << true << -2.5;
        QTest::newRow("plus sign") << "+7" << true << 7.0;
        QTest::newRow("exponent with sign") << "41558e-0" << true << 41558.0;
        QTest::newRow("trailing blank") << "41558 " << false << 0.0;
        QTest::newRow("no digits after the point") << "41558." << false << 0.0;
        QTest::newRow("no digits before the point") << ".5" << false << 0.0;
        QTest::newRow("comma as decimal sign") << "41558;5" << false << 0.0;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("too large") << "1e400" << false << 0.0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
        QTest::newRow("infinity") << "inf" << false << 0.0;
    }

    void dateSyntax()
    {
        QFETCH(QString, field);
        QFETCH(bool, valid);
        QFETCH(double, value);
        const std::optional<double> date = versionlist::parseDate(field);
        QCOMPARE(date.has_value(), valid);
        if (valid)
            QCOMPARE(*date, value);
    }

    void dontAskAgainStoresTheDay()
    {
        QTest::qWait(10);
        TupdateForm *form = openWindow();
        QVERIFY(form);
        const QDate chosen = QDate::currentDate().addDays(14);
        QTest::mouseClick(form->dontAsk, Qt::LeftButton, {}, QPoint(5, form->dontAsk->height() / 2));
        form->nextDate->setDate(chosen);
        QTest::mouseClick(form->okButton, Qt::LeftButton);
        QTRY_VERIFY(!updateForm);
        // Day count from 1899-12-30, the day zero of the stored date; 2000-01-01, for example, is
        // 36526.
        const qint32 day = qint32(QDate(1899, 12, 30).daysTo(chosen));
        QCOMPARE(ProductProfile()->NextUpdateCheck, double(day));
        // The stored value is a whole day number.
        QCOMPARE(readInteger(profileKey, QStringLiteral("updateDate")), std::optional<qint32>(day));
        QCOMPARE(m_server.requestCount(), 0);
        // Its geometry was saved on the way out.
        QCOMPARE(readInteger(QStringLiteral("Software\\Zentavo\\Brisko\\Update"), QStringLiteral("WindowState")),
                 std::optional<qint32>(1));
    }

    void cancelFetchesAndStoresNothing()
    {
        {
            // The scope closes this registry handle before the window opens.
            platform::TRegistry registry;
            QVERIFY(registry.OpenKey(profileKey, true));
            // A value the cancelled window must leave untouched.
            registry.WriteInteger(QStringLiteral("updateDate"), 12345);
        }
        QPointer<TupdateForm> form = openWindow();
        QVERIFY(form);
        QTest::mouseClick(form->cancelButton, Qt::LeftButton);
        QTRY_VERIFY(!form);
        QVERIFY(!updateForm);
        // Leaves time for any late request to reach the server before it is counted.
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(), 0);
        QCOMPARE(readInteger(profileKey, QStringLiteral("updateDate")), std::optional<qint32>(12345));
    }

    void closeDuringASlowFetch_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Close button") << "button";
        QTest::newRow("close box") << "window";
    }

    void closeDuringASlowFetch()
    {
        QFETCH(QString, how);
        // Shared with the server's thread, which may still be answering once this case is over.
        const auto gate = std::make_shared<Gate>();
        m_server.setHandler([gate](Exchange &exchange) {
            // The answer is sent only when waitFor reports true.
            if (exchange.waitFor(*gate))
                exchange.send("HTTP/1.0 200 OK\r\n\r\nBrisko,41558,,3.0\r\n");
        });
        QPointer<TupdateForm> form = openWindow();
        QVERIFY(form);
        QTest::mouseClick(form->okButton, Qt::LeftButton);
        QTRY_COMPARE(m_server.requestCount(), 1);
        // Answering Yes means a question shown after the close would open a page, which the empty
        // log would then reveal.
        const Boxes seen = answerBoxes(QStringLiteral("&Yes"), [&] {
            if (how == QLatin1String("button"))
                QTest::mouseClick(form->okButton, Qt::LeftButton);
            else
                form->close();
            QTRY_VERIFY(!form);
            QVERIFY(!updateForm);
            gate->open();
            // Gives the released answer time to reach the closed window.
            QTest::qWait(1500);
        });
        QCOMPARE(seen.texts, QStringList());
        QCOMPARE(readOpened(m_opened), QStringList());
    }
};

// A hand-written main lets destroyForms run after every case and before the QApplication is
// destroyed.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestUpdate test;
    const int result = QTest::qExec(&test, argc, argv);
    tk::Application()->destroyForms();
    return result;
}

#include "test_update.moc"
