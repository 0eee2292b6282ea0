/*
 * Tests the program's main window in-process, all against one shared form that initTestCase
 * creates once. Before that form exists, the settings folder is pointed at a temporary directory,
 * OPENED_LOG is pointed at a log file inside it, and the test data's fake-bin folder is put first
 * on PATH. The tests then expect the log to hold "1" followed by the target that a command opened.
 * Test functions run in declaration order and build on each other: the web pane's view only exists
 * after afterCreateRunsOnceTheWindowIsShown shows the form, and the exit test hides it. PageServer
 * and readOpened are local helpers for serving a page and reading the log.
 */
#include "app/BrowserPane.h"
#include "app/ProductProfile.h"
#include "app/main.h"
#include "cleaning/blackForm.h"
#include "i18n/LoadStrings.h"
#include "platform/WebSite.h"
#include "toolkit/Application.h"
#include "update/update.h"

#include <QApplication>
#include <QFile>
#include <QLayout>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Serves one fixed page to every request, on loopback.
class PageServer : public QTcpServer
{
public:
    // Each connection gets its own readyRead handler that answers with m_page, and the server
    // binds to loopback at construction, so callers only check isListening() and read
    // serverPort().
    explicit PageServer(QByteArray page) : m_page(std::move(page))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // A single newConnection signal can stand for several queued sockets, so the loop
            // drains them all.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Only a chunk holding the blank line that ends the headers gets a reply; any
                    // request body is ignored.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // Counts answered requests, so a test can tell that the page really came from
                    // this server.
                    ++requests;
                    // The reply is HTTP/1.0 with a Content-Length, followed by a disconnect, so
                    // the client sees the end of the response; a 90-byte page is sent as
                    // "Content-Length: 90".
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page);
                    socket->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one.
        listen(QHostAddress::LocalHost);
    }
    int requests = 0;

private:
    QByteArray m_page;
};

