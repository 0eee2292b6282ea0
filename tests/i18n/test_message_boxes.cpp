/*
 * Checks the message boxes raised by ShowMessageText and AskMessage by answering them from inside
 * their own modal loop. answerBox starts a 10 ms timer before calling the code that shows a box.
 * The timer finds the active modal QMessageBox, records what it shows into a Seen, then plays
 * scripted clicks, keys or a close on it. Each test compares the recorded title, text, icon,
 * left-to-right captions, default caption and parent against expected values, and askMessage also
 * checks the returned answer. initTestCase must run first, since the titles and parent checked
 * come from the application title and main form it installs.
 */
#include "i18n/LoadStrings.h"
#include "toolkit/Application.h"
#include "toolkit/Form.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

// What a person saw in a message box before answering it.
struct Seen
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList captions; // left to right
    // Empty when the box has no default button.
    QString defaultCaption;
    QWidget *parent = nullptr;
    // Cleared when the box is gone or hidden at the moment a later step is due, so a row can prove
    // the box survived a step such as Escape or a Help click.
    bool stillOpenAfterEachStep = true;
};

// Orders the buttons by the x coordinate of their top-left corner in the box's own coordinates, so
// the captions follow the on-screen order rather than the order buttons() returns.
QStringList captionsLeftToRight(QMessageBox *box)
{
    QList<QAbstractButton *> buttons = box->buttons();
    std::sort(buttons.begin(), buttons.end(), [box](QAbstractButton *a, QAbstractButton *b) {
        return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
    });
    QStringList captions;
    for (QAbstractButton *button : buttons)
        captions.append(button->text());
    return captions;
}

// Matches the caption exactly, mnemonic ampersand included, so steps must be written like
// "click:&Yes"; returns the first match, or nullptr when no button carries that text.
QAbstractButton *buttonCaptioned(QMessageBox *box, const QString &caption)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == caption)
            return button;
    }
    return nullptr;
}

// Answers the next message box with `steps` ("click:<caption>", "key:Escape", "key:Return",
// "close"), recording what it showed, while `run` shows it.
Seen answerBox(const QStringList &steps, const std::function<void()> &run)
{
    Seen seen;
    bool answered = false;
    QTimer timer;
    // The timer fires inside the modal loop that run() enters, which lets the box be answered
    // while run() is still blocked; ticks that find no visible message box just wait for the next
    // one.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped at once so only the first box found is recorded and answered.
        timer.stop();
        answered = true;
        // Everything is recorded before any step, since a step that answers the box may hide or
        // delete it.
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.captions = captionsLeftToRight(box);
        seen.defaultCaption = box->defaultButton() ? box->defaultButton()->text() : QString();
        seen.parent = box->parentWidget();
        // The QPointer turns null if an earlier step deletes the box, which the check below relies
        // on instead of touching the raw pointer.
        QPointer<QMessageBox> alive(box);
        for (const QString &step : steps) {
            // Checked before each step and not after the last, so a box closed by the final step
            // is normal and only an earlier close clears the flag.
            if (!alive || !alive->isVisible()) {
                seen.stillOpenAfterEachStep = false;
                return;
            }
            if (step.startsWith(QLatin1String("click:"))) {
                QAbstractButton *button = buttonCaptioned(box, step.mid(6));
                // Fails the test and returns from the lambda, skipping the remaining steps.
                QVERIFY2(button, qPrintable(step));
                QTest::mouseClick(button, Qt::LeftButton);
            } else if (step == QLatin1String("key:Escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (step == QLatin1String("key:Return")) {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (step == QLatin1String("close")) {
                box->close();
            }
        }
    });
    // Started before run() because run() does not return until the box is answered.
    timer.start(10);
    run();
    timer.stop();
    // Only a warning: the returned Seen keeps its defaults, so the caller's comparisons fail
    // instead.
    if (!answered)
        qWarning("no message box appeared");
    return seen;
}

} // namespace

