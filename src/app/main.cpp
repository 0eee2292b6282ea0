/*
 * Builds the main window by hand and wires its buttons and menu items to handlers. Start-up runs
 * in three steps. The constructor lays out the widgets and sets OnCreate. FormCreate makes the
 * global product profile and string loader and posts WM_AFTERCREATE. afterCreate, run only once
 * the window is on screen, saves the settings, checks for updates and starts the web pane. Most
 * menu handlers open files beside the program, or web pages, through OpenDocument.
 */
#include "app/main.h"

#include "about/ProgramIcon.h"
#include "about/about.h"
#include "app/BrowserPane.h"
#include "app/ProductProfile.h"
#include "app/ShellExc.h"
#include "i18n/LoadStrings.h"
#include "platform/WebSite.h"
#include "toolkit/Application.h"
#include "update/update.h"

#include <QApplication>
#include <QMenu>

TMainFormVar *MainFormVar = nullptr;

TMainFormVar::TMainFormVar()
{
    setObjectName(QStringLiteral("MainFormVar"));
    setCaption(QStringLiteral("Brisko"));
    SetWindowLong(tk::GWL_STYLE, tk::WS_CAPTION | tk::WS_SYSMENU | tk::WS_CLIPCHILDREN);
    setPosition(tk::TPosition::poScreenCenter);
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setPixelSize(11);
    setFont(designFont);

    MainMenu1 = new QMenuBar(this);
    setMainMenu(MainMenu1);
    // The client area is 548 by 242: the button panel takes the left 216 pixels and the browser
    // pane the remaining 332.
    setClientSize(548, 242);

    browser = make<BrowserPane>(QStringLiteral("browser"), client());
    tk::setBounds(browser, 216, 0, 332, 242);
    Panel1 = make<tk::TPanel>(QStringLiteral("Panel1"), client());
    tk::setBounds(Panel1, 0, 0, 216, 242);
    // Buttons are 49 pixels tall at steps of 48, so neighbours overlap by one pixel. The fifth
    // starts at 192 and ends at 241, inside the 242-pixel panel.
    CleanMouseButton = button(QStringLiteral("CleanMouseButton"), QStringLiteral(" Clean the &Mouse"), 0,
                              QStringLiteral(":/pictures/mouse.svg"));
    CleanKeyboardButton = button(QStringLiteral("CleanKeyboardButton"), QStringLiteral("  Clean the &Keyboard"), 48,
                                 QStringLiteral(":/pictures/keyboard.svg"));
    testKeyboard = button(QStringLiteral("testKeyboard"), QStringLiteral("  &Test the Keyboard"), 96,
                          QStringLiteral(":/pictures/keyboard.svg"));
    cleanScreenButton = button(QStringLiteral("cleanScreenButton"), QStringLiteral("  Clean the &Screen"), 144,
                               QStringLiteral(":/pictures/screen.svg"));
    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("  E&xit"), 192, QString());
    BitBtn1->setKind(tk::TBitBtn::Kind::bkClose);
    QWidget::setTabOrder(CleanMouseButton, CleanKeyboardButton);
    QWidget::setTabOrder(CleanKeyboardButton, testKeyboard);
    QWidget::setTabOrder(testKeyboard, cleanScreenButton);
    QWidget::setTabOrder(cleanScreenButton, BitBtn1);

    addComponent(MainMenu1, QStringLiteral("MainMenu1"));
    File1 = menuItem(QStringLiteral("File1"), QStringLiteral("&File"), nullptr);
    auto *fileMenu = new QMenu(MainMenu1);
    File1->setMenu(fileMenu);
    Exit1 = menuItem(QStringLiteral("Exit1"), QStringLiteral("E&xit"), fileMenu);
    Help1 = menuItem(QStringLiteral("Help1"), QStringLiteral("&Help"), nullptr);
    auto *helpMenu = new QMenu(MainMenu1);
    Help1->setMenu(helpMenu);
    Usermanual1 = menuItem(QStringLiteral("Usermanual1"), QStringLiteral("&User Manual"), helpMenu);
    BriskoHomePage2 = menuItem(QStringLiteral("BriskoHomePage2"), QStringLiteral("Cleaning &Tips"), helpMenu);
    // A caption of "-" makes menuItem create a separator instead of a text item.
    N1 = menuItem(QStringLiteral("N1"), QStringLiteral("-"), helpMenu);
    BuyBriskoNow1 = menuItem(QStringLiteral("BuyBriskoNow1"), QStringLiteral("Buy Brisko Now!"), helpMenu);
    Orderform1 = menuItem(QStringLiteral("Orderform1"), QStringLiteral("Order form"), helpMenu);
    BriskoHomePage1 = menuItem(QStringLiteral("BriskoHomePage1"), QStringLiteral("Brisko Home Page"), helpMenu);
    LumoraSoftwareontheWeb1 =
        menuItem(QStringLiteral("LumoraSoftwareontheWeb1"), QStringLiteral("&Lumora Software on the Web"), helpMenu);
    CheckwebforBriskoupdates1 =
        menuItem(QStringLiteral("CheckwebforBriskoupdates1"), QStringLiteral("Check web for Brisko updates"), helpMenu);
    TechnicalSupport1 = menuItem(QStringLiteral("TechnicalSupport1"), QStringLiteral("Technical Support"), helpMenu);
    N2 = menuItem(QStringLiteral("N2"), QStringLiteral("-"), helpMenu);
    About1 = menuItem(QStringLiteral("About1"), QStringLiteral("&About..."), helpMenu);
    MainMenu1->addAction(File1);
    MainMenu1->addAction(Help1);

    // The submenu's default item, drawn in bold.
    helpMenu->setDefaultAction(BuyBriskoNow1);
    QFont bold = BuyBriskoNow1->font();
    bold.setBold(true);
    BuyBriskoNow1->setFont(bold);

    using tk::events;
    using tk::handler;
    events(CleanMouseButton).OnClick = handler(this, &TMainFormVar::cleanMouseButtonClick);
    events(CleanKeyboardButton).OnClick = handler(this, &TMainFormVar::CleanKeyboardButtonClick);
    events(testKeyboard).OnClick = handler(this, &TMainFormVar::testKeyboardClick);
    events(cleanScreenButton).OnClick = handler(this, &TMainFormVar::cleanScreenButtonClick);
    events(Exit1).OnClick = handler(this, &TMainFormVar::Exit1Click);
    events(Usermanual1).OnClick = handler(this, &TMainFormVar::Usermanual1Click);
    // The "Cleaning Tips" item shares the handler of BriskoHomePage1, so both open the product
    // page.
    events(BriskoHomePage2).OnClick = handler(this, &TMainFormVar::BriskoHomePage1Click);
    events(BuyBriskoNow1).OnClick = handler(this, &TMainFormVar::BuyBriskoNow1Click);
    events(Orderform1).OnClick = handler(this, &TMainFormVar::Orderform1Click);
    events(BriskoHomePage1).OnClick = handler(this, &TMainFormVar::BriskoHomePage1Click);
    events(LumoraSoftwareontheWeb1).OnClick = handler(this, &TMainFormVar::LumoraSoftwareontheWeb1Click);
    events(CheckwebforBriskoupdates1).OnClick = handler(this, &TMainFormVar::CheckwebforBriskoupdates1Click);
    events(TechnicalSupport1).OnClick = handler(this, &TMainFormVar::TechnicalSupport1Click);
    events(About1).OnClick = handler(this, &TMainFormVar::About1Click);
    // The profile and the string loader are made only in FormCreate, so nothing in this
    // constructor can use ProductProfile() or the global string loader.
    OnCreate = handler(this, &TMainFormVar::FormCreate);
}

