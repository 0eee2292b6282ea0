// Where a centred window lands, frame included, on the screen the test runs on (the test is
// registered for several screen sizes, with and without a window manager).
#include "toolkit/Form.h"

#include <QApplication>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

class TestFormPlace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void centredWithItsFrame_data();
    void centredWithItsFrame();

private:
    QProcess m_windowManager;
    QTemporaryDir m_home;
};

void TestFormPlace::initTestCase()
{
    const QString wm = qEnvironmentVariable("BRISKO_TEST_WM");
    if (wm.isEmpty())
        return;
    const QString program = QStandardPaths::findExecutable(wm);
    if (program.isEmpty())
        QSKIP("the window manager to test under is not installed");
    // A home of its own: managers started side by side on other displays share nothing.
    QVERIFY(m_home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    m_windowManager.setProcessEnvironment(environment);
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.start(program, {});
    QVERIFY(m_windowManager.waitForStarted());
    // Running once it has announced itself on the root window.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return xprop.waitForFinished() && xprop.readAllStandardOutput().contains("window id");
        }(),
        10000);
    // The manager announces itself before it manages windows: a window mapped in that moment
    // can stay unmanaged and unseen. Map a first one until the manager shows it.
    QWidget canary;
    bool managed = false;
    for (int attempt = 0; attempt < 10 && !managed; ++attempt) {
        canary.show();
        managed = QTest::qWaitForWindowExposed(&canary, 3000);
        canary.hide();
    }
    QVERIFY(managed);
}

void TestFormPlace::cleanupTestCase()
{
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        m_windowManager.waitForFinished();
    }
}

void TestFormPlace::centredWithItsFrame_data()
{
    QTest::addColumn<bool>("menu");
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<QSize>("client");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QTest::newRow("menu and fixed size, as the main window") << true << false << QSize(548, 242);
    QTest::newRow("menu, resizable") << true << true << QSize(400, 300);
    QTest::newRow("fixed, no menu") << false << false << QSize(300, 120);
    QTest::newRow("larger than the screen") << true << false << screen + QSize(200, 300);
    QTest::newRow("taller than the screen") << false << false << QSize(200, screen.height() + 100);
}

void TestFormPlace::centredWithItsFrame()
{
    QFETCH(bool, menu);
    QFETCH(bool, resizable);
    QFETCH(QSize, client);

    // Shown twice: the second time another framed window is on screen to learn the frame from.
    std::unique_ptr<tk::TForm> first;
    for (int round = 0; round < 2; ++round) {
        auto form = std::make_unique<tk::TForm>();
        form->setCaption(QStringLiteral("Centred"));
        if (!resizable)
            form->SetWindowLong(tk::GWL_STYLE, tk::WS_CAPTION | tk::WS_SYSMENU | tk::WS_CLIPCHILDREN);
        form->setPosition(tk::TPosition::poScreenCenter);
        if (menu) {
            auto *bar = new QMenuBar(form.get());
            bar->addMenu(QStringLiteral("&Help"));
            form->setMainMenu(bar);
        }
        form->setClientSize(client.width(), client.height());
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get(), 15000));

        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(form->ClientWidth(), client.width());
        QCOMPARE(form->ClientHeight(), client.height());
        auto expected = [&] {
            QRect outer(QPoint(0, 0), form->size().grownBy(form->windowHandle()->frameMargins()));
            outer.moveCenter(area.center());
            outer.moveTop(std::max(outer.top(), area.top()));
            outer.moveLeft(std::max(outer.left(), area.left()));
            return outer.topLeft();
        };
        // The window manager may frame and place the window a moment after it is exposed.
        QTRY_COMPARE_WITH_TIMEOUT(form->frameGeometry().topLeft(), expected(), 3000);
        QCOMPARE(form->frameGeometry().size(), form->size().grownBy(form->windowHandle()->frameMargins()));
        if (round == 0)
            first = std::move(form);
    }
}

QTEST_MAIN(TestFormPlace)
#include "test_formplace.moc"
