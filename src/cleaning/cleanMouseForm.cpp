/*
 * Runs the full-screen input lock in one of two modes, chosen by calling cleanMouse or
 * cleanKeyboard after construction. cleanMouse turns the window into a mouse tester: a centred
 * panel shows the pointer's screen pixels and which buttons are held, clicks only update it, and a
 * character key closes it. cleanKeyboard starts the hook library, disables Ctrl+Alt+Del, flags the
 * screensaver as running, and polls every 100 ms to report whether the lock has taken; a click on
 * the background closes it. FormClose undoes the keyboard mode's changes. Each mode function swaps
 * the event handlers, so the last one called decides how the window reacts.
 */
#include "cleaning/cleanMouseForm.h"

#include "app/main.h"
#include "cleaning/fullScreen.h"
#include "platform/SystemParameters.h"
#include "platform/WebSite.h"
#include "toolkit/EventDispatch.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

TCleanMouseFormVar *CleanMouseFormVar = nullptr;
// Set in cleanKeyboard from the library. While the library gives no record it stays null, and then
// neither the hook start nor the hook stop is called.
HookRecord *hookRecord = nullptr;

namespace {

// On a native Wayland client, hands the window's surface to the hook library for its inhibitor.
// The surface exists from the window's creation until it is hidden, which comes after the close
// has stopped the hook. Answers whether a surface was handed over.
bool handOverSurface(QWidget *window)
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return false;
    // winId forces the native window to be created, so that windowHandle below can return a handle
    // whose surface already exists.
    window->winId();
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QWindow *handle = window->windowHandle();
    if (!native || !handle)
        return false;
    // Both resources are asked of Qt's platform plugin by name. If either is null, nothing is
    // handed over and the caller treats the window as not a native Wayland client.
    auto *display = static_cast<wl_display *>(native->nativeResourceForWindow("display", handle));
    auto *surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", handle));
    if (!display || !surface)
        return false;
    SetLockSurface(display, surface);
    return true;
}

} // namespace

TCleanMouseFormVar::TCleanMouseFormVar()
{
    fullscreen::design(this, QStringLiteral("Clean Mouse"), 508, 243, 11);
    KeyPreview = true;

    UserMessage = fullscreen::makeMessage(this, QStringLiteral("UserMessage"),
                                          QStringLiteral("Press any key to enable the mouse"));
    label3 = fullscreen::makeMakerLink(this, QStringLiteral("label3"));

    testMouse = make<tk::TPanel>(QStringLiteral("testMouse"), client());
    tk::setBounds(testMouse, 100, 63, 273, 81);
    leftButton = fullscreen::makeIndicator(this, testMouse, QStringLiteral("leftButton"), QStringLiteral("Left button"),
                                           8, 81, 10);
    middleButton = fullscreen::makeIndicator(this, testMouse, QStringLiteral("middleButton"),
                                             QStringLiteral("Middle button"), 96, 81, 11);
    rightButton = fullscreen::makeIndicator(this, testMouse, QStringLiteral("rightButton"),
                                            QStringLiteral("Right button"), 184, 81, 12);
    xpos = make<QLabel>(QStringLiteral("xpos"), testMouse);
    xpos->setText(QStringLiteral("xpos"));
    xpos->move(96, 0);
    xpos->adjustSize();
    ypos = make<QLabel>(QStringLiteral("ypos"), testMouse);
    ypos->setText(QStringLiteral("ypos"));
    ypos->move(96, 16);
    ypos->adjustSize();

    m_lockStatus = fullscreen::makeMessage(this, QStringLiteral("lockStatus"), QString());
    // Hidden until showLockStatus finds, in keyboard mode, that the keyboard is not locked.
    m_lockStatus->setVisible(false);
    // Clicks on it are clicks on the background, which end keyboard mode.
    m_lockStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_lockWatch = new QTimer(this);
    // Ten checks a second while keyboard mode runs, so the status line appears or goes soon after
    // the library's state changes.
    m_lockWatch->setInterval(100);
    connect(m_lockWatch, &QTimer::timeout, this, &TCleanMouseFormVar::showLockStatus);

    using tk::events;
    using tk::handler;
    events(this).OnClick = handler(this, &TCleanMouseFormVar::FormClick);
    OnClose = handler(this, &TCleanMouseFormVar::FormClose);
    OnCreate = handler(this, &TCleanMouseFormVar::FormCreate);
    events(this).OnKeyDown = handler(this, &TCleanMouseFormVar::FormKeyDown);
    events(this).OnKeyPress = handler(this, &TCleanMouseFormVar::BitBtn1KeyPress);
    events(this).OnKeyUp = handler(this, &TCleanMouseFormVar::FormKeyUp);
    events(this).OnMouseDown = handler(this, &TCleanMouseFormVar::FormMouseDown);
    events(this).OnMouseMove = handler(this, &TCleanMouseFormVar::FormMouseMove);
    // Releases also go to FormMouseDown, so the indicators are refreshed from the shift state on
    // releases as well as presses.
    events(this).OnMouseUp = handler(this, &TCleanMouseFormVar::FormMouseDown);
    // Every child control forwards its pointer moves to FormMouseMove, so the coordinates update
    // over the whole window, not only over its bare background.
    events(UserMessage).OnMouseMove = handler(this, &TCleanMouseFormVar::FormMouseMove);
    events(label3).OnClick = handler(this, &TCleanMouseFormVar::label3Click);
    events(label3).OnMouseMove = handler(this, &TCleanMouseFormVar::FormMouseMove);
    events(testMouse).OnMouseMove = handler(this, &TCleanMouseFormVar::FormMouseMove);
    for (tk::TSpeedButton *button : {leftButton, middleButton, rightButton}) {
        events(button).OnClick = handler(this, &TCleanMouseFormVar::ctrlButtonClick);
        events(button).OnDblClick = handler(this, &TCleanMouseFormVar::ctrlButtonDblClick);
        events(button).OnMouseMove = handler(this, &TCleanMouseFormVar::FormMouseMove);
    }
    events(xpos).OnMouseMove = handler(this, &TCleanMouseFormVar::FormMouseMove);
    events(ypos).OnMouseMove = handler(this, &TCleanMouseFormVar::FormMouseMove);
}

