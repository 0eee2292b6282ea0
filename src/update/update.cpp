/*
 * Runs the update dialog, where the user either postpones the next check to a chosen date, saved
 * in the product profile, or has versions.txt fetched on a THTTPGet worker. The fetch reports back
 * through HTTPGet1DoneString or HTTPGet1Error; the first compares the listed release date with
 * BuildDate and may offer to open the listed page. The updateForm global holds the open dialog.
 * Closing the dialog unhooks the fetch's handlers, and destroying it aborts the fetch and clears
 * the global.
 */
#include "update/update.h"

#include "app/FormInfo.h"
#include "app/ProductProfile.h"
#include "app/ShellExc.h"
#include "i18n/LoadStrings.h"
#include "platform/ProcessInfo.h"
#include "platform/WebSite.h"
#include "toolkit/Application.h"
#include "update/HTTPGet.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

// The open dialog, or null; FormDestroy clears it, and showUpdateForm then builds a new one.
TupdateForm *updateForm = nullptr;

QByteArray NetworkUserName()
{
    return platform::userName();
}

TupdateForm::TupdateForm()
{
    using tk::events;
    using tk::handler;
    setObjectName(QStringLiteral("updateForm"));
    setCaption(QStringLiteral("%s update"));
    setClientSize(368, 202);
    setPosition(tk::TPosition::poScreenCenter);
    setStayOnTop(true);
    ShowHint = true;
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    PageControl1 = make<tk::TPageControl>(QStringLiteral("PageControl1"), client());
    tk::setBounds(PageControl1, 0, 0, 368, 145);
    TabSheet1 = make<tk::TTabSheet>(QStringLiteral("TabSheet1"));
    TabSheet1->setCaption(QStringLiteral("Update"));
    TabSheet1->setContentsMargins(8, 8, 8, 8);
    PageControl1->addPage(TabSheet1);
    GroupBox1 = make<tk::TGroupBox>(QStringLiteral("GroupBox1"), TabSheet1);
    GroupBox1->setTitle(QStringLiteral(" This copy of %s may be out of date "));
    tk::setBounds(GroupBox1, 0, 0, 344, 101);
    checkWeb = make<tk::TRadioButton>(QStringLiteral("checkWeb"), GroupBox1);
    checkWeb->setText(QStringLiteral("Check web for updates now"));
    checkWeb->setToolTip(QStringLiteral("Access the internet to find out if %s needs updating"));
    tk::setBounds(checkWeb, 15, 24, 194, 17);
    // checkWeb starts chosen, so the date picker below starts disabled; checkWebClick keeps the
    // two in step afterwards.
    checkWeb->setChecked(true);
    dontAsk = make<tk::TRadioButton>(QStringLiteral("dontAsk"), GroupBox1);
    dontAsk->setText(QStringLiteral("Don't ask me again until"));
    dontAsk->setToolTip(QStringLiteral("Don't perform this check until the date specified"));
    tk::setBounds(dontAsk, 15, 48, 194, 17);
    nextDate = make<tk::TDateTimePicker>(QStringLiteral("nextDate"), GroupBox1);
    nextDate->setToolTip(QStringLiteral("Remind me after this date"));
    tk::setBounds(nextDate, 48, 64, 121, 24);
    nextDate->setEnabled(false);

    Panel1 = make<tk::TPanel>(QStringLiteral("Panel1"), client());
    tk::setBounds(Panel1, 0, 145, 368, 57);
    StatusBar = make<tk::TStatusBar>(QStringLiteral("StatusBar"), Panel1);
    tk::setBounds(StatusBar, 0, 39, 368, 18);
    okButton = make<tk::TBitBtn>(QStringLiteral("okButton"), Panel1);
    tk::setBounds(okButton, 70, 8, 119, 25);
    okButton->setKind(tk::TBitBtn::Kind::bkOK);
    cancelButton = make<tk::TBitBtn>(QStringLiteral("cancelButton"), Panel1);
    tk::setBounds(cancelButton, 200, 8, 119, 25);
    cancelButton->setKind(tk::TBitBtn::Kind::bkCancel);

    HTTPGet1 = make<THTTPGet>(QStringLiteral("HTTPGet1"), this);
    HTTPGet1->BinaryData = false;
    HTTPGet1->WaitThread = false;
    FormInfo1 = make<TFormInfo>(QStringLiteral("FormInfo1"), this);
    FormInfo1->Company = QStringLiteral("Zentavo");
    FormInfo1->FormName = QStringLiteral("Update");
    // Named before the geometry is loaded, so that loading and saving use the same key.
    FormInfo1->AppName = ProductProfile()->DisplayName;
    FormInfo1->recordSize = true;
    FormInfo1->recordPosition = false;

    // The pages fill the window above the panel along the bottom; the group box fills its page;
    // the status bar runs along the panel's foot and the buttons keep to its right.
    tk::setAlign(Panel1, tk::TAlign::alBottom);
    tk::setAlign(PageControl1, tk::TAlign::alClient);
    tk::setAlign(GroupBox1, tk::TAlign::alClient);
    tk::setAlign(StatusBar, tk::TAlign::alBottom);
    tk::setAnchors(okButton, tk::TAnchor::akTop | tk::TAnchor::akRight);
    tk::setAnchors(cancelButton, tk::TAnchor::akTop | tk::TAnchor::akRight);

    checkWeb->setFocus();

    events(checkWeb).OnClick = handler(this, &TupdateForm::checkWebClick);
    // Both radio buttons share one handler, which reads dontAsk's state rather than which button
    // was clicked.
    events(dontAsk).OnClick = handler(this, &TupdateForm::checkWebClick);
    events(okButton).OnClick = handler(this, &TupdateForm::okButtonClick);
    events(cancelButton).OnClick = handler(this, &TupdateForm::cancelButtonClick);
    // FormClose clears these two, so a transfer that finishes after the window closes reaches
    // neither.
    HTTPGet1->OnDoneString = handler(this, &TupdateForm::HTTPGet1DoneString);
    HTTPGet1->OnError = handler(this, &TupdateForm::HTTPGet1Error);
    OnClose = handler(this, &TupdateForm::FormClose);
    OnCreate = handler(this, &TupdateForm::FormCreate);
    OnDestroy = handler(this, &TupdateForm::FormDestroy);
}

