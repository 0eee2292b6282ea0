#pragma once

#include <QChar>
#include <QFlags>
#include <functional>
#include <utility>

class QObject;

namespace tk {

// Modifier keys and mouse buttons held when an event happened.
enum class ShiftFlag {
    Shift = 0x01,
    Alt = 0x02,
    Ctrl = 0x04,
    Left = 0x08,
    Right = 0x10,
    Middle = 0x20,
    Double = 0x40,
};
Q_DECLARE_FLAGS(TShiftState, ShiftFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// A rebindable event slot: an object-and-method pair called with the sender first, skipped
// while empty. Rebinding is one assignment.
template <class... Args> class Event
{
public:
    Event() = default;
    Event(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<std::is_invocable_v<F, Args...>>> Event(F f) : m_fn(std::move(f)) {}

    explicit operator bool() const { return static_cast<bool>(m_fn); }
    void operator()(Args... args) const
    {
        if (m_fn)
            m_fn(std::forward<Args>(args)...);
    }

private:
    std::function<void(Args...)> m_fn;
};

using TNotifyEvent = Event<QObject *>;
using TKeyEvent = Event<QObject *, int &, TShiftState>;
using TKeyPressEvent = Event<QObject *, QChar &>;
using TMouseEvent = Event<QObject *, TMouseButton, TShiftState, int, int>;
using TMouseMoveEvent = Event<QObject *, TShiftState, int, int>;
using TCloseEvent = Event<QObject *, TCloseAction &>;

// Binds a member function as a handler: handler(this, &TForm1::Button1Click).
template <class T, class... Args> Event<Args...> handler(T *object, void (T::*method)(Args...))
{
    return Event<Args...>([object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); });
}

// The events every control and window can carry.
struct ControlEvents
{
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
};

// The event slots of a control or window, created on first use.
ControlEvents &events(QObject *control);

// Runs a handler at the toolkit's boundary: an error escaping it is shown by the application's
// error display instead of unwinding through the event loop.
void guarded(const std::function<void()> &fn);

} // namespace tk
