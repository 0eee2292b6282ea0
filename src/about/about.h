#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"
#include "toolkit/Picture.h"
#include "toolkit/RichEdit.h"

#include <QLabel>
#include <QPushButton>

// The about window: banner, program icon, product name and version, the release notes and the
// licence agreement, links to the maker's site, and a button pair that either closes the window
// or ends the program.
class TABox : public tk::TForm
{
    Q_OBJECT

public:
    TABox();

    tk::TImage *banner;
    tk::TPageControl *PageControl;
    tk::TTabSheet *ApplicationTab;
    tk::TPanel *Panel2;
    QPushButton *webSiteButton;
    QPushButton *otherProductsButton;
    tk::TPanel *Panel3;
    tk::TImage *ProgramIcon;
    tk::TPanel *Panel4;
    QLabel *ProductName;
    tk::TBevel *Bevel1;
    tk::TTabSheet *whatsNewTab;
    tk::TRichEdit *whatsnew;
    tk::TTabSheet *licenceTab;
    tk::TRichEdit *licence;
    tk::TPanel *Panel1;
    QPushButton *quitButton;
    QPushButton *agreeButton;

    void FormCreate(QObject *Sender);
    void FormClose(QObject *Sender, tk::TCloseAction &Action);
    void webSiteButtonClick(QObject *Sender);
    void otherProductsButtonClick(QObject *Sender);
    void agreeButtonClick(QObject *Sender);
    void quitButtonClick(QObject *Sender);
    void PageControlChange(QObject *Sender);

private:
    void loadDocument(tk::TRichEdit *view, const QString &name);
};

extern TABox *ABox;
