#include "i18n/LoadStrings.h"

#include "toolkit/Application.h"
#include "toolkit/Form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHash>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

struct ButtonRow
{
    TMsgDlgBtn bit;
    const char *caption;
    quint16 code; // 0: the button answers nothing
};

// The order in which the buttons stand, left to right.
constexpr ButtonRow buttonRows[] = {
    {mbYes, "&Yes", 6},
    {mbNo, "&No", 7},
    {mbOK, "OK", 1},
    {mbCancel, "Cancel", 2},
    {mbAbort, "&Abort", 3},
    {mbRetry, "&Retry", 4},
    {mbIgnore, "&Ignore", 5},
    {mbAll, "&All", 8},
    {mbNoToAll, "N&o to All", 9},
    {mbYesToAll, "Yes to &All", 10},
    {mbHelp, "&Help", 0},
};

constexpr quint16 codeCancel = 2;

// A message box that answers which of its buttons was pressed, presses its cancel button on
// Escape, answers "cancel" to the close box and stays open when Help is pressed.
class QuestionBox : public QMessageBox
{
public:
    QuestionBox()
    {
        connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton *button) { m_pressed = button; });
    }

    // There is no help system to open, so Help answers nothing and leaves the question
    // standing: the button box must not hear of its clicks.
    void setHelpButton(QAbstractButton *button)
    {
        if (auto *buttonBox = findChild<QDialogButtonBox *>(); button && buttonBox)
            disconnect(button, &QAbstractButton::clicked, buttonBox, nullptr);
    }
    void setCancelButton(QAbstractButton *button)
    {
        m_cancel = button;
        setEscapeButton(button);
    }
    QAbstractButton *pressed() const { return m_pressed; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Without a cancel button Escape does nothing, rather than pressing a lone button.
        if (!m_cancel && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        // The close box answers "cancel" whatever buttons there are; the message box would
        // refuse it without an escape button or press that button instead.
        m_pressed = nullptr;
        QDialog::closeEvent(event);
    }

private:
    QAbstractButton *m_cancel = nullptr;
    QAbstractButton *m_pressed = nullptr;
};

} // namespace

void ShowMessageText(const QString &text)
{
    tk::TForm *main = tk::Application()->MainForm();
    const QString title = main ? main->Caption() : tk::Application()->Title;
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok,
                    qobject_cast<tk::TForm *>(QApplication::activeWindow()));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

quint16 AskMessage(const QString &text, int type, quint16 buttons, int helpContext)
{
    if (helpContext > 0)
        buttons |= buttonBit(mbHelp);
    // A question needs a way to answer it.
    if (!(buttons & ~buttonBit(mbHelp)))
        buttons |= buttonBit(mbOK);

    QuestionBox box;
    switch (type) {
    case mtWarning:
        box.setWindowTitle(QStringLiteral("Warning"));
        box.setIcon(QMessageBox::Warning);
        break;
    case mtError:
        box.setWindowTitle(QStringLiteral("Error"));
        box.setIcon(QMessageBox::Critical);
        break;
    case mtInformation:
        box.setWindowTitle(QStringLiteral("Information"));
        box.setIcon(QMessageBox::Information);
        break;
    case mtConfirmation:
        box.setWindowTitle(QStringLiteral("Confirm"));
        box.setIcon(QMessageBox::Question);
        break;
    default:
        box.setWindowTitle(tk::Application()->Title);
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    box.setTextFormat(Qt::PlainText);
    box.setText(text);

    QHash<QAbstractButton *, quint16> codes;
    QPushButton *byBit[mbHelp + 1] = {};
    for (const ButtonRow &row : buttonRows) {
        if (!(buttons & buttonBit(row.bit)))
            continue;
        // One role for all keeps them in the order added, whatever the desktop's button order.
        QPushButton *button = box.addButton(QString::fromLatin1(row.caption), QMessageBox::ActionRole);
        byBit[row.bit] = button;
        codes.insert(button, row.code);
    }
    box.setHelpButton(byBit[mbHelp]);
    if (QPushButton *deflt = byBit[mbOK] ? byBit[mbOK] : byBit[mbYes] ? byBit[mbYes] : byBit[mbRetry])
        box.setDefaultButton(deflt);
    box.setCancelButton(byBit[mbCancel] ? byBit[mbCancel] : byBit[mbNo] ? byBit[mbNo] : byBit[mbOK]);

    box.exec();
    return box.pressed() ? codes.value(box.pressed(), codeCancel) : codeCancel;
}
