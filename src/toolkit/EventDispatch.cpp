#include "toolkit/EventDispatch.h"

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleHints>
#include <QtMath>

#include <cmath>
#include <optional>

namespace tk {

namespace {

// The global position of the mouse event being dispatched, unrounded.
std::optional<QPointF> currentMouseGlobal;

class EventsHolder : public QObject
{
public:
    explicit EventsHolder(QObject *owner) : QObject(owner) { setObjectName(QStringLiteral("__tk_events")); }
    ControlEvents events;
};

// Qt hands an event the control did not accept on to the control's parent. Those deliveries
// are recognised (the same event, now at an ancestor of the control that had it) and left
// alone, so a handler never sees one event twice.
struct EventIdentity
{
    int type = 0;
    quint64 id = 0;
    int code = 0;
    QPointF global;

    bool operator==(const EventIdentity &) const = default;
};

class Dispatcher : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool mouse(QWidget *widget, QMouseEvent *event);
    bool key(QWidget *widget, QKeyEvent *event);
    bool seen(const EventIdentity &identity, QWidget *widget);
    void noteEnding(TForm *form, QEvent *event);
    bool isRestOfEnding(QEvent *event);

    EventIdentity m_last;
    // The input that closed a window ends there: the key's repeats and release, the button's
    // release and a double click's second click never reach the window below.
    EventIdentity m_ending;
    int m_endingKey = 0;
    std::optional<quint64> m_endingKeyReleased;
    Qt::MouseButton m_endingButton = Qt::NoButton;
    bool m_endingButtonHeld = false;
    bool m_secondClickPending = false;
    quint64 m_endingTime = 0;
    QPointer<QWidget> m_lastReceiver;
    QPointer<QObject> m_pressTarget;
};

QObject *senderFor(QWidget *widget, TForm *form)
{
    return widget == form->client() ? form : static_cast<QObject *>(widget);
}

TMouseButton buttonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton:
        return TMouseButton::mbRight;
    case Qt::MiddleButton:
        return TMouseButton::mbMiddle;
    default:
        return TMouseButton::mbLeft;
    }
}

ControlEvents *existingEvents(QObject *control)
{
    auto *holder = control->findChild<EventsHolder *>(QStringLiteral("__tk_events"), Qt::FindDirectChildrenOnly);
    return holder ? &holder->events : nullptr;
}

// The character a key produces, or a null character.
QChar characterOf(const QKeyEvent *event)
{
    // X11 gives Delete the text DEL, yet it types nothing: an editing key like the arrows.
    if (event->key() == Qt::Key_Delete)
        return QChar();
    if (!event->text().isEmpty())
        return event->text().front();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(u'\r');
    case Qt::Key_Escape:
        return QChar(u'\x1b');
    case Qt::Key_Backspace:
        return QChar(u'\b');
    default:
        return QChar();
    }
}

bool Dispatcher::seen(const EventIdentity &identity, QWidget *widget)
{
    const bool propagated = identity == m_last && m_lastReceiver && widget->isAncestorOf(m_lastReceiver);
    m_last = identity;
    m_lastReceiver = widget;
    return propagated;
}

// Called after a window's handlers have run for a press or release: when they closed the
// window, what is left of that input belongs to it.
void Dispatcher::noteEnding(TForm *form, QEvent *event)
{
    if (form && form->isVisible() && !form->isClosing())
        return;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        m_endingKey = key->key();
        m_endingKeyReleased.reset();
        m_ending = {event->type(), key->timestamp(), key->key(), QPointF()};
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_endingButton = mouse->button();
        m_endingButtonHeld = event->type() != QEvent::MouseButtonRelease;
        m_secondClickPending = event->type() != QEvent::MouseButtonDblClick;
        m_endingTime = mouse->timestamp();
        m_ending = {event->type(), mouse->timestamp(), int(mouse->button()), mouse->globalPosition()};
        break;
    }
    default:
        break;
    }
}

