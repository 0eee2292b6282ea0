#include "webpane/WebView.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWidget>
#include <QUrl>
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
    ensureShareContext();
    prepareWindow(parent);
    return new EngineView(parent);
}
