#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The web view of the main window's pane. It lives in a module of its own that is loaded only
// when the pane first navigates, so the browser engine's libraries cost nothing at start.
class WebView
{
public:
    virtual ~WebView() = default;

    // The view's widget, owned by the parent it was created with.
    virtual QWidget *widget() = 0;
    virtual void navigate(const QString &address) = 0;
    // Shown instead of the engine's error page when a page cannot be loaded. Its links go to
    // `openLink` instead of being followed in the view.
    virtual void setFallback(const QString &html, std::function<void(const QUrl &)> openLink) = 0;
};

// The module's one entry point: creates a view as a child of `parent`.
using CreateWebViewFunction = WebView *(*)(QWidget *parent);

#define BRISKO_WEBPANE_MODULE "libbrisko-webpane.so"
#define BRISKO_WEBPANE_ENTRY "briskoCreateWebView"
