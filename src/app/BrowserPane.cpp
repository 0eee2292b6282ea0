#include "app/BrowserPane.h"

#include "webpane/WebView.h"

#include "app/ProductProfile.h"
#include "app/ShellExc.h"
#include "platform/WebSite.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QPalette>
#include <QVBoxLayout>
#include <QWindow>

#include <dlfcn.h>
#include <unistd.h>

#include <functional>

namespace {

// The module beside the program; else wherever the program's own library path finds it. The
// module stays loaded for the rest of the process, as the engine cannot be unloaded.
CreateWebViewFunction loadModule()
{
    const QByteArray beside = QFile::encodeName(QCoreApplication::applicationDirPath()) + "/" BRISKO_WEBPANE_MODULE;
    void *module = dlopen(beside.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        module = dlopen(BRISKO_WEBPANE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        qWarning("The web pane stays empty: %s", dlerror());
        return nullptr;
    }
    return reinterpret_cast<CreateWebViewFunction>(dlsym(module, BRISKO_WEBPANE_ENTRY));
}

// Messages the engine writes when it starts that no user can act on: how it was set up, that
// it runs without its sandbox as root, that it was loaded after the application was made.
// Everything else passes; with QT_LOGGING_RULES set nothing is held back.
QtMessageHandler previousHandler = nullptr;

bool isEngineStartupNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QLatin1String category(context.category ? context.category : "");
    if (category == QLatin1String("qt.webenginecontext") && type == QtInfoMsg)
        return true;
    return message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")) ||
           message.startsWith(QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set before")) ||
           message == QLatin1String("Sandboxing disabled by user.");
}

void engineMessageFilter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isEngineStartupNoise(type, context, message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

void holdBackEngineNoise()
{
    static bool installed = false;
    if (installed || qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        return;
    installed = true;
    previousHandler = qInstallMessageHandler(engineMessageFilter);
}

// The view's own window. The page passes the focus on with Tab past its last field; the host
// has no other widget to pass it to, so it goes on in the main window's order from the pane.
class WebHost : public QWidget
{
public:
    explicit WebHost(std::function<bool(bool)> passFocusOn)
        : QWidget(nullptr, Qt::FramelessWindowHint)
        , m_passFocusOn(std::move(passFocusOn))
    {}

protected:
    bool focusNextPrevChild(bool next) override { return m_passFocusOn(next); }

private:
    std::function<bool(bool)> m_passFocusOn;
};

QString htmlColour(QPalette::ColorRole role)
{
    return QApplication::palette().color(QPalette::Active, role).name();
}

} // namespace

BrowserPane::BrowserPane(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The view's widget belongs to its host window, which goes with this pane; the view object only
// refers to it. The host goes first, before the container that embeds its window.
BrowserPane::~BrowserPane()
{
    delete m_host;
}

void BrowserPane::configureEngine()
{
    // Chromium refuses to run its sandbox as root, so root (a CI machine) goes without it; an
    // ordinary user keeps it.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Chromium's own log lines (a GPU context that is retried, say) mean nothing to a user; only
    // fatal ones reach standard error, unless the user asked for another level.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level") && !flags.contains("--enable-logging")) {
        flags += flags.isEmpty() ? "--log-level=3" : " --log-level=3";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

QString BrowserPane::fallbackPage() const
{
    QFile file(QStringLiteral(":/webpane/offline.html"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString html = QString::fromUtf8(file.readAll());
    const QString program = ProgramFolder();
    const QString title = tk::Application()->Title;
    const QString product = title.isEmpty() ? QStringLiteral("Brisko") : title;
    const QList<std::pair<const char *, QString>> fields = {
        {"%PRODUCT%", product},
        {"%WINDOW%", htmlColour(QPalette::Window)},
        {"%TEXT%", htmlColour(QPalette::WindowText)},
        {"%HIGHLIGHT%", htmlColour(QPalette::Highlight)},
        {"%MID%", htmlColour(QPalette::Mid)},
        {"%LINK%", htmlColour(QPalette::Link)},
        {"%FONT%", QFontInfo(font()).family()},
        {"%SIZE%", QString::number(QFontInfo(font()).pixelSize())},
        {"%MANUAL%", QUrl::fromLocalFile(program + QStringLiteral("ReadMe.txt")).toString()},
        {"%ORDER%", QUrl::fromLocalFile(program + QStringLiteral("Order.txt")).toString()},
        {"%PRODUCTPAGE%", website::productPage()},
        {"%BUY%", website::buyMenuPage()},
        {"%HOME%", website::home()},
        {"%SUPPORT%", website::supportPage()},
    };
    for (const auto &[field, value] : fields)
        html.replace(QLatin1String(field), value.toHtmlEscaped());
    return html;
}

QWidget *BrowserPane::view() const
{
    return m_widget;
}

bool BrowserPane::createView()
{
    if (m_view)
        return true;
    if (m_moduleMissing)
        return false;
    holdBackEngineNoise();
    CreateWebViewFunction create = loadModule();
    if (!create) {
        m_moduleMissing = true;
        return false;
    }
    // The host is a window of its own, so the view's OpenGL surface is the host's and never the
    // main window's; the container makes it a native child window of the pane.
    m_host = new WebHost([this](bool next) { return focusNextPrevChild(next); });
    m_host->setObjectName(QStringLiteral("webHost"));
    auto *hostLayout = new QVBoxLayout(m_host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_view.reset(create(m_host));
    // Links of the program's own page open like the Help menu's.
    m_view->setFallback(fallbackPage(), [](const QUrl &link) {
        OpenDocument(link.isLocalFile() ? link.toLocalFile() : link.toString());
    });
    m_widget = m_view->widget();
    hostLayout->addWidget(m_widget);
    m_host->resize(size());
    m_host->winId();
    QWidget *container = QWidget::createWindowContainer(m_host->windowHandle(), this);
    container->setObjectName(QStringLiteral("webContainer"));
    container->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(container);
    // Qt keeps the keyboard with the main window, whose native window holds the host's: the
    // pane takes the focus when the page is clicked and hands the keys on to the view.
    m_host->windowHandle()->installEventFilter(this);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    return true;
}

void BrowserPane::Navigate(const QString &address)
{
    if (createView())
        m_view->navigate(address);
}

// The widget in the host that would have the focus if the host were a window of its own: the
// view's surface.
QWidget *BrowserPane::keyTarget() const
{
    if (!m_host)
        return nullptr;
    if (QWidget *focus = m_host->focusWidget())
        return focus;
    return m_widget && m_widget->focusProxy() ? m_widget->focusProxy() : m_widget.data();
}

bool BrowserPane::eventFilter(QObject *watched, QEvent *event)
{
    if (m_host && watched == m_host->windowHandle() && event->type() == QEvent::MouseButtonPress)
        setFocus(Qt::MouseFocusReason);
    return QWidget::eventFilter(watched, event);
}

// Keys, input method text and the focus itself go on to the view, so that the page has the
// focus exactly when the pane has it.
bool BrowserPane::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
        if (QWidget *target = keyTarget()) {
            QCoreApplication::sendEvent(target, event);
            return true;
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (QWidget *target = keyTarget()) {
            QFocusEvent copy(event->type(), static_cast<QFocusEvent *>(event)->reason());
            QCoreApplication::sendEvent(target, &copy);
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

QVariant BrowserPane::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (QWidget *target = keyTarget())
        return target->inputMethodQuery(query);
    return QWidget::inputMethodQuery(query);
}
