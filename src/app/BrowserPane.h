#pragma once

#include <QPointer>
#include <QWidget>

#include <QWebEngineView>

// The main window's web pane. It stays an empty area until told to navigate, so the browser
// engine starts only once the main window is on screen.
class BrowserPane : public QWidget
{
    Q_OBJECT

public:
    explicit BrowserPane(QWidget *parent = nullptr);

    // Prepares the web engine; call before the application object exists.
    static void configureEngine();

    void Navigate(const QString &address);
    QWebEngineView *view() const { return m_view; }

private:
    QPointer<QWebEngineView> m_view;
};
