#pragma once

#include "toolkit/Controls.h"
#include "toolkit/ExtCtrls.h"
#include "toolkit/Form.h"
#include "update/VersionList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class THTTPGet;
class TFormInfo;

// The release date this build carries, in days since 30 December 1899: 10 October 2013,
// 00:23:06.93.
constexpr double BuildDate = 41557.0160524421;
// A listed release counts as newer only when it is more than one second later than the build.
constexpr double NewerVersionTolerance = 1.0 / 86400.0;

// The login name of the user on this machine, as the network knows the user; empty when there
// is none.
QByteArray NetworkUserName();

// Asks whether to look for a newer version on the maker's web site and, when the user agrees,
// fetches the version list and answers; or remembers a date before which not to ask again.
// Modeless, at most one at a time, destroyed when closed.
class TupdateForm : public tk::TForm
{
    Q_OBJECT

public:
    TupdateForm();

    tk::TPageControl *PageControl1;
    tk::TTabSheet *TabSheet1;
    tk::TGroupBox *GroupBox1;
    tk::TRadioButton *checkWeb;
    tk::TRadioButton *dontAsk;
    tk::TDateTimePicker *nextDate;
    tk::TPanel *Panel1;
    tk::TStatusBar *StatusBar;
    tk::TBitBtn *okButton;
    tk::TBitBtn *cancelButton;
    THTTPGet *HTTPGet1;
    TFormInfo *FormInfo1;

    void FormCreate(QObject *Sender);
    void checkWebClick(QObject *Sender);
    void okButtonClick(QObject *Sender);
    void cancelButtonClick(QObject *Sender);
    void FormClose(QObject *Sender, tk::TCloseAction &Action);
    void FormDestroy(QObject *Sender);
    void HTTPGet1DoneString(QObject *Sender, const QString &Result);
    void HTTPGet1Error(QObject *Sender);

    void fetchPage();
    void processVersionLine(const QString &line);
};

// The one update window, or null.
extern TupdateForm *updateForm;

// The check at start: when one is due, opens the update window, which only asks.
void CheckForUpdateAtStart();
// Shows the update window, making one when there is none, and brings it to the front.
void showUpdateForm();
