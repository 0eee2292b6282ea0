#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class WebView;

// The main window's web pane. It stays an empty area until told to navigate; only then is the
// browser engine loaded and started, so it costs the start of the program nothing. Without the
// engine's module the pane simply stays empty. A page that cannot be loaded (no network, a host
// that does not answer) gives way to a page shipped with the program.
//
// The engine draws through OpenGL. A view placed straight in the main window would make Qt
// replace the main window's native window with an OpenGL one when the engine starts: the window
// would vanish and come back, and a click at that moment would be lost. So the view lives in a
// window of its own, embedded in the pane as a native child window with its own surface, and the
// main window keeps its native window for its whole life. The keyboard stays with the main
// window: a click in the page gives the pane the focus, and the pane passes keys to the view.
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

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    bool createView();
    QWidget *keyTarget() const;

    std::unique_ptr<WebView> m_view;
    QPointer<QWidget> m_widget;
    // The view's own window, embedded in the pane; it holds the view.
    QPointer<QWidget> m_host;
    bool m_moduleMissing = false;
};
