#include "cleaning/companions.h"

#include "platform/WindowSystem.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace fullscreen {

Companions::Companions(tk::TForm *form) : QObject(form), m_form(form)
{
    setObjectName(QStringLiteral("companions"));
    form->installEventFilter(this);
    auto *app = qGuiApp;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, &Companions::update, Qt::UniqueConnection);
        update();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
        // Its companion goes now, before Qt moves it onto a screen that is left.
        if (auto it = m_windows.find(screen); it != m_windows.end()) {
            remove(it.value());
            m_windows.erase(it);
        }
        QMetaObject::invokeMethod(this, &Companions::update, Qt::QueuedConnection);
    });
    connect(app, &QGuiApplication::primaryScreenChanged, this, &Companions::update);
    for (QScreen *screen : QGuiApplication::screens())
        connect(screen, &QScreen::geometryChanged, this, &Companions::update);
}

Companions::~Companions()
{
    removeAll();
}

QList<QWidget *> Companions::windows() const
{
    QList<QWidget *> shown;
    for (const QPointer<QWidget> &window : m_windows) {
        if (window)
            shown.append(window);
    }
    return shown;
}

bool Companions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form) {
        if (event->type() == QEvent::Show)
            update();
        else if (event->type() == QEvent::Hide)
            removeAll();
    }
    return QObject::eventFilter(watched, event);
}

void Companions::update()
{
    // A screen that went away takes its companion with it; the rest follow their screen.
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (!screens.contains(it.key()) || it.key() == QGuiApplication::primaryScreen() || !m_form->isVisible()) {
            remove(it.value());
            it = m_windows.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_form->isVisible())
        return;
    for (QScreen *screen : screens) {
        if (screen == QGuiApplication::primaryScreen())
            continue;
        QPointer<QWidget> &companion = m_windows[screen];
        if (!companion) {
            // On Wayland the compositor alone decides where the keyboard goes (it may follow the
            // pointer onto this monitor): the companion takes keys there as the background.
            const bool wayland = windowsystem::isWayland();
            companion = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                 (wayland ? Qt::WindowFlags() : Qt::WindowDoesNotAcceptFocus));
            companion->setObjectName(QStringLiteral("companion"));
            companion->setWindowTitle(m_form->windowTitle());
            QPalette colours = companion->palette();
            colours.setColor(QPalette::Window, m_form->palette().color(QPalette::Window));
            companion->setPalette(colours);
            companion->setAutoFillBackground(true);
            companion->setCursor(m_form->cursor());
            // Controls carried onto it keep the window's look.
            companion->setFont(m_form->font());
            // Owned by the window: it goes with it, and input on it is the window's.
            tk::makeBackgroundOf(companion, m_form);
            // A Wayland client cannot place a window: it asks for full screen on an output.
            companion->setScreen(screen);
            companion->setGeometry(screen->geometry());
            // Full screen where a window manager places windows; the geometry alone elsewhere.
            // Never activated: the keyboard stays with the window.
            companion->setWindowState(Qt::WindowFullScreen);
            companion->show();
        }
        if (companion->geometry() != screen->geometry())
            companion->setGeometry(screen->geometry());
        companion->raise();
    }
}

void Companions::removeAll()
{
    for (const QPointer<QWidget> &companion : std::as_const(m_windows))
        remove(companion);
    m_windows.clear();
}

void Companions::remove(QWidget *companion)
{
    if (!companion)
        return;
    // Controls carried onto it come home, where they were on the window, unless the window is
    // being destroyed (its own part is gone already) and they go with it.
    const bool formAlive = qobject_cast<tk::TForm *>(static_cast<QObject *>(m_form)) != nullptr;
    for (QWidget *control : companion->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!formAlive)
            break;
        if (control->isWindow())
            continue;
        const bool shown = !control->isHidden();
        control->setParent(m_form->client());
        control->setVisible(shown);
    }
    companion->hide();
    companion->deleteLater();
}

QPoint Companions::carry(QWidget *control, const QPoint &formPoint)
{
    const QPoint global = m_form->mapToGlobal(formPoint);
    QWidget *holder = m_form->client();
    if (!m_form->geometry().contains(global)) {
        for (QWidget *companion : windows()) {
            if (companion->geometry().contains(global))
                holder = companion;
        }
    }
    if (control->parentWidget() != holder) {
        const bool shown = !control->isHidden();
        control->setParent(holder);
        control->setVisible(shown);
    }
    return holder->mapFromGlobal(global);
}

Companions *companionsOf(tk::TForm *form)
{
    return form ? form->findChild<Companions *>(QStringLiteral("companions"), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace fullscreen
