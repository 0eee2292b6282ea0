#include "app/BrowserPane.h"

#include "webpane/WebView.h"

#include <QCoreApplication>
#include <QFile>
#include <QVBoxLayout>
#include <QWindow>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The module beside the program; else wherever the program's own library path finds it. The
// module stays loaded for the rest of the process, as the engine cannot be unloaded.
CreateWebViewFunction loadModule()
{
    const QByteArray beside = QFile::encodeName(QCoreApplication::applicationDirPath()) + "/" BRISKO_WEBPANE_MODULE;
    void *module = dlopen(beside.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        module = dlopen(BRISKO_WEBPANE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        qWarning("The web pane stays empty: %s", dlerror());
        return nullptr;
    }
    return reinterpret_cast<CreateWebViewFunction>(dlsym(module, BRISKO_WEBPANE_ENTRY));
}

} // namespace

BrowserPane::BrowserPane(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The view's widget belongs to its host window, which goes with this pane; the view object only
// refers to it. The host goes first, before the container that embeds its window.
BrowserPane::~BrowserPane()
{
    delete m_host;
}

void BrowserPane::configureEngine()
{
    // Chromium refuses to run its sandbox as root, so root (a CI machine) goes without it; an
    // ordinary user keeps it.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QWidget *BrowserPane::view() const
{
    return m_widget;
}

bool BrowserPane::createView()
{
    if (m_view)
        return true;
    if (m_moduleMissing)
        return false;
    CreateWebViewFunction create = loadModule();
    if (!create) {
        m_moduleMissing = true;
        return false;
    }
    // The host is a window of its own, so the view's OpenGL surface is the host's and never the
    // main window's; the container makes it a native child window of the pane.
    m_host = new QWidget(nullptr, Qt::FramelessWindowHint);
    m_host->setObjectName(QStringLiteral("webHost"));
    auto *hostLayout = new QVBoxLayout(m_host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_view.reset(create(m_host));
    m_widget = m_view->widget();
    hostLayout->addWidget(m_widget);
    m_host->resize(size());
    m_host->winId();
    QWidget *container = QWidget::createWindowContainer(m_host->windowHandle(), this);
    container->setObjectName(QStringLiteral("webContainer"));
    layout()->addWidget(container);
    return true;
}

void BrowserPane::Navigate(const QString &address)
{
    if (createView())
        m_view->navigate(address);
}
