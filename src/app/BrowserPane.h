#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class WebView;

// The main window's web pane. It stays an empty area until told to navigate; only then is the
// browser engine loaded and started, so it costs the start of the program nothing. Without the
// engine's module the pane simply stays empty. A page that cannot be loaded (no network, a host
// that does not answer) gives way to a page shipped with the program.
class BrowserPane : public QWidget
{
    Q_OBJECT

public:
    explicit BrowserPane(QWidget *parent = nullptr);
    ~BrowserPane() override;

    // Prepares the web engine's environment; call before the application object exists.
    static void configureEngine();

    void Navigate(const QString &address);
    // The web view's widget once the pane has navigated, else null.
    QWidget *view() const;

    // The page shown when a page cannot be loaded: the product, cleaning tips and the Help
    // menu's links, in the program's colours and font.
    QString fallbackPage() const;

private:
    bool createView();

    std::unique_ptr<WebView> m_view;
    QPointer<QWidget> m_widget;
    bool m_moduleMissing = false;
};