bool Dispatcher::isRestOfEnding(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (!m_endingKey || key->key() != m_endingKey)
            return false;
        if (EventIdentity{event->type(), key->timestamp(), key->key(), QPointF()} == m_ending)
            return false; // the ending press itself, on its way up to the window
        if (event->type() == QEvent::KeyRelease) {
            if (!key->isAutoRepeat())
                m_endingKeyReleased = key->timestamp();
        } else if (!key->isAutoRepeat()) {
            // Where the X server does not mark repeats, each comes as a release and a press at
            // the same moment; a press that follows later is the user's own.
            const bool repeat = m_endingKeyReleased && key->timestamp() - *m_endingKeyReleased <= 2;
            if (!repeat) {
                m_endingKey = 0;
                m_endingKeyReleased.reset();
                return false;
            }
        }
        // Taken here, a repeat can trigger no shortcut either.
        event->accept();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_endingButton == Qt::NoButton || mouse->button() != m_endingButton)
            return false;
        if (EventIdentity{event->type(), mouse->timestamp(), int(mouse->button()), mouse->globalPosition()} == m_ending)
            return false;
        if (event->type() == QEvent::MouseButtonRelease) {
            if (!m_endingButtonHeld)
                return false;
            m_endingButtonHeld = false;
            if (!m_secondClickPending)
                m_endingButton = Qt::NoButton;
            return true;
        }
        if (m_endingButtonHeld && event->type() == QEvent::MouseButtonDblClick)
            return true; // the second press of a double click, reported again as one
        // A second click is one the system would pair with the first: soon after it and close by.
        const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        const QPointF moved = mouse->globalPosition() - m_ending.global;
        const bool near = std::abs(moved.x()) + std::abs(moved.y()) <=
                          std::max(QGuiApplication::styleHints()->mouseDoubleClickDistance(), 5);
        if (m_secondClickPending && mouse->timestamp() - m_endingTime <= interval && near) {
            m_secondClickPending = false;
            m_endingButtonHeld = true;
            return true;
        }
        m_endingButton = Qt::NoButton;
        m_endingButtonHeld = m_secondClickPending = false;
        return false;
    }
    case QEvent::MouseMove:
        return m_endingButtonHeld && (static_cast<QMouseEvent *>(event)->buttons() & m_endingButton);
    default:
        return false;
    }
}

bool Dispatcher::eventFilter(QObject *watched, QEvent *event)
{
    if ((m_endingKey || m_endingButton != Qt::NoButton) && isRestOfEnding(event))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (watched->isWidgetType())
            return mouse(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event));
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (watched->isWidgetType())
            return key(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
        break;
    case QEvent::ToolTip:
        if (watched->isWidgetType()) {
            TForm *form = formOf(watched);
            return form && !form->ShowHint;
        }
        break;
    default:
        break;
    }
    return false;
}

