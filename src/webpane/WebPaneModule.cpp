#include "webpane/WebView.h"

#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

class EngineView : public WebView
{
public:
    explicit EngineView(QWidget *parent) : m_view(new QWebEngineView(parent))
    {
        m_view->setObjectName(QStringLiteral("webView"));
        QWebEngineSettings *settings = m_view->settings();
        // Images, videos and sounds load; scripts run and report their errors as usual.
        settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        // Never connected to titleChanged: the page's title does not become the window's caption.
    }

    QWidget *widget() override { return m_view; }
    void navigate(const QString &address) override { m_view->load(QUrl(address)); }

private:
    QWebEngineView *m_view;
};

} // namespace

extern "C" Q_DECL_EXPORT WebView *briskoCreateWebView(QWidget *parent)
{
    return new EngineView(parent);
}
