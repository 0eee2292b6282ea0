/*
 * Builds the about window in code: a column of banner, tab pages and a button bar, with the
 * application page laid out as icon, name and link buttons. FormCreate then translates the form,
 * fills in the name, version, caption and icon, and randomly swaps what the two bottom buttons say
 * and do. PageControlChange loads the release notes or the licence from the program folder the
 * first time its page is shown. The link buttons pass commands 3 and 4 to the product profile's
 * OnCommand.
 */
#include "about/about.h"

#include "about/JpegImage.h"
#include "app/ProductProfile.h"
#include "i18n/LoadStrings.h"
#include "toolkit/Application.h"
#include "toolkit/Exception.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QRandomGenerator>
#include <QVBoxLayout>

// Starts null; nothing in this file assigns it.
TABox *ABox = nullptr;

namespace {

QPushButton *pushButton(tk::TForm *form, const QString &name, QWidget *parent, const QString &caption)
{
    auto *button = form->make<QPushButton>(name, parent);
    button->setText(caption);
    // With auto-default off, focusing a button does not make it the default button that Enter
    // presses.
    button->setAutoDefault(false);
    return button;
}

tk::TPanel *plainPanel(tk::TForm *form, const QString &name, QWidget *parent)
{
    auto *panel = form->make<tk::TPanel>(name, parent);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

// A page's only control fills it.
void fill(QWidget *page, QWidget *control)
{
    // Zero margins let the control cover the whole page.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control);
}

} // namespace

TABox::TABox()
{
    setObjectName(QStringLiteral("ABox"));
    setCaption(QStringLiteral("About"));
    setPosition(tk::TPosition::poScreenCenter);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    ShowHint = true;
    // The client area of the designed 700 x 497 window, inside a border of 8.
    setClientSize(692, 463);

    // Top, fill and bottom, as the controls' alignments lay them out.
    auto *column = new QVBoxLayout(client());
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);

    banner = make<tk::TImage>(QStringLiteral("banner"), client());
    banner->setFixedHeight(85);
    banner->setPicture(bannerPicture());
    column->addWidget(banner);

    PageControl = make<tk::TPageControl>(QStringLiteral("PageControl"), client());
    // Stretch 1 gives the page control all the height left after the 85-pixel banner and the
    // 34-pixel button bar.
    column->addWidget(PageControl, 1);

    ApplicationTab = make<tk::TTabSheet>(QStringLiteral("ApplicationTab"), PageControl);
    ApplicationTab->setCaption(QStringLiteral("Application"));
    PageControl->addPage(ApplicationTab);
    auto *row = new QHBoxLayout(ApplicationTab);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);

    Panel2 = plainPanel(this, QStringLiteral("Panel2"), ApplicationTab);
    // The buttons sit at x 7 with width 137, and 7 + 137 = 144, so they end exactly at this
    // panel's right edge.
    Panel2->setFixedWidth(144);
    webSiteButton = pushButton(this, QStringLiteral("webSiteButton"), Panel2, QStringLiteral("&Web site"));
    tk::setBounds(webSiteButton, 7, 77, 137, 25);
    webSiteButton->setCursor(Qt::PointingHandCursor);
    webSiteButton->setToolTip(QStringLiteral("Visit the Lumora Software web site"));
    otherProductsButton =
        pushButton(this, QStringLiteral("otherProductsButton"), Panel2, QStringLiteral("Other &products"));
    tk::setBounds(otherProductsButton, 7, 110, 137, 25);
    otherProductsButton->setCursor(Qt::PointingHandCursor);
    otherProductsButton->setToolTip(QStringLiteral("Information about other Lumora Software applications"));

    Panel3 = plainPanel(this, QStringLiteral("Panel3"), ApplicationTab);
    // Leaves 6 pixels of space between the 32-pixel icon and the text panel.
    Panel3->setFixedWidth(38);
    ProgramIcon = make<tk::TImage>(QStringLiteral("ProgramIcon"), Panel3);
    tk::setBounds(ProgramIcon, 0, 0, 32, 32);
    // Stretching scales the picture that FormCreate sets into the 32 x 32 bounds, whatever its
    // pixel size.
    ProgramIcon->setStretch(true);

    Panel4 = plainPanel(this, QStringLiteral("Panel4"), ApplicationTab);
    auto *stack = new QVBoxLayout(Panel4);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    ProductName = make<QLabel>(QStringLiteral("ProductName"), Panel4);
    ProductName->setText(QStringLiteral("productName"));
    ProductName->setWordWrap(true);
    ProductName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProductName->setFixedHeight(33);
    stack->addWidget(ProductName);
    Bevel1 = make<tk::TBevel>(QStringLiteral("Bevel1"), Panel4);
    Bevel1->setFixedHeight(4);
    stack->addWidget(Bevel1);
    // The stretch keeps the name and the bevel at the top of the panel.
    stack->addStretch(1);

    // The order of these calls decides left to right: icon, then text, then buttons, not the order
    // the panels were made in.
    row->addWidget(Panel3);
    row->addWidget(Panel4, 1);
    row->addWidget(Panel2);

    whatsNewTab = make<tk::TTabSheet>(QStringLiteral("whatsNewTab"), PageControl);
    whatsNewTab->setCaption(QStringLiteral("Release Notes"));
    PageControl->addPage(whatsNewTab);
    whatsnew = make<tk::TRichEdit>(QStringLiteral("whatsnew"), whatsNewTab);
    fill(whatsNewTab, whatsnew);

    licenceTab = make<tk::TTabSheet>(QStringLiteral("licenceTab"), PageControl);
    licenceTab->setCaption(QStringLiteral("License Agreement"));
    PageControl->addPage(licenceTab);
    licence = make<tk::TRichEdit>(QStringLiteral("licence"), licenceTab);
    fill(licenceTab, licence);

    Panel1 = plainPanel(this, QStringLiteral("Panel1"), client());
    Panel1->setFixedHeight(34);
    column->addWidget(Panel1);
    quitButton = pushButton(this, QStringLiteral("quitButton"), Panel1, QStringLiteral("&Quit"));
    // The quit button spans x 204 to 310 and the agree button 317 to 422, with a 7-pixel gap
    // between them.
    tk::setBounds(quitButton, 204, 7, 106, 26);
    agreeButton = pushButton(this, QStringLiteral("agreeButton"), Panel1, QStringLiteral("I &Agree"));
    tk::setBounds(agreeButton, 317, 7, 105, 26);
    QWidget::setTabOrder(quitButton, agreeButton);

    using tk::events;
    using tk::handler;
    // The click handlers of the quit and agree buttons set here are replaced in FormCreate.
    OnCreate = handler(this, &TABox::FormCreate);
    OnClose = handler(this, &TABox::FormClose);
    PageControl->OnChange = handler(this, &TABox::PageControlChange);
    events(webSiteButton).OnClick = handler(this, &TABox::webSiteButtonClick);
    events(otherProductsButton).OnClick = handler(this, &TABox::otherProductsButtonClick);
    events(quitButton).OnClick = handler(this, &TABox::quitButtonClick);
    events(agreeButton).OnClick = handler(this, &TABox::agreeButtonClick);
}