tk::TBitBtn *TMainFormVar::button(const QString &name, const QString &caption, int top, const QString &picture)
{
    auto *b = make<tk::TBitBtn>(name, Panel1);
    b->setText(caption);
    // An empty picture, as for the Exit button, leaves the button without an icon; the 32-pixel
    // icon size is set either way.
    if (!picture.isEmpty())
        b->setIcon(QIcon(picture));
    b->setIconSize(QSize(32, 32));
    tk::setBounds(b, 0, top, 215, 49);
    return b;
}

tk::TMenuItem *TMainFormVar::menuItem(const QString &name, const QString &caption, QMenu *menu)
{
    auto *item = make<tk::TMenuItem>(name, this);
    if (caption == QLatin1String("-"))
        item->setSeparator(true);
    else
        item->setText(caption);
    if (menu)
        menu->addAction(item);
    return item;
}

void TMainFormVar::FormCreate(QObject *)
{
    // The unique pointer ties the profile's life to this window. SetAsGlobal makes
    // ProductProfile() return it, and its destructor clears that again. Its constructor has
    // already read the registry settings.
    profile = std::make_unique<TProductProfile>(QStringLiteral("Brisko"), QStringLiteral("brisko"),
                                                QStringLiteral("SOFTWARE\\Zentavo\\Brisko"), QStringLiteral("2.9"),
                                                tk::handler(this, &TMainFormVar::profileCommand),
                                                website::productPage(), website::home(), website::buyProfilePage());
    profile->SetAsGlobal();
    language = QStringLiteral("English");
    // ProgramFolder ends in "/", so the path is the folder followed by "Languages/English.ini".
    const QString path = ProgramFolder() + QStringLiteral("Languages/") + language + QStringLiteral(".ini");
    auto *loader = new TStringLoader(path.toLocal8Bit());
    loader->SetAsGlobal();
    // Translation comes after SetAsGlobal, since TranslateForm is reached through
    // GlobalStringLoader().
    GlobalStringLoader()->TranslateForm(this);
    // Posted rather than called, so the rest of the start work runs from the message loop after
    // creation has finished.
    PostMessage(WM_AFTERCREATE, 0, 0);
}