void TCleanMouseFormVar::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    // Message across the top 32 pixels and link across the bottom, both full width. This is redone
    // on each resize, since coverScreen changes the window's size after construction.
    fullscreen::dock(this, UserMessage, 32, label3);
    // Two lines: the Wayland status is long.
    tk::setBounds(m_lockStatus, 0, 32, width(), 64);
}

void TCleanMouseFormVar::FormCreate(QObject *)
{
    fullscreen::coverScreen(this);
    KeyPreview = true;
}

void TCleanMouseFormVar::cleanMouse()
{
    mouseMode = true;
    setCaption(QStringLiteral("Brisko: Mouse"));
    UserMessage->setText(QStringLiteral("Press [Q] to enable the mouse"));
    // centre uses the window's current size, so the panel is centred for whatever size the window
    // has when this mode is chosen.
    fullscreen::centre(this, testMouse);
    testMouse->setVisible(true);

    using tk::events;
    using tk::handler;
    // In mouse mode, clicks on the link and on the background do nothing, and key down and key up
    // only refresh the indicators. Closing is left to BitBtn1KeyPress on a character key.
    events(label3).OnClick = nullptr;
    events(this).OnKeyDown = handler(this, &TCleanMouseFormVar::detectMouse);
    events(this).OnKeyUp = handler(this, &TCleanMouseFormVar::detectMouse);
    events(this).OnClick = nullptr;
    events(this).OnDblClick = nullptr;
}

void TCleanMouseFormVar::cleanKeyboard()
{
    mouseMode = false;
    setCaption(QStringLiteral("Brisko: Clean Keyboard"));
    UserMessage->setText(QStringLiteral("Click the background to enable the keyboard"));
    testMouse->setVisible(false);

    // Flags the screensaver as running; FormClose sets the flag back to 0 when it leaves keyboard
    // mode.
    quint32 previous = 1;
    SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0);

    // Cleared first, so a failed library start leaves no record from an earlier run for FormClose
    // or showLockStatus to read.
    hookRecord = nullptr;
    InitLibrary(website::home().toLocal8Bit().constData());
    // Remembered so that showLockStatus knows which lock bits count for this window.
    m_waylandSurface = handOverSurface(this);
    hookRecord = GetHookRecPointer();
    if (hookRecord) {
        // The library marks the record once its hook is in place; the close relies on that.
        hookRecord->active = 0;
        StartKeyBoardHook();
        DisableCtrlAltDel();
    }
    // The library may still be waiting for another program's grab to end, or have no lock at all.
    showLockStatus();
    m_lockWatch->start();

    KeyPreview = true;
    using tk::events;
    using tk::handler;
    // In keyboard mode, key events do nothing, and any click or double click on the background
    // closes the window. Presses and releases still refresh the indicators.
    events(this).OnKeyDown = handler(this, &TCleanMouseFormVar::FormKeyDown);
    events(this).OnKeyUp = handler(this, &TCleanMouseFormVar::FormKeyDown);
    events(this).OnClick = handler(this, &TCleanMouseFormVar::FormClick);
    events(this).OnDblClick = handler(this, &TCleanMouseFormVar::FormClick);
    events(this).OnMouseDown = handler(this, &TCleanMouseFormVar::FormMouseDown);
    events(this).OnMouseUp = handler(this, &TCleanMouseFormVar::FormMouseDown);
}

void TCleanMouseFormVar::FormClose(QObject *, tk::TCloseAction &)
{
    // Mouse mode never started the hook or changed the screensaver flag, so there is nothing to
    // undo.
    if (mouseMode)
        return;
    m_lockWatch->stop();
    quint32 previous = 0;
    SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, 0, &previous, 0);
    // cleanKeyboard zeroed the word before starting the hook, so it is nonzero only once the
    // library has marked it. Otherwise neither stop call is made.
    if (hookRecord && hookRecord->active != 0) {
        StopKeyBoardHook();
        EnableCtrlAltDel();
    }
}

