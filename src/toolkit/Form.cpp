/*
 * Implements the window base: component ownership, window styles mapped to Qt window flags,
 * placement when shown, modal showing, closing and posted messages. Closing goes through doClose,
 * which runs OnClose with caHide as its default: from the close box via closeEvent and Close, and
 * in a modal window from ShowModal's loop, which Close and setModalResult end by quitting the
 * nested event loop. Posted messages travel as a private event type through event() to WndProc,
 * and event() also runs BeforeDestruction on deferred deletion so OnDestroy comes before a
 * released window dies. Steps that need the window on screen wait in a list until its native
 * window is exposed.
 */
#include "toolkit/Form.h"

#include "toolkit/Application.h"
#include "toolkit/EventDispatch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace tk {

namespace {

// One event type registered with Qt for the whole program, so posted messages cannot clash with
// other custom events.
const QEvent::Type MessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent
{
public:
    // Carries a copy of the message; Qt owns the posted event and deletes it after delivery.
    explicit MessageEvent(const TMessage &message) : QEvent(MessageEventType), message(message) {}
    TMessage message;
};

} // namespace

// Without a menu the window is its own client area; the default style is a resizable framed window
// with caption, system menu and minimize and maximize boxes.
TForm::TForm(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_client(this)
    , m_style(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN)
{
    // Called by every form's constructor, so dispatch is in place before any window's events
    // arrive.
    installEventDispatch();
    // Closing only hides; deletion is decided by close actions and Release.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Turns the default style into window flags before the first show.
    applyStyle();
}

TForm::~TForm()
{
    // The components die after this object's members; they must not report back to it.
    for (QObject *component : std::as_const(m_components))
        disconnect(component, &QObject::destroyed, this, nullptr);
}

// The flag makes OnDestroy run once, whether the application or deferred deletion calls first; an
// error in it is shown and does not stop the deletion.
void TForm::BeforeDestruction()
{
    if (m_destroying)
        return;
    m_destroying = true;
    guarded([this] { OnDestroy(this); });
}

// Names are not checked for duplicates, and findComponent returns the earliest added of equal
// names; a destroyed component leaves the list through its destroyed signal.
void TForm::addComponent(QObject *component, const QString &name)
{
    component->setObjectName(name);
    m_components.append(component);
    // A component that is not a child of some widget of the window still dies with it.
    if (!component->parent())
        component->setParent(this);
    connect(component, &QObject::destroyed, this, [this](QObject *gone) { m_components.removeAll(gone); });
}

// Compares names ignoring case, so "button1" finds "Button1"; null when nothing matches.
QObject *TForm::findComponent(const QString &name) const
{
    for (QObject *c : m_components) {
        if (c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

// Only the first menu is taken. The window gets a vertical layout with the menu bar on top and a
// new client widget below it, which client() returns from then on; controls already placed on the
// window itself are not moved.
void TForm::setMainMenu(QMenuBar *menu)
{
    if (m_menu)
        return;
    m_menu = menu;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menu);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    layout->addWidget(m_client);
}

int TForm::ClientWidth() const
{
    // The client spans the window's full width, so the window's width serves with or without a
    // menu.
    return width();
}

int TForm::ClientHeight() const
{
    return m_client == this ? height() : m_client->height();
}

// With a menu the client gets the fixed size and the layout sizes the window: fixed when
// WS_THICKFRAME is clear, otherwise resized to the client plus the bar's hinted height, e.g.
// 400x300 with a 22-high bar gives 400x322.
void TForm::setClientSize(int width, int height)
{
    if (m_client != this) {
        // The window takes the menu bar's height on top of the client area.
        m_client->setFixedSize(width, height);
        layout()->setSizeConstraint(isResizable() ? QLayout::SetDefaultConstraint : QLayout::SetFixedSize);
        if (isResizable())
            resize(width, height + m_menu->sizeHint().height());
        return;
    }
    // A resizable window first drops the limits an earlier fixed size left, so the user can resize
    // it afterwards.
    if (isResizable()) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(width, height);
    } else {
        setFixedSize(width, height);
    }
}

void TForm::setClientWidth(int width)
{
    setClientSize(width, ClientHeight());
}

void TForm::setClientHeight(int height)
{
    setClientSize(ClientWidth(), height);
}

// Only GWL_STYLE is answered, other indexes give 0; WS_VISIBLE is never stored and comes from the
// widget's visibility at the time of reading.
quint32 TForm::GetWindowLong(int index) const
{
    if (index != GWL_STYLE)
        return 0;
    return m_style | (isVisible() ? WS_VISIBLE : 0);
}

void TForm::SetWindowLong(int index, quint32 value)
{
    if (index != GWL_STYLE)
        return;
    // WS_VISIBLE is stripped, so setting or clearing it neither shows nor hides the window.
    m_style = value & ~WS_VISIBLE;
    applyStyle();
}

void TForm::setStayOnTop(bool onTop)
{
    m_stayOnTop = onTop;
    applyStyle();
}

void TForm::applyStyle()
{
    Qt::WindowFlags flags = Qt::Window;
    // WS_CAPTION is WS_BORDER plus WS_DLGFRAME and both must be set: a style with only WS_BORDER
    // is frameless. With a caption, each button appears only when its style bit is set.
    if ((m_style & WS_CAPTION) != WS_CAPTION) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (m_style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (m_style & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        if (m_style & WS_MAXIMIZEBOX)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    if (m_stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    // Qt hides a window when its flags change, so equal flags are skipped and a visible window is
    // shown again afterwards.
    if (flags == windowFlags())
        return;
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

void TForm::showWindow()
{
    // wsMaximized shows maximized, or full screen when frameless; wsMinimized is shown like
    // wsNormal. Centring first uses the guessed frame and repeats once on screen if the real frame
    // differs.
    if (m_initialState == TWindowState::wsMaximized) {
        // A window without a frame that is maximized covers the whole screen, panels included.
        if (windowFlags() & Qt::FramelessWindowHint)
            showFullScreen();
        else
            showMaximized();
    } else {
        if (m_position == TPosition::poScreenCenter) {
            placeAtScreenCentre(expectedFrameMargins());
            show();
            // The window manager's frame is known for sure only once the window is on screen.
            whenOnScreen([this] {
                QWindow *window = windowHandle();
                if (window && m_position == TPosition::poScreenCenter && window->frameMargins() != m_placedWithFrame)
                    placeAtScreenCentre(window->frameMargins());
            });
        } else {
            show();
        }
    }
    // Raising and activating bring the window to the front whichever way it was shown.
    raise();
    activateWindow();
}

QMargins TForm::expectedFrameMargins() const
{
    // Frameless windows have no margins; with no visible framed window to copy from, the result is
    // empty and the window's own area, not its frame, gets centred.
    if (windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (QWindow *window = windowHandle(); window && window->isVisible())
        return window->frameMargins();
    // Before the first showing the window manager has not framed this window yet; another framed
    // window of the program shows what its frame will be.
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other != this && other->isVisible() && other->windowHandle() &&
            !(other->windowFlags() & (Qt::FramelessWindowHint | Qt::Popup | Qt::ToolTip)) && !other->isFullScreen() &&
            !other->isMaximized())
            return other->windowHandle()->frameMargins();
    }
    return {};
}

// E.g. a 400x300 window with left margin 1 and top margin 30, right and bottom 1, on a 1920x1040
// area at the origin: the outer rect of 402x331 lands at (759, 354) and the widget itself at (760,
// 384).
void TForm::placeAtScreenCentre(const QMargins &frame)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The menu bar and a fixed client size make the window's real size only when its layout
    // runs; centring an unsized window would centre the default size.
    ensurePolished();
    if (QLayout *own = layout())
        own->activate();
    const QRect area = screen->availableGeometry();
    QRect outer = QRect(QPoint(0, 0), size()).marginsAdded(frame);
    outer.moveCenter(area.center());
    // A window larger than the screen keeps its title bar and left edge on it.
    if (outer.top() < area.top())
        outer.moveTop(area.top());
    if (outer.left() < area.left())
        outer.moveLeft(area.left());
    // Kept so the check after showing can tell whether the real frame differs from the one used
    // here.
    m_placedWithFrame = frame;
    setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size()));
}

void TForm::Show()
{
    showWindow();
}

// Loops until doClose allows closing: a caNone from OnClose clears the result and waits again. The
// window is hidden and not released, since doClose releases nothing while the loop pointer is set.
int TForm::ShowModal()
{
    // Every other window of the program is blocked until this one closes.
    setWindowModality(Qt::ApplicationModal);
    m_modalResult = mrNone;
    showWindow();
    QEventLoop loop;
    m_modalLoop = &loop;
    for (;;) {
        // A result already set when a round starts skips waiting for one.
        if (m_modalResult == mrNone)
            loop.exec();
        if (m_modalResult == mrNone) // the application is quitting
            m_modalResult = mrCancel;
        if (doClose())
            break;
        m_modalResult = mrNone;
        if (QCoreApplication::closingDown())
            break;
    }
    m_modalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return m_modalResult;
}

// mrNone is only stored; any other result ends a running modal loop, after which ShowModal asks
// OnClose.
void TForm::setModalResult(int result)
{
    m_modalResult = result;
    if (result != mrNone && m_modalLoop)
        m_modalLoop->quit();
}

// Runs the close handler; true when the window may close.
bool TForm::doClose()
{
    // caHide stays when OnClose leaves the action alone; every action except caNone lets the
    // window close.
    TCloseAction action = TCloseAction::caHide;
    guarded([&] { OnClose(this, action); });
    if (action == TCloseAction::caFree && !m_modalLoop)
        Release();
    return action != TCloseAction::caNone;
}

// A modal window only ends its loop with mrCancel and lets ShowModal ask. m_closing keeps a Close
// from inside OnClose from asking again. Closing the main form asks the application to terminate.
void TForm::Close()
{
    if (m_modalLoop) {
        setModalResult(mrCancel);
        return;
    }
    if (m_closing)
        return;
    m_closing = true;
    const bool mayClose = doClose();
    m_closing = false;
    if (!mayClose)
        return;
    hide();
    if (Application()->MainForm() == this)
        Application()->Terminate();
}

void TForm::Release()
{
    // Deletion waits for the event loop; event() sees DeferredDelete and runs BeforeDestruction
    // before Qt deletes.
    deleteLater();
}

void TForm::PostMessage(quint32 msg, quintptr wParam, qintptr lParam)
{
    // Queued, not run: WndProc gets it from the event loop after the current event, with Result
    // starting at 0.
    QCoreApplication::postEvent(this, new MessageEvent(TMessage{msg, wParam, lParam, 0}));
}

// Every message is ignored here; windows that post messages handle them in their own override.
void TForm::WndProc(TMessage &)
{}

// create() makes the native window when there is none yet, so there is one to watch before the
// first show; removing the filter before installing it keeps a single copy however many steps
// wait.
void TForm::whenOnScreen(std::function<void()> step)
{
    QWindow *window = windowHandle();
    if (window && window->isExposed()) {
        step();
        return;
    }
    m_onScreen.append(std::move(step));
    if (!window) {
        create();
        window = windowHandle();
    }
    window->removeEventFilter(this);
    window->installEventFilter(this);
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    // Steps run only if the window is still exposed when the timer fires; the list is emptied
    // before any step runs, so no step runs twice. Events are never swallowed here.
    if (event->type() == QEvent::Expose && watched == windowHandle() && !m_onScreen.isEmpty()) {
        // The exposure is painted when Qt handles it; the steps follow from the message loop.
        QTimer::singleShot(0, this, [this] {
            QWindow *window = windowHandle();
            if (!window || !window->isExposed())
                return;
            const QList<std::function<void()>> steps = std::exchange(m_onScreen, {});
            for (const std::function<void()> &step : steps)
                guarded(step);
        });
    }
    return QWidget::eventFilter(watched, event);
}

// Components are told in creation order; an error from Loaded is not guarded and leaves here
// before OnCreate runs.
void TForm::afterConstruction()
{
    for (QObject *component : std::as_const(m_components)) {
        if (auto *loadable = dynamic_cast<Loadable *>(component))
            loadable->Loaded();
    }
    guarded([this] { OnCreate(this); });
}

bool TForm::event(QEvent *event)
{
    // DeferredDelete reaches here after Release; Qt's own handling then goes on and deletes the
    // window. Private messages are consumed and never reach QWidget.
    if (event->type() == QEvent::DeferredDelete)
        BeforeDestruction();
    if (event->type() == MessageEventType) {
        TMessage &message = static_cast<MessageEvent *>(event)->message;
        guarded([&] { WndProc(message); });
        return true;
    }
    return QWidget::event(event);
}

void TForm::closeEvent(QCloseEvent *event)
{
    // The close box and the window manager's close go through the window's own close.
    event->ignore();
    Close();
}

// Walks QObject parents, so a control in a separate window owned by the form still finds it; for
// forms nested in forms the innermost is returned.
TForm *formOf(QObject *control)
{
    for (QObject *o = control; o; o = o->parent()) {
        if (auto *form = qobject_cast<TForm *>(o))
            return form;
    }
    return nullptr;
}

namespace {

constexpr const char *backgroundProperty = "_tk_backgroundOf";

} // namespace

void makeBackgroundOf(QWidget *window, TForm *form)
{
    // Reparenting with Qt::Window keeps it a separate top-level window owned by the form; the
    // property tells it apart from the form's other child windows.
    window->setParent(form, window->windowFlags() | Qt::Window);
    window->setProperty(backgroundProperty, true);
}

bool isBackgroundOf(const QWidget *window, const TForm *form)
{
    // The window must still be a top-level child of this form and carry the mark; the form itself
    // never counts.
    return window && form && window != form && window->isWindow() && window->parentWidget() == form &&
           window->property(backgroundProperty).toBool();
}

int screenWidth()
{
    // Full screen geometry, panels included; 0 when there is no screen.
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 0;
}

int screenHeight()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

} // namespace tk