// Returns the log's non-empty lines, or an empty list when the file is absent; init deletes the
// file before every test, so an empty list means nothing was opened.
QStringList readOpened(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The pane's view, which the engine's module made.
QWebEngineView *engineView()
{
    // This is null until the pane has made its view, and also null if the view is not a
    // QWebEngineView.
    return qobject_cast<QWebEngineView *>(MainFormVar->browser->view());
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    // The log sits inside the temporary config directory, so it goes away with that directory.
    QString m_opened;

private slots:
    // The environment must be set before CreateForm, so the form's settings land in the temporary
    // directory and launched commands find fake-bin first. Title is set first because
    // layoutAndCaptions expects it as the caption.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        m_opened = m_config.filePath(QStringLiteral("opened.log"));
        qputenv("OPENED_LOG", m_opened.toLocal8Bit());
        // BRISKO_TEST_DATA is a string literal, joined at compile time with "/fake-bin:".
        qputenv("PATH", QByteArray(BRISKO_TEST_DATA "/fake-bin:") + qgetenv("PATH"));
        tk::Application()->Title = QStringLiteral("Brisko");
        tk::Application()->CreateForm(MainFormVar);
    }

    // Runs before every test function and every data row, so each log check sees only that test's
    // commands.
    void init() { QFile::remove(m_opened); }

    void layoutAndCaptions()
    {
        TMainFormVar *form = MainFormVar;
        QCOMPARE(form->Caption(), QStringLiteral("Brisko"));
        // Without a language file the design texts stay, in the language store's font.
        QCOMPARE(form->font().family(), GlobalStringLoader()->ReferenceFont().family());
        QCOMPARE(form->CleanMouseButton->font().family(), GlobalStringLoader()->ReferenceFont().family());
        form->layout()->activate();
        // 548 is Panel1's width of 216 plus the browser's width of 332, side by side at a height
        // of 242.
        QCOMPARE(form->client()->size(), QSize(548, 242));
        // Not resizable.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form->browser->geometry(), QRect(216, 0, 332, 242));
        QCOMPARE(form->Panel1->geometry(), QRect(0, 0, 216, 242));

        const QList<tk::TBitBtn *> buttons = {form->CleanMouseButton, form->CleanKeyboardButton, form->testKeyboard,
                                              form->cleanScreenButton, form->BitBtn1};
        const QStringList captions = {" Clean the &Mouse", "  Clean the &Keyboard", "  &Test the Keyboard",
                                      "  Clean the &Screen", "  E&xit"};
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->text(), captions[i]);
            // Buttons are 49 high but step by 48, so each overlaps the next by one pixel; the
            // fifth starts at 192 and ends at 241, inside the 242-high panel.
            QCOMPARE(buttons[i]->geometry(), QRect(0, 48 * i, 215, 49));
            QVERIFY(!buttons[i]->icon().isNull());
            QCOMPARE(buttons[i]->iconSize(), QSize(32, 32));
            QCOMPARE(buttons[i]->parentWidget(), form->Panel1);
        }
        QCOMPARE(form->BitBtn1->kind(), tk::TBitBtn::Kind::bkClose);

        // Components in creation order, the web pane first.
        QStringList names;
        // Only the first eight names are compared, so later components may follow in any order.
        for (QObject *c : form->components())
            names << c->objectName();
        QCOMPARE(names.mid(0, 8), QStringList({"browser", "Panel1", "CleanMouseButton", "CleanKeyboardButton",
                                               "testKeyboard", "cleanScreenButton", "BitBtn1", "MainMenu1"}));
    }

    void menu()
    {
        TMainFormVar *form = MainFormVar;
        QCOMPARE(form->MainMenu1->actions(), QList<QAction *>({form->File1, form->Help1}));
        QCOMPARE(form->File1->text(), QStringLiteral("&File"));
        QCOMPARE(form->File1->menu()->actions(), QList<QAction *>({form->Exit1}));
        QCOMPARE(form->Exit1->text(), QStringLiteral("E&xit"));
        QStringList help;
        for (QAction *a : form->Help1->menu()->actions())
            help << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(help, QStringList({"&User Manual", "Cleaning &Tips", "-", "Buy Brisko Now!", "Order form",
                                    "Brisko Home Page", "&Lumora Software on the Web", "Check web for Brisko updates",
                                    "Technical Support", "-", "&About..."}));
        QCOMPARE(form->Help1->menu()->defaultAction(), form->BuyBriskoNow1);
        QVERIFY(form->CheckwebforBriskoupdates1->isEnabled());
        QVERIFY(form->About1->isEnabled());
        QVERIFY(form->BuyBriskoNow1->font().bold());
    }

    void updateCommandShowsOneWindow()
    {
        TMainFormVar *form = MainFormVar;
        QVERIFY(!updateForm);
        form->CheckwebforBriskoupdates1->trigger();
        QVERIFY(updateForm);
        // QPointer turns null when the window is deleted, which is what the QTRY_VERIFY after
        // Close waits for.
        QPointer<TupdateForm> first = updateForm;
        QVERIFY(QTest::qWaitForWindowExposed(first));
        // The main window stays usable beside it; the command again brings back the same one,
        // where the user left it.
        QVERIFY(form->isEnabled());
        // The window is moved by an odd offset, so the later position check cannot pass by
        // matching the default placement.
        first->move(first->pos() + QPoint(37, 23));
        const QPoint placed = first->pos();
        first->showMinimized();
        form->CheckwebforBriskoupdates1->trigger();
        QCOMPARE(updateForm, first.data());
        QVERIFY(first->isVisible());
        QVERIFY(!first->isMinimized());
        // The short wait lets any delayed re-placement happen before the position is compared.
        QTest::qWait(200);
        QCOMPARE(first->pos(), placed);
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(
            std::count_if(windows.begin(), windows.end(), [](QWidget *w) { return qobject_cast<TupdateForm *>(w); }),
            1);
        first->Close();
        QTRY_VERIFY(!first);
        QVERIFY(!updateForm);
        form->CheckwebforBriskoupdates1->trigger();
        // Once the first window is gone, the command creates a new instance rather than reviving
        // the old pointer.
        QVERIFY(updateForm && updateForm != first.data());
        updateForm->Close();
        QTRY_VERIFY(!updateForm);
    }

    // Must come before every test that calls engineView, because the view is only made after the
    // first Show.
    void afterCreateRunsOnceTheWindowIsShown()
    {
        // Created but not yet shown: nothing of the web pane exists.
        QVERIFY(!MainFormVar->browser->view());
        MainFormVar->Show();
        QVERIFY(QTest::qWaitForWindowExposed(MainFormVar));
        const WId nativeWindow = MainFormVar->winId();
        QTRY_VERIFY(engineView());
        // Asked for the product form page (which, unreachable here, gives way to the program's own).
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                // The product page may already have been replaced by the program's own page, so
                // earlier history items are searched as well as the current address.
                for (const QWebEngineHistoryItem &item : engineView()->history()->items()) {
                    if (item.url().toString() == website::productFormPage())
                        return true;
                }
                return engineView()->url().toString() == website::productFormPage();
            }(),
            20000);
        // The engine has started and drawn: the main window still has the native window it was
        // first shown with, and the view is inside it.
        QTRY_VERIFY(engineView()->isVisible());
        // An unchanged winId shows that inserting the engine's view did not recreate the main
        // window's native window.
        QCOMPARE(MainFormVar->winId(), nativeWindow);
        QVERIFY(MainFormVar->isVisible());
        QVERIFY(MainFormVar->browser->isAncestorOf(MainFormVar->browser->findChild<QWidget *>("webContainer")));
        // The program's icon has its large sizes by then, for window switchers.
        QVERIFY(QApplication::windowIcon().availableSizes().contains(QSize(256, 256)));
        // The settings were saved then.
        QVERIFY(QFile::exists(m_config.filePath(QStringLiteral("Zentavo/registry.reg"))));
        // The same view pointer 200 ms later shows that the pane does not swap its view after
        // start-up.
        QWebEngineView *view = engineView();
        QTest::qWait(200);
        QCOMPARE(engineView(), view);
    }

    void browserPaneKeepsTheCaption()
    {
        // The page's title differs from the caption, so a pane that copied titles into the window
        // caption would fail the last compare.
        PageServer server("<html><head><title>Another Title</title></head><body>Hello</body></html>");
        QVERIFY(server.isListening());
        QWebEngineView *view = engineView();
        QVERIFY(view);
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        MainFormVar->browser->Navigate(QStringLiteral("http://127.0.0.1:%1/page.html").arg(server.serverPort()));
        QVERIFY(loaded.wait(60000));
        // loadFinished's first argument is the success flag.
        QCOMPARE(loaded.last().first().toBool(), true);
        QTRY_COMPARE(view->title(), QStringLiteral("Another Title"));
        QVERIFY(server.requests >= 1);
        QCOMPARE(MainFormVar->windowTitle(), QStringLiteral("Brisko"));
    }

    // Nothing answers at the default host: the pane shows the program's own page, keeps the
    // address it was asked for, and its links open like the Help menu's.
    void unreachablePageGivesWayToTheProgramsOwn_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened");
        QTest::newRow("support") << "support" << website::supportPage();
        QTest::newRow("buy") << "buy" << website::buyMenuPage();
        // Each row names the id of an element on the program's own page, and the target that
        // clicking it should open.
        QTest::newRow("user manual") << "manual" << ProgramFolder() + "ReadMe.txt";
    }

    void unreachablePageGivesWayToTheProgramsOwn()
    {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        QWebEngineView *view = engineView();
        QVERIFY(view);
        // An empty ReadMe.txt is enough for the manual link to find a file; it is removed at the
        // end.
        QFile manual(ProgramFolder() + "ReadMe.txt");
        QVERIFY(manual.open(QIODevice::WriteOnly));
        manual.close();
        // A port on this machine where nothing listens.
        QTcpServer closed;
        // The free port is bound and then released, so connecting to it is refused at once instead
        // of timing out.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl address(QStringLiteral("http://127.0.0.1:%1/brisko_form.html").arg(closed.serverPort()));
        closed.close();
        MainFormVar->browser->Navigate(address.toString());
        // The address was tried, and the program's page followed it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QWebEngineHistory *history = view->history();
                // Passes only when the entry just before the current one is the requested address
                // and the current entry is a data: URL that has finished loading.
                const int at = history->currentItemIndex();
                return at >= 1 && history->itemAt(at - 1).url() == address &&
                       history->currentItem().url().scheme() == QLatin1String("data") && !view->page()->isLoading();
            }(),
            30000);
        QString text;
        // toPlainText answers through a callback, so each attempt waits 20 ms for it, and
        // QTRY_VERIFY retries until the text is non-empty.
        QTRY_VERIFY([&] {
            view->page()->toPlainText([&](const QString &plain) { text = plain; });
            QTest::qWait(20);
            return !text.isEmpty();
        }());
        QVERIFY(text.contains(QLatin1String("Cleaning tips")));
        QVERIFY(text.contains(QLatin1String("Clean the Keyboard")));
        QVERIFY(text.contains(QLatin1String("Technical Support")));
        QCOMPARE(MainFormVar->windowTitle(), QStringLiteral("Brisko"));

        view->page()->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(link));
        QTRY_COMPARE(readOpened(m_opened), QStringList({"1", opened}));
        // Followed outside, not in the pane.
        QTest::qWait(300);
        // The pane still shows the data: page, so the click opened its target outside the pane.
        QCOMPARE(view->history()->currentItem().url().scheme(), QStringLiteral("data"));
        QFile::remove(ProgramFolder() + "ReadMe.txt");
    }

    void accessKeys()
    {
        TMainFormVar *form = MainFormVar;
        const QList<QPair<tk::TBitBtn *, QKeySequence>> keys = {
            {form->CleanMouseButton, QKeySequence(Qt::ALT | Qt::Key_M)},
            {form->CleanKeyboardButton, QKeySequence(Qt::ALT | Qt::Key_K)},
            {form->testKeyboard, QKeySequence(Qt::ALT | Qt::Key_T)},
            {form->cleanScreenButton, QKeySequence(Qt::ALT | Qt::Key_S)},
            {form->BitBtn1, QKeySequence(Qt::ALT | Qt::Key_X)},
        };
        // mnemonic takes the key after "&", so " Clean the &Mouse" gives Alt+M.
        for (const auto &[button, key] : keys)
            QCOMPARE(QKeySequence::mnemonic(button->text()), key);
    }

    void profileCommandCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("opened");
        // Codes 0, 1 and 5 are expected to open nothing, and codes 2 to 4 to open one target each.
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("1") << 1 << QString();
        QTest::newRow("2: order form") << 2 << ProgramFolder() + "Order.txt";
        QTest::newRow("3: home page") << 3 << website::home();
        QTest::newRow("4: products") << 4 << ProgramFolder() + "Products.txt";
        QTest::newRow("5") << 5 << QString();
    }

    void profileCommandCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, opened);
        // The documents exist beside the program, as they do when installed.
        for (const char *name : {"Order.txt", "Products.txt"}) {
            QFile f(ProgramFolder() + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ProductProfile()->OnCommand(nullptr, code);
        if (opened.isEmpty()) {
            // A QTRY would pass at once on an empty log, so a fixed wait comes first to give a
            // wrong command time to write.
            QTest::qWait(300);
            QCOMPARE(readOpened(m_opened), QStringList());
        } else {
            QTRY_COMPARE(readOpened(m_opened), QStringList({"1", opened}));
        }
        QFile::remove(ProgramFolder() + "Order.txt");
        QFile::remove(ProgramFolder() + "Products.txt");
    }

    void menuCommandsOpenTheirPages_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("opened");
        QTest::newRow("cleaning tips") << "BriskoHomePage2" << website::productPage();
        QTest::newRow("home page") << "BriskoHomePage1" << website::productPage();
        QTest::newRow("buy") << "BuyBriskoNow1" << website::home() + "/buy";
        QTest::newRow("maker") << "LumoraSoftwareontheWeb1" << website::home();
        QTest::newRow("support") << "TechnicalSupport1" << website::home() + "/support.html";
    }

    void menuCommandsOpenTheirPages()
    {
        QFETCH(QString, item);
        QFETCH(QString, opened);
        // Looks the component up by object name; a missing name or a non-action fails at QVERIFY.
        auto *action = qobject_cast<QAction *>(MainFormVar->findComponent(item));
        QVERIFY(action);
        action->trigger();
        QTRY_COMPARE(readOpened(m_opened), QStringList({"1", opened}));
    }

    void missingDocumentOpensNothing()
    {
        // With the manual removed, neither an opened target nor a modal error box is expected.
        QFile::remove(ProgramFolder() + "ReadMe.txt");
        MainFormVar->Usermanual1->trigger();
        QTest::qWait(300);
        QCOMPARE(readOpened(m_opened), QStringList());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void cleaningCommandMakesAFreshWindowEachTime()
    {
        QList<QPointer<tk::TForm>> windows;
        for (int use = 0; use < 2; ++use) {
            // Queued before the click, so the timer fires inside the modal window's event loop and
            // records and closes the window while the click is still in progress.
            QTimer::singleShot(0, this, [&] {
                QTRY_VERIFY(QApplication::activeModalWidget());
                windows << black;
                // The main window must either not be active or have the cleaning window as its
                // active modal.
                QVERIFY(!MainFormVar->isActiveWindow() || QApplication::activeModalWidget() == black);
                black->Close();
            });
            MainFormVar->cleanScreenButton->click();
            // Released once the command is over, after the current event.
            QVERIFY(windows.size() == use + 1 && windows.last());
            // windows[0] is already null when the second entry is still alive, so the two uses got
            // distinct windows.
            QTRY_VERIFY(windows.last().isNull());
        }
        QCOMPARE(windows.size(), 2);
    }

    void exitClosesTheWindowAndStartsNothing()
    {
        QVERIFY(MainFormVar->isVisible());
        // topLevelWidgets also counts hidden windows, so an equal count means the exit made no new
        // window.
        const int windowsBefore = QApplication::topLevelWidgets().size();
        MainFormVar->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(MainFormVar));
        // Through the window system, where access keys are resolved.
        QTest::keyClick(MainFormVar->windowHandle(), Qt::Key_X, Qt::AltModifier);
        QTRY_VERIFY(!MainFormVar->isVisible());
        QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void cleanupTestCase() { tk::Application()->destroyForms(); }
};

// configureEngine runs before the QApplication is constructed, and qExec then runs one
// TestMainWindow's slots in declaration order, on which the shared form's state depends.
int main(int argc, char *argv[])
{
    BrowserPane::configureEngine();
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_mainwindow.moc"