bool Dispatcher::mouse(QWidget *widget, QMouseEvent *event)
{
    TForm *form = formOf(widget);
    const bool background = form && isBackgroundOf(widget, form);
    if (!form || (widget->window() != form && !isBackgroundOf(widget->window(), form)))
        return false;
    const EventIdentity identity{event->type(), event->timestamp(), int(event->button()), event->globalPosition()};
    if (seen(identity, widget))
        return false;

    QObject *target = background ? form : senderFor(widget, form);
    const bool passive = background || isPassiveControl(widget);
    ControlEvents *ev = existingEvents(target);
    const QPoint pos = event->position().toPoint();
    // On a window that stands for the background the place is the form's, beyond its edges.
    const QPoint formPos = background ? form->mapFromGlobal(event->globalPosition().toPoint()) : QPoint();
    const int x = background ? formPos.x() : pos.x() + (target == form && widget != form ? widget->x() : 0);
    const int y = background ? formPos.y() : pos.y() + (target == form && widget != form ? widget->y() : 0);
    const TShiftState shift =
        mouseShiftState(event->modifiers(), event->buttons()) |
        (event->type() == QEvent::MouseButtonDblClick ? TShiftState(ShiftFlag::Double) : TShiftState());
    const bool nativeClick = qobject_cast<QAbstractButton *>(widget) != nullptr;
    const std::optional<QPointF> outer = std::exchange(currentMouseGlobal, event->globalPosition());
    const auto restore = qScopeGuard([&] { currentMouseGlobal = outer; });
    QPointer<QObject> guard(target);
    QPointer<TForm> formGuard(form);

    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pressTarget = target;
        if (ev)
            guarded([&] { ev->OnMouseDown(target, buttonOf(event->button()), shift, x, y); });
        break;
    case QEvent::MouseButtonDblClick:
        m_pressTarget = nullptr;
        if (ev) {
            guarded([&] { ev->OnDblClick(target); });
            if (guard && (ev = existingEvents(target)))
                guarded([&] { ev->OnMouseDown(target, buttonOf(event->button()), shift, x, y); });
        }
        break;
    case QEvent::MouseButtonRelease: {
        const bool clicked = m_pressTarget == target && event->button() == Qt::LeftButton &&
                             widget->rect().contains(pos) && !nativeClick;
        m_pressTarget = nullptr;
        if (clicked && ev)
            guarded([&] { ev->OnClick(target); });
        if (guard && (ev = existingEvents(target)))
            guarded([&] { ev->OnMouseUp(target, buttonOf(event->button()), shift, x, y); });
        break;
    }
    case QEvent::MouseMove:
        if (ev)
            guarded([&] { ev->OnMouseMove(target, shift, x, y); });
        break;
    default:
        break;
    }
    if (event->type() != QEvent::MouseMove)
        noteEnding(formGuard, event);
    return passive || !guard;
}

bool Dispatcher::key(QWidget *widget, QKeyEvent *event)
{
    TForm *form = formOf(widget);
    if (!form || (widget->window() != form && !isBackgroundOf(widget->window(), form)))
        return false;
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->isAutoRepeat())
        return false;
    // Qt hands the same key event object up the parent chain.
    const EventIdentity identity{event->type(), quint64(quintptr(event)), event->key(), QPointF()};
    if (seen(identity, widget))
        return false;

    QPointer<TForm> formGuard(form);
    QPointer<QWidget> widgetGuard(widget);
    QObject *control = isBackgroundOf(widget, form) ? form : senderFor(widget, form);
    const TShiftState shift = keyShiftState(event->modifiers(), event->key(), press);
    int code = event->key();

    // Key preview: the window's handlers run before the focused control's.
    QList<QObject *> receivers;
    if (form->KeyPreview)
        receivers.append(form);
    if (control != form)
        receivers.append(control);

    // Whatever the handlers do, a press that closes the window is remembered as its end.
    struct NoteEnding
    {
        Dispatcher *dispatcher;
        QPointer<TForm> &form;
        QEvent *event;
        ~NoteEnding()
        {
            if (event->type() == QEvent::KeyPress)
                dispatcher->noteEnding(form, event);
        }
    } noteEnding{this, formGuard, event};

    for (QObject *receiver : receivers) {
        if (!formGuard || !widgetGuard)
            return true;
        if (ControlEvents *ev = existingEvents(receiver)) {
            if (press)
                guarded([&] { ev->OnKeyDown(receiver, code, shift); });
            else
                guarded([&] { ev->OnKeyUp(receiver, code, shift); });
        }
        if (code == 0)
            return true;
    }
    if (!press)
        return !formGuard || !widgetGuard;

    QChar ch = characterOf(event);
    if (!ch.isNull()) {
        for (QObject *receiver : receivers) {
            if (!formGuard || !widgetGuard)
                return true;
            if (ControlEvents *ev = existingEvents(receiver))
                guarded([&] { ev->OnKeyPress(receiver, ch); });
            if (ch.isNull())
                return true;
        }
    }
    // Enter on a focused push button clicks it, as Space does; no handler took the key.
    auto *button = qobject_cast<QPushButton *>(widget);
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (formGuard && widgetGuard && button && enter && !event->isAutoRepeat() && button->isEnabled() &&
        button->hasFocus() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        button->click();
        return true;
    }
    return !formGuard || !widgetGuard;
}

} // namespace