void TupdateForm::FormCreate(QObject *)
{
    TProductProfile *profile = ProductProfile();
    FormInfo1->AppName = profile->DisplayName;
    // Translation runs before the placeholders are filled, so FormatWideText fills the %s in
    // whatever text the form then holds.
    GlobalStringLoader()->TranslateForm(this);
    setCaption(FormatWideText(Caption(), {profile->DisplayName}));
    GroupBox1->setTitle(
        FormatWideText(GroupBox1->title(), {profile->DisplayName + QStringLiteral(" v") + profile->Version}));
    checkWeb->setToolTip(FormatWideText(checkWeb->toolTip(), {profile->DisplayName}));
    // A stored date of 0 means none was saved; the picker then shows Date().
    if (profile->NextUpdateCheck != 0)
        nextDate->setDate(profile->NextUpdateCheck);
    else
        nextDate->setDate(Date());
}

void TupdateForm::checkWebClick(QObject *)
{
    nextDate->setEnabled(dontAsk->isChecked());
}

void TupdateForm::okButtonClick(QObject *)
{
    okButton->setKind(tk::TBitBtn::Kind::bkClose);
    // Postponing saves the date at once and closes without any network access; otherwise the fetch
    // starts and the window stays open to show its result.
    if (dontAsk->isChecked()) {
        ProductProfile()->NextUpdateCheck = nextDate->Date();
        ProductProfile()->SaveSettings();
        Close();
        return;
    }
    StatusBar->setSimpleText(LoadMessage(300, "Checking for update...please wait"));
    // FetchText returns at once because WaitThread is false, and THTTPGet ignores a press made
    // while a transfer runs.
    fetchPage();
}

void TupdateForm::cancelButtonClick(QObject *)
{
    Close();
}

void TupdateForm::FormClose(QObject *, tk::TCloseAction &Action)
{
    Action = tk::TCloseAction::caFree;
    // Nothing the fetch brings may be shown once the window has closed.
    HTTPGet1->OnDoneString = nullptr;
    HTTPGet1->OnError = nullptr;
}

void TupdateForm::FormDestroy(QObject *)
{
    // Only the window's size is stored, since FormInfo1 records size but not position.
    FormInfo1->Save();
    HTTPGet1->AbortFetch();
    // Cleared last, so showUpdateForm creates a fresh window next time.
    updateForm = nullptr;
}