class TestMessageBoxes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The mtCustom row expects this application title as its box title.
        tk::Application()->Title = QStringLiteral("Brisko");
        m_main = new tk::TForm;
        m_main->setCaption(QStringLiteral("Brisko main window"));
        // Boxes are titled from and parented to the main form, so the test confirms adopt made it
        // MainForm before anything relies on that.
        tk::Application()->adopt(m_main);
        QCOMPARE(tk::Application()->MainForm(), m_main);
    }

    void cleanupTestCase() { delete m_main; }

    void showMessageText()
    {
        m_main->Show();
        QApplication::setActiveWindow(m_main);
        // The markup is part of the text to show that it reaches the box character for character.
        const QString text = QStringLiteral("Brisko update information not found <b>plain</b>");
        const Seen seen = answerBox({QStringLiteral("click:OK")}, [&] { ShowMessageText(text); });
        QCOMPARE(seen.title, QStringLiteral("Brisko main window"));
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.icon, QMessageBox::Information);
        QCOMPARE(seen.captions, QStringList{QStringLiteral("OK")});
        QCOMPARE(seen.parent, m_main);

        // The title follows the main window's caption as it is now, translated or not.
        m_main->setCaption(QStringLiteral("Brisko Hauptfenster"));
        // Escape closes a box whose only button is OK.
        const Seen again = answerBox({QStringLiteral("key:Escape")}, [&] { ShowMessageText(text); });
        QCOMPARE(again.title, QStringLiteral("Brisko Hauptfenster"));
        // Restored so tests running later see the original caption.
        m_main->setCaption(QStringLiteral("Brisko main window"));
    }

    // Columns: message type, button set and help context passed to AskMessage, the steps to play,
    // the answer expected, then what the box should show.
    void askMessage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("helpContext");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("defaultCaption");

        const int yesNoCancel = 11;
        const QStringList yesNoCancelCaptions{"&Yes", "&No", "Cancel"};
        const int question = QMessageBox::Question;

        // Answers are compared as the integers AskMessage returns: a click on Yes gives 6 and on
        // No gives 7.
        QTest::newRow("yes") << int(mtConfirmation) << yesNoCancel << 0 << QStringList{"click:&Yes"} << 6 << "Confirm"
                             << question << yesNoCancelCaptions << "&Yes";
        QTest::newRow("no") << int(mtConfirmation) << yesNoCancel << 0 << QStringList{"click:&No"} << 7 << "Confirm"
                            << question << yesNoCancelCaptions << "&Yes";
        // With Cancel present, Escape and closing the window both answer 2.
        QTest::newRow("escape with yes, no, cancel")
            << int(mtConfirmation) << yesNoCancel << 0 << QStringList{"key:Escape"} << 2 << "Confirm" << question
            << yesNoCancelCaptions << "&Yes";
        QTest::newRow("close box with yes, no, cancel")
            << int(mtConfirmation) << yesNoCancel << 0 << QStringList{"close"} << 2 << "Confirm" << question
            << yesNoCancelCaptions << "&Yes";
        QTest::newRow("enter presses the default")
            << int(mtConfirmation) << yesNoCancel << 0 << QStringList{"key:Return"} << 6 << "Confirm" << question
            << yesNoCancelCaptions << "&Yes";
        const int yesNo = buttonBit(mbYes) | buttonBit(mbNo);
        // Without Cancel, Escape answers 7 like No, yet closing the window still answers 2.
        QTest::newRow("escape presses no without cancel")
            << int(mtConfirmation) << yesNo << 0 << QStringList{"key:Escape"} << 7 << "Confirm" << question
            << QStringList{"&Yes", "&No"} << "&Yes";
        QTest::newRow("close box without cancel still answers 2")
            << int(mtConfirmation) << yesNo << 0 << QStringList{"close"} << 2 << "Confirm" << question
            << QStringList{"&Yes", "&No"} << "&Yes";
        const int okCancel = buttonBit(mbOK) | buttonBit(mbCancel);
        QTest::newRow("warning, enter presses OK")
            << int(mtWarning) << okCancel << 0 << QStringList{"key:Return"} << 1 << "Warning"
            << int(QMessageBox::Warning) << QStringList{"OK", "Cancel"} << "OK";
        QTest::newRow("error, escape presses OK when alone")
            << int(mtError) << int(buttonBit(mbOK)) << 0 << QStringList{"key:Escape"} << 1 << "Error"
            << int(QMessageBox::Critical) << QStringList{"OK"} << "OK";
        const int abortRetryIgnore = buttonBit(mbAbort) | buttonBit(mbRetry) | buttonBit(mbIgnore);
        // Escape must leave this box open so the click on Ignore, answering 5, is what ends it;
        // Retry is the default although Abort comes first.
        QTest::newRow("information, retry is the default, escape does nothing")
            << int(mtInformation) << abortRetryIgnore << 0 << QStringList{"key:Escape", "click:&Ignore"} << 5
            << "Information" << int(QMessageBox::Information) << QStringList{"&Abort", "&Retry", "&Ignore"} << "&Retry";
        QTest::newRow("custom: application title, no icon")
            << int(mtCustom) << abortRetryIgnore << 0 << QStringList{"click:&Abort"} << 3 << "Brisko"
            << int(QMessageBox::NoIcon) << QStringList{"&Abort", "&Retry", "&Ignore"} << "&Retry";
        // 0x3FF asks for every button; the ten captions fix their left-to-right order, with OK as
        // default rather than Yes.
        QTest::newRow("every button in order")
            << int(mtConfirmation) << 0x3FF << 0 << QStringList{"click:N&o to All"} << 9 << "Confirm" << question
            << QStringList{"&Yes",   "&No",     "OK",   "Cancel",     "&Abort",
                           "&Retry", "&Ignore", "&All", "N&o to All", "Yes to &All"}
            << "OK";
        // With neither Yes nor OK in the set there is no default button, so the expected caption
        // is empty.
        QTest::newRow("all") << int(mtConfirmation) << int(buttonBit(mbAll) | buttonBit(mbYesToAll)) << 0
                             << QStringList{"click:Yes to &All"} << 10 << "Confirm" << question
                             << QStringList{"&All", "Yes to &All"} << "";
        // A nonzero help context adds a Help button on the right; clicking it must not close the
        // box, so the second step can still click OK.
        QTest::newRow("help keeps the question open")
            << int(mtConfirmation) << int(buttonBit(mbOK)) << 7 << QStringList{"click:&Help", "click:OK"} << 1
            << "Confirm" << question << QStringList{"OK", "&Help"} << "OK";
        // A zero button set still yields a lone OK button.
        QTest::newRow("an empty set still offers OK") << int(mtConfirmation) << 0 << 0 << QStringList{"click:OK"} << 1
                                                      << "Confirm" << question << QStringList{"OK"} << "OK";
    }

    void askMessage()
    {
        QFETCH(int, type);
        QFETCH(int, buttons);
        QFETCH(int, helpContext);
        QFETCH(QStringList, steps);
        QFETCH(int, expected);
        QFETCH(QString, title);
        QFETCH(int, icon);
        QFETCH(QStringList, captions);
        QFETCH(QString, defaultCaption);

        const QString text = QStringLiteral("A Brisko v3.0 update is available - would you like to see What's New?");
        int answer = -1;
        // answer starts at -1 so a box never answered cannot match any expected value.
        const Seen seen =
            answerBox(steps, [&] { answer = AskMessage(text, type, static_cast<quint16>(buttons), helpContext); });
        QCOMPARE(answer, expected);
        QVERIFY(seen.stillOpenAfterEachStep);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, text);
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.captions, captions);
        QCOMPARE(seen.defaultCaption, defaultCaption);
    }

private:
    tk::TForm *m_main = nullptr;
};

QTEST_MAIN(TestMessageBoxes)
#include "test_message_boxes.moc"
