/*
 * Qt Test cases for the full-screen black form Tblack. Each test creates the form through the
 * application, runs it with runModal, acts inside the modal run and then checks the outcome.
 * cleanup deletes the form after every test, so each test starts from a new one. The tests cover
 * the window style and size, the drawn colours, closing by mouse button or character key, and how
 * the label follows the pointer.
 */
#include "cleaning/blackForm.h"
#include "cleaningTestSupport.h"

#include <QtTest>

using cleaningtest::addCharacterKeyRows;
using cleaningtest::runModal;

// Needed so that the data columns can hold Qt::Key and Qt::MouseButton values.
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::MouseButton)

class TestBlackForm : public QObject
{
    Q_OBJECT

    Tblack *create()
    {
        // CreateForm fills the global black, and cleanup deletes it.
        tk::Application()->CreateForm(black);
        return black;
    }

private slots:
    void cleanup()
    {
        // Nulling the global after deleting it keeps a later create from seeing a dangling form.
        delete black;
        black = nullptr;
    }

    void createdBlackOverTheWholeScreen()
    {
        Tblack *form = create();
        // The caption bit must be clear, so the window has no title bar.
        QCOMPARE(form->GetWindowLong(tk::GWL_STYLE) & tk::WS_CAPTION, 0u);
        QCOMPARE(form->ClientWidth(), tk::screenWidth());
        QCOMPARE(form->ClientHeight(), tk::screenHeight());
        QVERIFY(form->KeyPreview);
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        runModal(form, [&] {
            QCOMPARE(form->geometry(), QRect(0, 0, tk::screenWidth(), tk::screenHeight()));
            // The pixel checks run on a rendered image of the form, not on the screen.
            const QImage shot = form->grab().toImage();
            QCOMPARE(shot.pixelColor(form->width() - 2, form->height() - 2), QColor(Qt::black));
            // The label: dark text on white.
            int white = 0, dark = 0;
            const QRect label = form->Label1->geometry();
            for (int y = label.top(); y <= label.bottom(); ++y) {
                for (int x = label.left(); x <= label.right(); ++x) {
                    const int lightness = shot.pixelColor(x, y).lightness();
                    white += lightness == 255;
                    dark += lightness < 100;
                }
            }
            // More than half of the label's pixels must be pure white. For example, a 200×20 label
            // needs over 2000 white pixels, and the count is shown if the check fails.
            QVERIFY2(white > label.width() * label.height() / 2, qPrintable(QString::number(white)));
            QVERIFY(dark > 0);
            QCOMPARE(form->Label1->text(), QStringLiteral("Click the mouse to exit"));
        });
    }

    void mouseButtonCloses_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("overLabel");
        QTest::addColumn<bool>("pressFirst");
        // Each button case runs once over the black area and once over the label, eight rows in
        // all.
        for (bool overLabel : {false, true}) {
            const char *where = overLabel ? "label" : "black area";
            QTest::addRow("left press on %s", where) << Qt::LeftButton << overLabel << true;
            QTest::addRow("middle press on %s", where) << Qt::MiddleButton << overLabel << true;
            QTest::addRow("right press on %s", where) << Qt::RightButton << overLabel << true;
            // A button held down before the window came up.
            QTest::addRow("release alone on %s", where) << Qt::LeftButton << overLabel << false;
        }
    }

    void mouseButtonCloses()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, overLabel);
        QFETCH(bool, pressFirst);
        Tblack *form = create();
        const int result = runModal(form, [&] {
            // Over the label, the event goes to the label widget itself, so the test sends it
            // there rather than to the form.
            QWidget *target = overLabel ? static_cast<QWidget *>(form->Label1) : form;
            // (3,3) is in the label's own coordinates; over the black area, the test uses the
            // form's centre.
            const QPoint at = overLabel ? QPoint(3, 3) : QPoint(form->width() / 2, form->height() / 2);
            if (pressFirst)
                QTest::mousePress(target, button, {}, at);
            else
                QTest::mouseRelease(target, button, {}, at);
        });
        // The release after the modal run ends keeps a pressed button from carrying over into
        // later tests.
        if (pressFirst)
            QTest::mouseRelease(form, button);
        // Any of the three buttons, pressed or only released, must end the form with mrCancel.
        QCOMPARE(result, tk::mrCancel);
        QVERIFY(!form->isVisible());
    }

    // The rows come from addCharacterKeyRows: a key, and whether it should close the form.
    void keys_data() { addCharacterKeyRows(); }

    void keys()
    {
        QFETCH(Qt::Key, key);
        QFETCH(bool, closes);
        Tblack *form = create();
        const int result = runModal(form, [&] { cleaningtest::typeKey(form, key); });
        // A key that does not close the form leaves the result at mrNone.
        QCOMPARE(result, closes ? tk::mrCancel : tk::mrNone);
    }

    void labelFollowsThePointerOverTheBlackArea()
    {
        Tblack *form = create();
        runModal(form, [&] {
            QLabel *label = form->Label1;
            // The label's top-left corner is expected exactly at the pointer, in form coordinates.
            const QPoint first(300, 200);
            QTest::mouseMove(form, first);
            QTRY_COMPARE(label->pos(), first);

            // Moving right or down stays over the label at first: it does not move then.
            const QPoint overLabel = first + QPoint(label->width() / 2, label->height() / 2);
            QTest::mouseMove(form, overLabel);
            // A fixed wait instead of a polling check, because the check is that nothing moves.
            QTest::qWait(100);
            QCOMPARE(label->pos(), first);
            // Off the label it jumps back under the pointer.
            const QPoint pastLabel = first + QPoint(label->width() + 5, label->height() + 5);
            // Five pixels past the label's width and height puts the pointer clearly on the black
            // area.
            QTest::mouseMove(form, pastLabel);
            QTRY_COMPARE(label->pos(), pastLabel);

            // Up or left the pointer is over the black area at once and the label follows.
            const QPoint upLeft = pastLabel - QPoint(2, 1);
            QTest::mouseMove(form, upLeft);
            QTRY_COMPARE(label->pos(), upLeft);

            // Near the far corner the label may stand partly outside the screen.
            const QPoint corner(form->width() - 3, form->height() - 2);
            // Three and two pixels in from the far corner, so the label extends past the screen
            // edge.
            QTest::mouseMove(form, corner);
            QTRY_COMPARE(label->pos(), corner);
        });
    }
};

QTEST_MAIN(TestBlackForm)
#include "test_blackForm.moc"