QPoint toScreenPixels(const QPointF &global)
{
    // A Wayland compositor lays its outputs out in logical units, scaled outputs included, and
    // that layout is the only space all of them share: positions stay in it.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return QPoint(qFloor(global.x() + 0.5), qFloor(global.y() + 0.5));
    QScreen *screen = QGuiApplication::screenAt(global.toPoint());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return global.toPoint();
    // Qt keeps a screen's top-left corner as it is and scales the distances from it.
    const QPointF origin = screen->geometry().topLeft();
    const QPointF pixels = origin + (global - origin) * screen->devicePixelRatio();
    return QPoint(qFloor(pixels.x() + 0.5), qFloor(pixels.y() + 0.5));
}

std::optional<QPoint> currentMouseScreenPixel()
{
    if (!currentMouseGlobal)
        return std::nullopt;
    return toScreenPixels(*currentMouseGlobal);
}

void installEventDispatch()
{
    static Dispatcher *dispatcher = nullptr;
    if (dispatcher)
        return;
    dispatcher = new Dispatcher;
    dispatcher->setParent(qApp);
    qApp->installEventFilter(dispatcher);
    QObject::connect(qApp, &QObject::destroyed, [] { dispatcher = nullptr; });
}

ControlEvents &events(QObject *control)
{
    if (ControlEvents *ev = existingEvents(control))
        return *ev;
    auto *holder = new EventsHolder(control);
    // Buttons and menu items report their clicks themselves, keyboard activation included.
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QObject::connect(button, &QAbstractButton::clicked, holder, [holder, button] {
            // A close button closes its window instead of running a click handler.
            auto *bitBtn = qobject_cast<TBitBtn *>(button);
            if (bitBtn && bitBtn->kind() == TBitBtn::Kind::bkClose)
                return;
            guarded([&] { holder->events.OnClick(button); });
        });
    } else if (auto *action = qobject_cast<QAction *>(control)) {
        QObject::connect(action, &QAction::triggered, holder,
                         [holder, action] { guarded([&] { holder->events.OnClick(action); }); });
    }
    return holder->events;
}

TShiftState keyShiftState(Qt::KeyboardModifiers modifiers, int key, bool pressed)
{
    TShiftState state;
    if (modifiers & Qt::ShiftModifier)
        state |= ShiftFlag::Shift;
    if (modifiers & Qt::ControlModifier)
        state |= ShiftFlag::Ctrl;
    if (modifiers & Qt::AltModifier)
        state |= ShiftFlag::Alt;
    // For a modifier key itself the state is the one after the key went down or up.
    ShiftFlag own;
    switch (key) {
    case Qt::Key_Shift:
        own = ShiftFlag::Shift;
        break;
    case Qt::Key_Control:
        own = ShiftFlag::Ctrl;
        break;
    case Qt::Key_Alt:
        own = ShiftFlag::Alt;
        break;
    default:
        return state;
    }
    state.setFlag(own, pressed);
    return state;
}

TShiftState mouseShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState state = keyShiftState(modifiers, 0, false);
    if (buttons & Qt::LeftButton)
        state |= ShiftFlag::Left;
    if (buttons & Qt::RightButton)
        state |= ShiftFlag::Right;
    if (buttons & Qt::MiddleButton)
        state |= ShiftFlag::Middle;
    return state;
}

bool isPassiveControl(QWidget *control)
{
    if (qobject_cast<TForm *>(control) || qobject_cast<QLabel *>(control) || qobject_cast<TPanel *>(control))
        return true;
    TForm *form = formOf(control);
    return form && control == form->client();
}

} // namespace tk
