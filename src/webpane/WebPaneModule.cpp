#include "webpane/WebView.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWidget>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

// Qt's global share context, which the engine renders with. Qt makes one at start when asked
// before the application exists, but that loads the whole OpenGL stack into every start; the
// engine is loaded late, so its context is made here, late too.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

void ensureShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
}

// The view draws through a texture, which makes Qt give its window an OpenGL surface; a window
// that already exists is replaced for that, and an embedded one falls out of its container. A
// hidden texture-drawn child, there before the window is made, makes it OpenGL from the start.
void prepareWindow(QWidget *parent)
{
    if (parent && !parent->window()->testAttribute(Qt::WA_WState_Created))
        (new QQuickWidget(parent))->hide();
}

// A page that hands the fallback page's links to the program instead of following them, and
// keeps the engine's own error page's script chatter off standard error.
class EnginePage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

    bool showingFallback = false;
    std::function<void(const QUrl &)> openLink;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (showingFallback && type == NavigationTypeLinkClicked && openLink) {
            openLink(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        if (source.startsWith(QLatin1String("chrome-error:")) || source.startsWith(QLatin1String("chrome:")))
            return;
        QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    }
};

class EngineView : public WebView
{
public:
    explicit EngineView(QWidget *parent) : m_view(new QWebEngineView(parent))
    {
        m_view->setObjectName(QStringLiteral("webView"));
        m_page = new EnginePage(m_view);
        m_view->setPage(m_page);
        // The fallback's own load starts after setHtml returns; any other load leaves it.
        QObject::connect(m_view, &QWebEngineView::loadStarted, m_view, [this] {
            if (m_fallbackPending)
                m_fallbackPending = false;
            else
                m_page->showingFallback = false;
        });
        QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this](bool ok) {
            if (ok || m_fallback.isEmpty() || m_page->showingFallback)
                return;
            // The page keeps the address it was asked for; only its content is the program's.
            const QUrl address = m_page->requestedUrl();
            m_page->showingFallback = true;
            m_fallbackPending = true;
            m_page->setHtml(m_fallback, address);
        });
        QWebEngineSettings *settings = m_view->settings();
        // Images, videos and sounds load; scripts run and report their errors as usual.
        settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        // Never connected to titleChanged: the page's title does not become the window's caption.
    }

    QWidget *widget() override { return m_view; }
    void navigate(const QString &address) override { m_view->load(QUrl(address)); }
    void setFallback(const QString &html, std::function<void(const QUrl &)> openLink) override
    {
        m_fallback = html;
        m_page->openLink = std::move(openLink);
    }

private:
    QWebEngineView *m_view;
    EnginePage *m_page;
    QString m_fallback;
    bool m_fallbackPending = false;
};

} // namespace

extern "C" Q_DECL_EXPORT WebView *briskoCreateWebView(QWidget *parent)
{
    ensureShareContext();
    prepareWindow(parent);
    return new EngineView(parent);
}
