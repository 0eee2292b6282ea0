/*
 * Tests the about window (TABox) inside the test program itself: its layout and texts, the two
 * arrangements of its bottom buttons, the texts a language file gives them, the one-time loading
 * of each page's document, and the link buttons' commands. Each test makes its own window with
 * tk::createForm and closes it, except the button tests, which open it through the main window's
 * menu inside the application's Run via openAndClick. initTestCase points the configuration, the
 * opened-links log and PATH at test places. init deletes both documents before every test, so each
 * test writes only the files it needs.
 */
#include "about/ProgramIcon.h"
#include "about/about.h"
#include "app/ProductProfile.h"
#include "app/main.h"
#include "i18n/LoadStrings.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Aborts the whole test run when the file cannot be opened for writing, so a test never goes on
// against a stale or missing document.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

// Clicks a page's tab as the user does, so the window hears of the change.
void clickTab(TABox *box, QWidget *page)
{
    // The tab's centre comes from the page's index in the page control, so the click lands on that
    // page's tab wherever the tabs are laid out.
    QTabBar *bar = box->PageControl->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(box->PageControl->indexOf(page)).center());
}

// What one opening of the about window through openAndClick saw and how it ended.
struct Opening
{
    QString left;  // caption of the button at x 204
    QString right; // caption of the button at x 317
    QString clicked;
    // Set from Run's return value; 0 is a normal end, and 99 means the watchdog stopped a loop
    // that hung.
    int loopResult = -1;
    bool loopWentOn = false; // the program's loop still ran after the about window was gone
    bool destroyed = false;
    // True when the about window was the application's active modal widget once it was on screen.
    bool wasModal = false;
};

} // namespace

