#include "app/BrowserPane.h"

#include "webpane/WebView.h"

#include <QCoreApplication>
#include <QFile>
#include <QVBoxLayout>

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

// The view's widget belongs to this pane and goes with it; the view object only refers to it.
BrowserPane::~BrowserPane() = default;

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
    m_view.reset(create(this));
    m_widget = m_view->widget();
    layout()->addWidget(m_widget);
    return true;
}

void BrowserPane::Navigate(const QString &address)
{
    if (createView())
        m_view->navigate(address);
}
