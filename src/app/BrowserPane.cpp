#include "app/BrowserPane.h"

#include <QCoreApplication>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

BrowserPane::BrowserPane(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void BrowserPane::configureEngine()
{
    // The engine shares the application's graphics context. Chromium refuses to run its sandbox
    // as root, so root (a CI machine) goes without it; an ordinary user keeps it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void BrowserPane::Navigate(const QString &address)
{
    if (!m_view) {
        m_view = new QWebEngineView(this);
        m_view->setObjectName(QStringLiteral("webView"));
        QWebEngineSettings *settings = m_view->settings();
        // Images, videos and sounds load; scripts run and report their errors as usual.
        settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        layout()->addWidget(m_view);
        // Never connected to titleChanged: the page's title does not become the window's caption.
    }
    m_view->load(QUrl(address));
}