// Holds the temporary configuration folder for the whole run, the two document paths under the
// program folder, and the command codes recorded by linkButtonsReachTheProfileCommand.
class TestAbout : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    QString m_whatsnew;
    QString m_licence;
    QList<int> m_commands;

    // Opens the about window from the main window's menu command inside the program's message
    // loop (the application's Run), clicks the button that `pick` chooses (or the close box for
    // none), and tells what happened. A blank window stands in as the program's main window, so
    // that the web pane is never started; the main window's class serves the menu command.
    Opening openAndClick(const std::function<QPushButton *(TABox *)> &pick)
    {
        // The previous test's windows go first, so ABox and MainFormVar start out fresh.
        tk::Application()->destroyForms();
        auto *host = new tk::TForm;
        tk::Application()->adopt(host);
        // The main window's class is created after the blank host, which takes the main window's
        // place, while About1's menu command still comes from MainFormVar.
        tk::Application()->CreateForm(MainFormVar);

        Opening result;
        QPointer<TABox> box;
        QTimer ender;
        ender.setSingleShot(true);
        // Runs only if the program's loop is still going once the about window is gone.
        connect(&ender, &QTimer::timeout, [&] {
            result.loopWentOn = true;
            host->Close();
        });
        // If anything hangs, the watchdog ends Run after 20 seconds with 99 instead of blocking
        // the test run.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        QTimer poller;
        // Polls every 10 ms until the about window is visible and its native window is exposed, so
        // the buttons' captions are read and the click lands on a window that is really on screen.
        connect(&poller, &QTimer::timeout, [&] {
            if (!ABox || !ABox->isVisible() || !ABox->windowHandle() || !ABox->windowHandle()->isExposed())
                return;
            // Stopped first, so the pick and the click happen exactly once per opening.
            poller.stop();
            box = ABox;
            result.wasModal = QApplication::activeModalWidget() == ABox;
            result.left = ABox->quitButton->text();
            result.right = ABox->agreeButton->text();
            if (QPushButton *button = pick(ABox)) {
                result.clicked = button->text();
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                // As the window frame's close box does.
                ABox->close();
            }
        });
        // Posted with a zero delay so it runs inside Run's loop; the trigger then blocks in the
        // modal showing until the poller's click or close ends it.
        QTimer::singleShot(0, [&] {
            poller.start(10);
            MainFormVar->About1->trigger();
            // Checked right after the trigger returns, which proves the window was destroyed and
            // the global pointer cleared before control got back to the menu command.
            result.destroyed = box.isNull() && ABox == nullptr;
            // Queued last: the ender fires only if the loop is still running, which is how a
            // closing button is told apart from Quit.
            ender.start(0);
        });
        watchdog.start(20000);
        // Run destroys the windows when it ends, so MainFormVar has to be made again before it is
        // used.
        result.loopResult = tk::Application()->Run();
        // Run destroyed the windows; the next test finds a main window as the program has one.
        tk::Application()->CreateForm(MainFormVar);
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Settings go to the temporary folder, so the tests never read or change the user's real
        // configuration.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        qputenv("OPENED_LOG", m_config.filePath("opened.log").toLocal8Bit());
        // The fake programs come first on PATH, so links are handed to them instead of the
        // desktop, and the check in linkButtonsReachTheProfileCommand reads what was opened from
        // opened.log.
        qputenv("PATH", QByteArray(BRISKO_SOURCE_DIR "/tests/app/fake-bin:") + qgetenv("PATH"));
        QApplication::setWindowIcon(programIcon());
        tk::Application()->Title = QStringLiteral("Brisko");
        tk::Application()->CreateForm(MainFormVar);
        // The window reads its documents from these program-folder paths, which the tests write
        // and remove.
        m_whatsnew = ProgramFolder() + "whatsnew.txt";
        m_licence = ProgramFolder() + "license.rtf";
    }

    void init()
    {
        QFile::remove(m_whatsnew);
        QFile::remove(m_licence);
        m_commands.clear();
    }

    void cleanupTestCase()
    {
        QFile::remove(m_whatsnew);
        QFile::remove(m_licence);
        tk::Application()->destroyForms();
    }

    // Checks fixed pixel geometry, so any change to the form's layout has to update these numbers
    // too.
    void layoutAndTexts()
    {
        QPointer<TABox> box = tk::createForm<TABox>();
        box->Show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->Caption(), QStringLiteral("About Brisko"));
        QCOMPARE(box->ProductName->text(), QStringLiteral("Brisko 2.9"));
        QVERIFY(box->ShowHint);
        QCOMPARE(box->ClientWidth(), 692);
        QCOMPARE(box->ClientHeight(), 463);

        // The banner's area is 85 pixels high while its picture is 80, as the next line checks.
        QCOMPARE(box->banner->geometry(), QRect(8, 8, 676, 85));
        QCOMPARE(box->banner->Picture().size(), QSize(676, 80));
        QCOMPARE(box->PageControl->geometry(), QRect(8, 93, 676, 328));
        QCOMPARE(box->Panel1->geometry(), QRect(8, 421, 676, 34));
        QCOMPARE(box->quitButton->geometry(), QRect(204, 7, 106, 26));
        QCOMPARE(box->agreeButton->geometry(), QRect(317, 7, 105, 26));
        QCOMPARE(box->webSiteButton->geometry(), QRect(7, 77, 137, 25));
        QCOMPARE(box->otherProductsButton->geometry(), QRect(7, 110, 137, 25));
        QCOMPARE(box->Panel2->width(), 144);
        QCOMPARE(box->Panel3->width(), 38);
        QCOMPARE(box->ProgramIcon->geometry(), QRect(0, 0, 32, 32));
        // The panels sit side by side inside the page's inner border: icon, text, buttons.
        QCOMPARE(box->Panel3->x(), 8);
        // Panel4 starts where Panel3 ends: the 8-pixel border plus Panel3's 38-pixel width gives
        // 46.
        QCOMPARE(box->Panel4->x(), 8 + 38);
        // QRect::right() is x + width - 1, so the buttons' panel ends 8 pixels inside the tab's
        // right edge: with a 676-pixel tab that is 667.
        QCOMPARE(box->Panel2->geometry().right(), box->ApplicationTab->width() - 8 - 1);
        QCOMPARE(box->ProductName->height(), 33);
        QCOMPARE(box->Bevel1->geometry().top(), 33);

        QStringList pages;
        for (int i = 0; i < box->PageControl->count(); ++i)
            pages << box->PageControl->tabText(i);
        QCOMPARE(pages, QStringList({"Application", "Release Notes", "License Agreement"}));
        QCOMPARE(box->PageControl->ActivePage(), box->ApplicationTab);
        QCOMPARE(box->webSiteButton->text(), QStringLiteral("&Web site"));
        QCOMPARE(box->webSiteButton->toolTip(), QStringLiteral("Visit the Lumora Software web site"));
        QCOMPARE(box->webSiteButton->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(box->otherProductsButton->text(), QStringLiteral("Other &products"));
        QCOMPARE(box->otherProductsButton->toolTip(),
                 QStringLiteral("Information about other Lumora Software applications"));
        QVERIFY(box->whatsnew->isReadOnly() && box->licence->isReadOnly());
        QCOMPARE(int(box->whatsnew->focusPolicy() & Qt::TabFocus), 0);
        QCOMPARE(box->whatsnew->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The documents wait for their pages.
        QVERIFY(box->whatsnew->isEmpty() && box->licence->isEmpty());

        // The program's icon, as every window of the program carries it.
        const QImage expected = programIcon().pixmap(QSize(32, 32), box->devicePixelRatio()).toImage();
        QVERIFY(!expected.isNull());
        QCOMPARE(box->ProgramIcon->Picture(), expected);
        QCOMPARE(box->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());

        QStringList names;
        // The components come in the order the form holds them, so this list fixes both their
        // names and that order.
        for (QObject *c : box->components())
            names << c->objectName();
        QCOMPARE(names, QStringList({"banner", "PageControl", "ApplicationTab", "Panel2", "webSiteButton",
                                     "otherProductsButton", "Panel3", "ProgramIcon", "Panel4", "ProductName", "Bevel1",
                                     "whatsNewTab", "whatsnew", "licenceTab", "licence", "Panel1", "quitButton",
                                     "agreeButton"}));
        box->Close();
        // Close destroys the window later, so the check waits until the guarded pointer has gone
        // null.
        QTRY_VERIFY(box.isNull());
    }

    void bothArrangementsEachButtonDoingWhatItSays()
    {
        QVERIFY(MainFormVar->About1->isEnabled());
        // Designed and swapped, each with its closing and its quitting button clicked.
        QSet<QString> seen;
        // Each opening may show the designed or the swapped arrangement, so the loop goes on until
        // all four mixes of arrangement and button have been seen, giving up after 200 openings.
        for (int opening = 0; opening < 200 && seen.size() < 4; ++opening) {
            // Even openings click the quitting button and odd ones the closing button, so both
            // buttons get clicked in each arrangement.
            const bool quit = opening % 2 == 0;
            const Opening o = openAndClick([quit](TABox *box) {
                // The quitting button is found by its caption, because in the swapped arrangement
                // it sits where the closing button was designed.
                const bool leftQuits = box->quitButton->text() == QLatin1String("&Quit");
                return (leftQuits == quit) ? box->quitButton : box->agreeButton;
            });
            QVERIFY(o.wasModal);
            const bool designed = o.left == QLatin1String("&Quit");
            if (designed) {
                QCOMPARE(o.right, QStringLiteral("I &Agree"));
            } else {
                // The swapped closing caption puts its access key on a different letter than the
                // designed one.
                QCOMPARE(o.left, QStringLiteral("I agr&ee"));
                QCOMPARE(o.right, QStringLiteral("&Quit"));
            }
            if (quit) {
                QCOMPARE(o.clicked, QStringLiteral("&Quit"));
                // The program's loop ended; the window went with the modal showing it was in.
                QVERIFY(!o.loopWentOn);
                // Quit ends the program's loop with 0 while the window is still in its modal
                // showing, so the ender never runs.
                QCOMPARE(o.loopResult, 0);
                QVERIFY(!ABox);
            } else {
                QVERIFY(o.clicked.startsWith("I "));
                QVERIFY(o.loopWentOn);
                QCOMPARE(o.loopResult, 0);
                QVERIFY(o.destroyed);
            }
            seen.insert(QString(designed ? "designed" : "swapped") + (quit ? " quit" : " close"));
        }
        QCOMPARE(seen.size(), 4);
    }

    void closeBoxEndsTheModalShowingOnly()
    {
        const Opening o = openAndClick([](TABox *) { return nullptr; });
        QVERIFY(o.wasModal);
        QVERIFY(o.loopWentOn);
        QVERIFY(o.destroyed);
    }

    void closingButtonTakesTheLanguageFilesText()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Languages/English.ini");
        QDir().mkpath(dir.filePath("Languages"));
        // Keys 100 and 110 give the closing and quitting captions, and key 190 gives the caption
        // format, whose %s the application title fills.
        writeFile(path, "[global]\n100=Ich &stimme zu\n110=&Beenden\n190=\xC3\x9C"
                        "ber %s\n");
        auto *loader = new TStringLoader(path.toLocal8Bit());
        loader->SetAsGlobal();
        QSet<bool> arrangements;
        for (int opening = 0; opening < 200 && arrangements.size() < 2; ++opening) {
            QPointer<TABox> box = tk::createForm<TABox>();
            // The quitting text tells which arrangement this window got, so the captions can be
            // checked by role rather than by place.
            const bool designed = box->quitButton->text() == QLatin1String("&Beenden");
            QPushButton *closing = designed ? box->agreeButton : box->quitButton;
            QPushButton *quitting = designed ? box->quitButton : box->agreeButton;
            QCOMPARE(closing->text(), QStringLiteral("Ich &stimme zu"));
            QCOMPARE(quitting->text(), QStringLiteral("&Beenden"));
            QCOMPARE(box->Caption(), QString::fromUtf8("\xC3\x9C"
                                                       "ber Brisko"));
            arrangements.insert(designed);
            delete box;
        }
        (new TStringLoader(QByteArray()))->SetAsGlobal();
        // Both arrangements must have been seen, so the captions are shown to follow the buttons'
        // roles in each.
        QCOMPARE(arrangements.size(), 2);
    }

    void releaseNotesAreReadOnce()
    {
        writeFile(m_whatsnew, "What's new in Brisko\n- first change\n");
        QPointer<TABox> box = tk::createForm<TABox>();
        box->Show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // The first visit to the page reads the release notes from the file.
        clickTab(box, box->whatsNewTab);
        QCOMPARE(box->PageControl->ActivePage(), box->whatsNewTab);
        QCOMPARE(box->whatsnew->Text(), QStringLiteral("What's new in Brisko\n- first change\n"));
        // The file is removed, so the text seen after coming back can only be the one read the
        // first time.
        QVERIFY(QFile::remove(m_whatsnew));
        clickTab(box, box->ApplicationTab);
        clickTab(box, box->whatsNewTab);
        QCOMPARE(box->whatsnew->Text(), QStringLiteral("What's new in Brisko\n- first change\n"));
        // The other document was not touched.
        QVERIFY(box->licence->isEmpty());
        box->Close();
        QTRY_VERIFY(box.isNull());
    }

    void missingLicenceShowsTheErrorWithoutASecondAttempt()
    {
        QPointer<TABox> box = tk::createForm<TABox>();
        box->Show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        clickTab(box, box->licenceTab);
        // A missing licence puts this error text into the page instead of a document.
        const QString error = "Cannot open file " + m_licence;
        QCOMPARE(box->licence->Text(), error);
        // Now there is a file, but it is not looked for again.
        writeFile(m_licence, "{\\rtf1 The licence}");
        clickTab(box, box->whatsNewTab);
        clickTab(box, box->licenceTab);
        // The page keeps the error even though the file now exists, since each page loads at most
        // once per window.
        QCOMPARE(box->licence->Text(), error);
        QVERIFY(box->isVisible());
        box->Close();
        QTRY_VERIFY(box.isNull());
    }

    void shippedDocumentsShow()
    {
        QVERIFY(QFile::copy(BRISKO_SOURCE_DIR "/resources/documents/license.rtf", m_licence));
        QVERIFY(QFile::copy(BRISKO_SOURCE_DIR "/resources/documents/whatsnew.txt", m_whatsnew));
        QPointer<TABox> box = tk::createForm<TABox>();
        box->Show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        clickTab(box, box->licenceTab);
        const QString licence = box->licence->Text();
        QVERIFY2(licence.contains("Permission is hereby granted, free of charge"), qPrintable(licence));
        QVERIFY(licence.contains("MIT"));
        // The RTF is turned into formatted text, so no control words or groups are left in the
        // plain text.
        QVERIFY(!licence.contains('\\') && !licence.contains('{'));
        bool bold = false;
        // Goes through every fragment of every block until some fragment turns out bold, which
        // shows the RTF formatting survived.
        for (QTextBlock block = box->licence->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it)
                bold = bold || it.fragment().charFormat().fontWeight() == QFont::Bold;
        }
        QVERIFY(bold);
        clickTab(box, box->whatsNewTab);
        QVERIFY(box->whatsnew->Text().contains("2.9"));
        box->Close();
        QTRY_VERIFY(box.isNull());
    }

    void translatedPagesStillLoadTheirDocuments()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("English.ini");
        // Only the tabs' captions are translated; the pages still have to find their documents.
        writeFile(path, "[TABox]\nwhatsNewTab.Caption=Neuigkeiten\nlicenceTab.Caption=Lizenz\n");
        auto *loader = new TStringLoader(path.toLocal8Bit());
        loader->SetAsGlobal();
        writeFile(m_whatsnew, "Neu\n");
        QPointer<TABox> box = tk::createForm<TABox>();
        box->Show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->PageControl->tabText(1), QStringLiteral("Neuigkeiten"));
        clickTab(box, box->whatsNewTab);
        QCOMPARE(box->whatsnew->Text(), QStringLiteral("Neu\n"));
        clickTab(box, box->licenceTab);
        // The licence page still loads by its page, not its caption, so the missing licence gives
        // its usual error.
        QCOMPARE(box->licence->Text(), "Cannot open file " + m_licence);
        (new TStringLoader(QByteArray()))->SetAsGlobal();
        box->Close();
        QTRY_VERIFY(box.isNull());
    }

    void linkButtonsReachTheProfileCommand()
    {
        // Every call of the profile's callback is recorded, then handed to the main window.
        const TProductCommandEvent mainWindow = ProductProfile()->OnCommand;
        QVERIFY(mainWindow);
        // Wraps the main window's callback, so each code is both recorded and still acted on.
        ProductProfile()->OnCommand = [this, mainWindow](QObject *sender, int code) {
            m_commands << code;
            mainWindow(sender, code);
        };
        QFile::remove(m_config.filePath("opened.log"));
        QPointer<TABox> box = tk::createForm<TABox>();
        box->Show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::mouseClick(box->webSiteButton, Qt::LeftButton);
        QTest::mouseClick(box->otherProductsButton, Qt::LeftButton);
        // Web site sends code 3 and Other products sends code 4, each once per click.
        QCOMPARE(m_commands, QList<int>({3, 4}));
        // Code 3 is the maker's home page, opened by the desktop.
        QFile log(m_config.filePath("opened.log"));
        QTRY_VERIFY(log.exists());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("http://"));

        // Without a callback the buttons do nothing.
        const TProductCommandEvent saved = ProductProfile()->OnCommand;
        // With no callback the clicks must neither record a code nor fail, and the window must
        // stay open.
        ProductProfile()->OnCommand = nullptr;
        QTest::mouseClick(box->webSiteButton, Qt::LeftButton);
        QTest::mouseClick(box->otherProductsButton, Qt::LeftButton);
        ProductProfile()->OnCommand = saved;
        QCOMPARE(m_commands, QList<int>({3, 4}));
        QVERIFY(box->isVisible());
        box->Close();
        QTRY_VERIFY(box.isNull());
    }
};

int main(int argc, char *argv[])
{
    // A full QApplication is needed, because the tests show real windows and click them.
    QApplication app(argc, argv);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_about.moc"