void TMainFormVar::WndProc(tk::TMessage &message)
{
    // Posted at creation, the message can arrive before the window has been mapped and painted;
    // afterCreate waits for that, so that the web engine's start never delays the first picture.
    if (message.Msg == WM_AFTERCREATE)
        whenOnScreen([this] { afterCreate(); });
    // Every message, WM_AFTERCREATE included, still goes on to the base handler.
    TForm::WndProc(message);
}

void TMainFormVar::afterCreate()
{
    // The program's icon at every size; the start sets only the small ones.
    QApplication::setWindowIcon(programIcon());
    // Saving comes before the update check, so "updateDate" holds the date as it was loaded or
    // defaulted at start.
    ProductProfile()->SaveSettings();
    CheckForUpdateAtStart();
    // The first navigation loads the web engine's module and creates the view, so it comes after
    // the lighter start work.
    browser->Navigate(website::productFormPage());
}

void TMainFormVar::profileCommand(QObject *, int code)
{
    // Codes 2 and 4 open text files beside the program, and 3 opens the home page; any other code
    // does nothing.
    switch (code) {
    case 2:
        OpenDocument(ProgramFolder() + QStringLiteral("Order.txt"));
        break;
    case 3:
        LumoraSoftwareontheWeb1Click(nullptr);
        break;
    case 4:
        OpenDocument(ProgramFolder() + QStringLiteral("Products.txt"));
        break;
    default:
        break;
    }
}

void TMainFormVar::Exit1Click(QObject *)
{
    Close();
}

void TMainFormVar::Usermanual1Click(QObject *)
{
    OpenDocument(ProgramFolder() + QStringLiteral("ReadMe.txt"));
}

void TMainFormVar::BriskoHomePage1Click(QObject *)
{
    OpenDocument(website::productPage());
}

void TMainFormVar::BuyBriskoNow1Click(QObject *)
{
    OpenDocument(website::buyMenuPage());
}

void TMainFormVar::Orderform1Click(QObject *Sender)
{
    // The order form goes through the profile's command 2, so the menu item and the command both
    // open Order.txt.
    profileCommand(Sender, 2);
}

void TMainFormVar::LumoraSoftwareontheWeb1Click(QObject *)
{
    OpenDocument(website::home());
}

void TMainFormVar::TechnicalSupport1Click(QObject *)
{
    OpenDocument(website::supportPage());
}

void TMainFormVar::CheckwebforBriskoupdates1Click(QObject *)
{
    showUpdateForm();
}

void TMainFormVar::About1Click(QObject *)
{
    tk::Application()->CreateForm(ABox);
    ABox->ShowModal();
    // The box is deleted straight after BeforeDestruction and the pointer is reset to null, so it
    // never refers to a deleted box.
    ABox->BeforeDestruction();
    delete ABox;
    ABox = nullptr;
}