void TABox::FormCreate(QObject *)
{
    // The button texts and the caption are assigned after this call, so they replace whatever it
    // put there.
    GlobalStringLoader()->TranslateForm(this);
    PageControl->setActivePage(ApplicationTab);
    TProductProfile *profile = ProductProfile();
    ProductName->setText(profile->DisplayName + QLatin1Char(' ') + profile->Version);

    // The two bottom buttons trade places at random; each does what its caption says.
    using tk::events;
    using tk::handler;
    // bounded(100) yields 0 to 99, so 50 of the 100 values take the swapped branch. There the left
    // button reads as agree and closes the window, and the right one reads as quit and ends the
    // program.
    if (QRandomGenerator::global()->bounded(100) < 50) {
        quitButton->setText(LoadMessage(100, "I agr&ee"));
        events(quitButton).OnClick = handler(this, &TABox::agreeButtonClick);
        agreeButton->setText(LoadMessage(110, "&Quit"));
        events(agreeButton).OnClick = handler(this, &TABox::quitButtonClick);
    } else {
        quitButton->setText(LoadMessage(110, "&Quit"));
        events(quitButton).OnClick = handler(this, &TABox::quitButtonClick);
        agreeButton->setText(LoadMessage(100, "I &Agree"));
        events(agreeButton).OnClick = handler(this, &TABox::agreeButtonClick);
    }

    // The %s in the loaded format is filled with the product's display name.
    setCaption(LoadFormattedMessage(190, QStringLiteral("About %s"), {profile->DisplayName}));
    const QIcon icon = QApplication::windowIcon();
    // The pixmap is asked for at 32 x 32 at the window's pixel ratio, so it can be larger in
    // pixels. ProgramIcon's stretch fits it back into its 32 x 32 bounds.
    ProgramIcon->setPicture(icon.pixmap(QSize(32, 32), devicePixelRatio()).toImage());
}

void TABox::FormClose(QObject *, tk::TCloseAction &Action)
{
    // With caFree, closing frees the form rather than hiding it.
    Action = tk::TCloseAction::caFree;
}

void TABox::webSiteButtonClick(QObject *Sender)
{
    // When the profile sets no OnCommand, the click does nothing.
    if (ProductProfile()->OnCommand)
        ProductProfile()->OnCommand(Sender, 3);
}

void TABox::otherProductsButtonClick(QObject *Sender)
{
    if (ProductProfile()->OnCommand)
        ProductProfile()->OnCommand(Sender, 4);
}

void TABox::agreeButtonClick(QObject *)
{
    // Closing goes through FormClose, so the form is freed.
    Close();
}

void TABox::quitButtonClick(QObject *)
{
    // Ends the whole application, not just this window.
    tk::Application()->Terminate();
}

void TABox::PageControlChange(QObject *)
{
    // The isEmpty test loads each document only once. A load error writes its message into the
    // view, which leaves the view non-empty, so the load is not tried again.
    if (PageControl->ActivePage() == whatsNewTab && whatsnew->isEmpty())
        loadDocument(whatsnew, QStringLiteral("whatsnew.txt"));
    else if (PageControl->ActivePage() == licenceTab && licence->isEmpty())
        loadDocument(licence, QStringLiteral("license.rtf"));
}

void TABox::loadDocument(tk::TRichEdit *view, const QString &name)
{
    try {
        view->LoadFromFile(ProgramFolder() + name);
    } catch (const std::exception &error) {
        // A toolkit exception shows its own message, and any other std::exception shows what()
        // decoded as local 8-bit text. Exceptions that do not derive from std::exception are not
        // caught here.
        auto *own = dynamic_cast<const tk::Exception *>(&error);
        view->setText(own ? own->message() : QString::fromLocal8Bit(error.what()));
    }
}