void TCleanMouseFormVar::FormClick(QObject *)
{
    Close();
}

void TCleanMouseFormVar::showButtons(tk::TShiftState shift)
{
    // Each indicator mirrors one button flag of the shift state: held buttons show down, the
    // others up.
    leftButton->setChecked(shift.testFlag(tk::ShiftFlag::Left));
    middleButton->setChecked(shift.testFlag(tk::ShiftFlag::Middle));
    rightButton->setChecked(shift.testFlag(tk::ShiftFlag::Right));
}

void TCleanMouseFormVar::showLockStatus()
{
    // With no record the word is 0. Then no lock bit matches and xOnly is false, so keyboard mode
    // shows "The keyboard is not locked".
    const quint32 word = hookRecord ? hookRecord->active : 0;
    // A native Wayland client is locked by the inhibitor or the kernel grab; Xwayland's grab
    // reports success while the compositor goes on sending keys to every other Wayland window.
    const quint32 locking = m_waylandSurface ? (HOOKKEYS_WAYLAND | HOOKKEYS_EVDEV) : HOOKKEYS_LOCKED;
    // The same grab for a program forced onto Xwayland holds only what Xwayland receives.
    const bool xOnly = !m_waylandSurface && (word & HOOKKEYS_X11) && !(word & HOOKKEYS_EVDEV) &&
                       qEnvironmentVariableIsSet("WAYLAND_DISPLAY") &&
                       QGuiApplication::platformName() == QLatin1String("xcb");
    // Hidden in mouse mode. In keyboard mode it is also hidden once a lock bit that counts for
    // this window is set, unless that lock holds only for X programs.
    if (mouseMode || ((word & locking) && !xOnly)) {
        m_lockStatus->setVisible(false);
        return;
    }
    // The checks run in order: the X-only case first, then no pending lock, then a pending lock.
    // The Wayland wording appears only when a surface was handed over.
    if (xOnly)
        m_lockStatus->setText(QStringLiteral("The keyboard is locked for X programs only"));
    else if (!(word & HOOKKEYS_PENDING))
        m_lockStatus->setText(QStringLiteral("The keyboard is not locked"));
    else if (m_waylandSurface)
        // Some desktops ask the user before they let a window have their shortcuts.
        m_lockStatus->setText(QStringLiteral("The keyboard is not locked yet: if the desktop asks whether Brisko may "
                                             "inhibit shortcuts, choose Allow"));
    else
        m_lockStatus->setText(QStringLiteral("The keyboard is not locked yet"));
    m_lockStatus->setVisible(true);
}

void TCleanMouseFormVar::FormMouseDown(QObject *, tk::TMouseButton, tk::TShiftState Shift, int, int)
{
    showButtons(Shift);
}

void TCleanMouseFormVar::detectMouse(QObject *, int &, tk::TShiftState Shift)
{
    showButtons(Shift);
}

void TCleanMouseFormVar::FormMouseMove(QObject *Sender, tk::TShiftState, int X, int Y)
{
    // The sender maps the event's local coordinates to global ones, so a sender that is not a
    // widget is ignored.
    auto *control = qobject_cast<QWidget *>(Sender);
    if (!control)
        return;
    // In the screen's own pixels, also on a scaled display.
    const QPoint screen =
        tk::currentMouseScreenPixel().value_or(tk::toScreenPixels(control->mapToGlobal(QPointF(X, Y))));
    xpos->setText(QStringLiteral("X position: ") + QString::number(screen.x()));
    xpos->adjustSize();
    ypos->setText(QStringLiteral("Y position: ") + QString::number(screen.y()));
    ypos->adjustSize();
}

void TCleanMouseFormVar::FormKeyDown(QObject *, int &, tk::TShiftState)
{}

void TCleanMouseFormVar::FormKeyUp(QObject *, int &, tk::TShiftState)
{}

void TCleanMouseFormVar::BitBtn1KeyPress(QObject *, QChar &)
{
    // In keyboard mode a key press never closes the window; only a background click does.
    if (mouseMode)
        Close();
}

void TCleanMouseFormVar::ctrlButtonClick(QObject *Sender)
{
    // The click has just pushed the button in; the indicators show only what the mouse reports.
    if (!mouseMode)
        return;
    if (auto *button = qobject_cast<tk::TSpeedButton *>(Sender))
        button->setChecked(false);
}

void TCleanMouseFormVar::ctrlButtonDblClick(QObject *)
{}

void TCleanMouseFormVar::label3Click(QObject *)
{
    // Opens the maker's site through the main window's handler, and only in keyboard mode.
    // cleanMouse also detaches this handler from the link.
    if (!mouseMode && MainFormVar)
        MainFormVar->LumoraSoftwareontheWeb1Click(label3);
}