void TupdateForm::fetchPage()
{
    TProductProfile *profile = ProductProfile();
    // The proxy settings are read from the profile on each fetch, so a change made there applies
    // to the next check.
    HTTPGet1->Proxy = profile->ProxyServer;
    HTTPGet1->ProxyUser = profile->ProxyUser;
    HTTPGet1->ProxyPassword = profile->ProxyPassword;
    // The request names the user in its query string, passed through UrlEncodeText first.
    const QString address = website::home() + QStringLiteral("/versions.txt?name=") + UrlEncodeText(NetworkUserName());
    HTTPGet1->URL = profile->DecorateLink(address, QStringLiteral("updater"));
    HTTPGet1->Agent = profile->DisplayName;
    HTTPGet1->FetchText();
}

void TupdateForm::HTTPGet1DoneString(QObject *, const QString &Result)
{
    const QString name = ProductProfile()->DisplayName;
    // The first field of each line is matched against DisplayName, ignoring case; an empty body or
    // a list without such a line ends in message 350.
    if (const std::optional<QString> line = versionlist::findProductLine(Result, name)) {
        processVersionLine(*line);
        return;
    }
    // A failure while showing the message is swallowed, so it does not leave the handler.
    try {
        ShowMessageText(LoadFormattedMessage(350, QStringLiteral("%s update information not found"), {name}));
    } catch (...) {
    }
}

void TupdateForm::processVersionLine(const QString &line)
{
    TProductProfile *profile = ProductProfile();
    // The fields are name, date, page and version; value() gives an empty string past the end, so
    // a short line reads as missing fields.
    const QStringList fields = versionlist::splitFields(line);
    const QString dateField = fields.value(1);
    // An empty date field counts as 0.0 rather than as a bad format; only a non-empty field that
    // parseDate rejects reaches message 320.
    std::optional<double> releaseDate = 0.0;
    if (!dateField.isEmpty())
        releaseDate = versionlist::parseDate(dateField);
    // Only a web address from the list is opened; anything else is as good as missing.
    QString page = fields.value(2);
    if (page.isEmpty() || !versionlist::isWebAddress(page))
        page = website::home() + QStringLiteral("/freetrials.html");
    page = profile->DecorateLink(page, QStringLiteral("updater"));
    QString version = fields.value(3);
    if (version.isEmpty())
        version = QStringLiteral("Unknown");

    StatusBar->setSimpleText(QString());
    if (!releaseDate) {
        ShowMessageText(LoadFormattedMessage(320, QStringLiteral("%s date information found in invalid format %s"),
                                             {profile->DisplayName, dateField}));
        return;
    }
    // With a release date of 45010 and a BuildDate of 45000 the difference is 10, and the offer
    // appears only if 10 is above NewerVersionTolerance.
    if (*releaseDate - BuildDate > NewerVersionTolerance) {
        const QString question =
            FormatWideText(LoadMessage(330, "A %s update is available - would you like to see What's New?"),
                           {profile->DisplayName + QStringLiteral(" v") + version});
        const quint16 buttons = buttonBit(mbYes) | buttonBit(mbNo) | buttonBit(mbCancel);
        // Only the answer 6 opens the decorated page; any other answer ends here.
        if (AskMessage(question, mtConfirmation, buttons, 0) == 6)
            ShellRun(page);
        return;
    }
    ShowMessageText(LoadFormattedMessage(
        340, QStringLiteral("You already have the latest version of %s - no download is necessary"),
        {profile->DisplayName}));
}

void TupdateForm::HTTPGet1Error(QObject *)
{
    // A failed fetch only sets the status bar; no message box is shown and the window stays open.
    StatusBar->setSimpleText(LoadMessage(310, "Error connecting to web site"));
}

void CheckForUpdateAtStart()
{
    if (!ProductProfile()->IsUpdateCheckDue())
        return;
    tk::Application()->CreateForm(updateForm);
    updateForm->Show();
}

void showUpdateForm()
{
    if (!updateForm) {
        tk::Application()->CreateForm(updateForm);
        updateForm->Show();
        return;
    }
    // The window stays where the user left it; it only comes back to the front.
    if (updateForm->isMinimized())
        updateForm->setWindowState(updateForm->windowState() & ~Qt::WindowMinimized);
    updateForm->show();
    updateForm->raise();
    updateForm->activateWindow();
}
