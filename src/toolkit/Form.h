#pragma once

#include "toolkit/Events.h"

#include <QList>
#include <QMargins>

#include <QPointer>
#include <QWidget>
#include <functional>

class QMenuBar;
class QEventLoop;

namespace tk {

// Window style bits as the windows read and write them.
constexpr int GWL_STYLE = -16;
constexpr quint32 WS_POPUP = 0x80000000u;
constexpr quint32 WS_VISIBLE = 0x10000000u;
constexpr quint32 WS_CLIPCHILDREN = 0x02000000u;
constexpr quint32 WS_CAPTION = 0x00C00000u;
constexpr quint32 WS_BORDER = 0x00800000u;
constexpr quint32 WS_DLGFRAME = 0x00400000u;
constexpr quint32 WS_SYSMENU = 0x00080000u;
constexpr quint32 WS_THICKFRAME = 0x00040000u;
constexpr quint32 WS_MINIMIZEBOX = 0x00020000u;
constexpr quint32 WS_MAXIMIZEBOX = 0x00010000u;

constexpr quint32 WM_APP = 0x8000;

struct TMessage
{
    quint32 Msg = 0;
    quintptr WParam = 0;
    qintptr LParam = 0;
    qintptr Result = 0;
};

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
// Where a window comes up: as designed, centred, or with the system choosing its position
// (poDefaultPosOnly), its size (poDefaultSizeOnly) or both (poDefault).
enum class TPosition { poDesigned, poScreenCenter, poDefault, poDefaultPosOnly, poDefaultSizeOnly };

// A component that wants to act once its window's layout is complete.
class Loadable
{
public:
    virtual ~Loadable() = default;
    virtual void Loaded() = 0;
};

// The base of every window: named components owned in creation order, rebindable events,
// key preview, modal showing, close actions, deferred release and posted private messages.
class TForm : public QWidget
{
    Q_OBJECT

public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    // Components, in the order they were created; every one is named and owned by the window
    // whatever control it sits on.
    const QList<QObject *> &components() const { return m_components; }
    QObject *findComponent(const QString &name) const;
    void addComponent(QObject *component, const QString &name);
    template <class T, class... A> T *make(const QString &name, A &&...args)
    {
        T *c = new T(std::forward<A>(args)...);
        addComponent(c, name);
        return c;
    }

    // The area below the menu bar that controls are placed on; the window itself when it has
    // no menu.
    QWidget *client() const { return m_client; }
    void setMainMenu(QMenuBar *menu);
    QMenuBar *mainMenu() const { return m_menu; }

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString &caption) { setWindowTitle(caption); }

    int ClientWidth() const;
    int ClientHeight() const;
    void setClientWidth(int width);
    void setClientHeight(int height);
    void setClientSize(int width, int height);

    quint32 GetWindowLong(int index) const;
    void SetWindowLong(int index, quint32 value);
    bool isResizable() const { return m_style & WS_THICKFRAME; }

    void setStayOnTop(bool onTop);
    void setInitialState(TWindowState state) { m_initialState = state; }
    void setPosition(TPosition position) { m_position = position; }
    TPosition Position() const { return m_position; }
    TWindowState InitialState() const { return m_initialState; }

    bool KeyPreview = false;
    // Whether the window's controls show their hints as tooltips.
    bool ShowHint = false;

    void Show();
    int ShowModal();
    bool isModal() const { return m_modalLoop != nullptr; }
    // True once a modal window has been told to close and its modal loop is ending.
    bool isClosing() const { return m_modalLoop && m_modalResult != mrNone; }
    int ModalResult() const { return m_modalResult; }
    void setModalResult(int result);
    void Close();
    // Destroys the window once the event being handled now has finished.
    void Release();

    void PostMessage(quint32 msg, quintptr wParam = 0, qintptr lParam = 0);

    // Runs `step` once the window is on screen (mapped and painted): at once when it already is,
    // else from the message loop right after its first exposure.
    void whenOnScreen(std::function<void()> step);

    // Runs once the layout is built: tells each component that loading is done, then runs the
    // creation handler. An error in the creation handler is shown and creation goes on.
    void afterConstruction();
    // Runs the destroy handler, once; Release and the application call it before deleting.
    void BeforeDestruction();

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TCloseEvent OnClose;

protected:
    // Private messages posted with PostMessage arrive here.
    virtual void WndProc(TMessage &message);

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void applyStyle();
    bool doClose();
    void showWindow();
    // Centres the window, frame included, on the primary screen's work area.
    void placeAtScreenCentre(const QMargins &frame);
    QMargins expectedFrameMargins() const;

    QList<QObject *> m_components;
    QWidget *m_client;
    QMenuBar *m_menu = nullptr;
    quint32 m_style;
    bool m_stayOnTop = false;
    TWindowState m_initialState = TWindowState::wsNormal;
    TPosition m_position = TPosition::poDesigned;
    QEventLoop *m_modalLoop = nullptr;
    int m_modalResult = mrNone;
    bool m_closing = false;
    bool m_destroying = false;
    QList<std::function<void()>> m_onScreen;
    QMargins m_placedWithFrame;
};

// Creates a window the way the application does: construct, then finish creation.
template <class T, class... A> T *createForm(A &&...args)
{
    T *form = new T(std::forward<A>(args)...);
    form->afterConstruction();
    return form;
}

// The window a control belongs to, or null.
TForm *formOf(QObject *control);

// Makes `window`, a top-level window of `form`'s own (its parent), more of the form's
// background: a click, key or pointer move on it reaches the form's handlers as one on the
// background, at the place it happened relative to the form (outside the form's own area).
void makeBackgroundOf(QWidget *window, TForm *form);
// Whether `window` is such a window of `form`.
bool isBackgroundOf(const QWidget *window, const TForm *form);

// The primary screen's size in pixels.
int screenWidth();
int screenHeight();

} // namespace tk
