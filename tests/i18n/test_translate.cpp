/*
 * Checks TranslateForm as the program's windows call it from their creation handler, with the
 * global store supplying texts: which component properties get replaced from the window's section,
 * radio group items, grid headings and cells, cool bar bands, the reference font, per-window
 * sections, a disabled store and a malformed escape. initTestCase makes a store over a fixture
 * file global and creates one TSampleForm that most slots inspect; the last two slots replace the
 * global store and build fresh windows, so they must stay after the others. Texts are read back
 * through tk::readTextProperty or the widgets' own accessors.
 */
#include "i18n/CoolBar.h"
#include "i18n/LoadStrings.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Exception.h"
#include "toolkit/Form.h"
#include "toolkit/Properties.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// A window holding one component of each kind the translation tells apart, created in this
// order; its creation handler translates it as the program's windows do.
class TSampleForm : public tk::TForm
{
    Q_OBJECT
public:
    // Every component gets a design text and the window a bold italic 20-pixel serif font, so the
    // tests can tell translated values and the replaced font from the design ones.
    TSampleForm()
    {
        setObjectName(QStringLiteral("SampleForm"));
        setCaption(QStringLiteral("Sample"));
        QFont designed(QStringLiteral("DejaVu Serif"));
        designed.setPixelSize(20);
        designed.setBold(true);
        designed.setItalic(true);
        setFont(designed);

        MainMenu1 = make<QMenuBar>(QStringLiteral("MainMenu1"), client());
        Label1 = make<QLabel>(QStringLiteral("Label1"), QStringLiteral("Design label"), client());
        Label1->setToolTip(QStringLiteral("label hint"));
        // Exit1 and Action1 are children of the window itself, not of its client area.
        Exit1 = make<tk::TMenuItem>(QStringLiteral("Exit1"), this);
        Exit1->setText(QStringLiteral("E&xit"));
        Blank = make<QPushButton>(QStringLiteral("Blank"), client());
        checkWeb = make<QRadioButton>(QStringLiteral("checkWeb"), QStringLiteral("Check the web"), client());
        Button1 = make<QPushButton>(QStringLiteral("Button1"), QStringLiteral("Design button"), client());
        SpeedButton1 = make<tk::TSpeedButton>(QStringLiteral("SpeedButton1"), client());
        SpeedButton1->setText(QStringLiteral("Speed"));
        ToolButton1 = make<QToolButton>(QStringLiteral("ToolButton1"), client());
        ToolButton1->setText(QStringLiteral("Tool"));
        Edit1 = make<QLineEdit>(QStringLiteral("Edit1"), QStringLiteral("typed"), client());
        RadioGroup1 = make<tk::TRadioGroup>(QStringLiteral("RadioGroup1"), client());
        RadioGroup1->setTitle(QStringLiteral("Choose"));
        RadioGroup1->setItems({QStringLiteral("One"), QStringLiteral("Two")});
        RadioGroup2 = make<tk::TRadioGroup>(QStringLiteral("RadioGroup2"), client());
        RadioGroup2->setItems({QStringLiteral("Keep"), QStringLiteral("These")});
        Action1 = make<QAction>(QStringLiteral("Action1"), QStringLiteral("Act"), this);
        Grid1 = make<QTableWidget>(QStringLiteral("Grid1"), 2, 2, client());
        Grid1->setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B")});
        Grid1->setItem(0, 0, new QTableWidgetItem(QStringLiteral("a1")));
        CoolBar1 = make<TCoolBar>(QStringLiteral("CoolBar1"), client());
        CoolBar1->addBand(QStringLiteral("Tools"));
        CoolBar1->addBand(QStringLiteral("Address"), new QLineEdit(CoolBar1));
        OwnFont = make<QLabel>(QStringLiteral("OwnFont"), QStringLiteral("fixed"), client());
        OwnFont->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));

        // initTestCase checks that createForm ran this handler.
        OnCreate = tk::handler(this, &TSampleForm::FormCreate);
    }

    void FormCreate(QObject *)
    {
        GlobalStringLoader()->TranslateForm(this);
        // Set only once TranslateForm returns normally; the malformed-escape slot expects it to
        // stay false.
        createHandlerFinished = true;
    }

    QMenuBar *MainMenu1;
    QLabel *Label1;
    tk::TMenuItem *Exit1;
    QPushButton *Blank;
    QRadioButton *checkWeb;
    QPushButton *Button1;
    tk::TSpeedButton *SpeedButton1;
    QToolButton *ToolButton1;
    QLineEdit *Edit1;
    tk::TRadioGroup *RadioGroup1;
    tk::TRadioGroup *RadioGroup2;
    QAction *Action1;
    QTableWidget *Grid1;
    TCoolBar *CoolBar1;
    QLabel *OwnFont;
    bool createHandlerFinished = false;
};

// Another window with a component of the same name.
class TOtherForm : public tk::TForm
{
    Q_OBJECT
public:
    // Same component name as in TSampleForm under another window, to show entries are taken from
    // each window's own section.
    TOtherForm()
    {
        setObjectName(QStringLiteral("OtherForm"));
        checkWeb = make<QRadioButton>(QStringLiteral("checkWeb"), QStringLiteral("Check the web"), client());
    }
    QRadioButton *checkWeb;
};

class TestTranslate : public QObject
{
    Q_OBJECT

private:
    // Each call makes a new heap store global; the test never deletes it.
    void useStore(const QByteArray &path) { (new TStringLoader(path))->SetAsGlobal(); }

    void useLanguageFile(const QByteArray &contents)
    {
        const QString path = m_dir.filePath(QStringLiteral("Languages/English.ini"));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Languages")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        useStore(QFile::encodeName(path));
    }

    static QString text(QObject *component, const char *property)
    {
        return tk::readTextProperty(component, QString::fromLatin1(property)).value_or(QStringLiteral("<none>"));
    }

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // The fixture file sits in the test data folder given at build time.
        useStore(QFile::encodeName(QStringLiteral(BRISKO_TEST_DATA "/fixtures/translate.ini")));
        QVERIFY(!GlobalStringLoader()->Disabled());
        // createForm runs the creation handler, so the shared window is already translated when
        // the slots inspect it.
        m_sample.reset(tk::createForm<TSampleForm>());
        QVERIFY(m_sample->createHandlerFinished);
    }

    void cleanupTestCase() { m_sample.reset(); }

    // Rows give a component of the shared window, a property and its text after translation; the
    // design texts are set in TSampleForm's constructor.
    void texts_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("expected");

        QTest::newRow("window caption under its own name") << "SampleForm"
                                                           << "Caption"
                                                           << "Beispiel";
        QTest::newRow("label caption") << "Label1"
                                       << "Caption"
                                       << "Beschriftung";
        QTest::newRow("label hint never looked up") << "Label1"
                                                    << "Hint"
                                                    << "label hint";
        QTest::newRow("menu item caption") << "Exit1"
                                           << "Caption"
                                           << "&Beenden";
        QTest::newRow("menu item empty hint filled") << "Exit1"
                                                     << "Hint"
                                                     << "Programm beenden";
        QTest::newRow("empty caption never filled") << "Blank"
                                                    << "Caption"
                                                    << "";
        // Unlike LookupProperty, which answers an empty value, the walk keeps the design text when
        // an entry is empty.
        QTest::newRow("empty value keeps the design text") << "Button1"
                                                           << "Caption"
                                                           << "Design button";
        QTest::newRow("button empty hint filled") << "Button1"
                                                  << "Hint"
                                                  << "Knopf-Hinweis";
        QTest::newRow("another window's entry has no effect") << "checkWeb"
                                                              << "Caption"
                                                              << "Check the web";
        QTest::newRow("speed button hint") << "SpeedButton1"
                                           << "Hint"
                                           << "Schnell";
        QTest::newRow("speed button caption without entry") << "SpeedButton1"
                                                            << "Caption"
                                                            << "Speed";
        QTest::newRow("tool button caption") << "ToolButton1"
                                             << "Caption"
                                             << "Werkzeug";
        QTest::newRow("tool button hint") << "ToolButton1"
                                          << "Hint"
                                          << "Werkzeug-Hinweis";
        QTest::newRow("edit text") << "Edit1"
                                   << "Text"
                                   << "getippt";
        QTest::newRow("radio group caption") << "RadioGroup1"
                                             << "Caption"
                                             << "Wählen";
        QTest::newRow("action never translated") << "Action1"
                                                 << "Caption"
                                                 << "Act";
    }

    void texts()
    {
        QFETCH(QString, component);
        QFETCH(QString, property);
        QFETCH(QString, expected);
        // The window is not among its own components, so it is matched by its object name instead.
        QObject *c = component == m_sample->objectName() ? m_sample.get() : m_sample->findComponent(component);
        QVERIFY(c);
        QCOMPARE(tk::readTextProperty(c, property), std::optional<QString>(expected));
    }

    // The menu bar has no Hint text property, so its tooltip stays empty whatever the file holds.
    void propertyTheComponentLacksIsIgnored()
    {
        QVERIFY(!tk::hasTextProperty(m_sample->MainMenu1, QStringLiteral("Hint")));
        QCOMPARE(m_sample->MainMenu1->toolTip(), QString());
    }

    void radioGroupItems()
    {
        // Translation replaces the two design items with three and rebuilds the radio buttons to
        // match.
        QCOMPARE(m_sample->RadioGroup1->Items(),
                 QStringList({QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei")}));
        QCOMPARE(m_sample->RadioGroup1->findChildren<QRadioButton *>().size(), 3);
        // An empty value empties a group, unlike any other text.
        QCOMPARE(m_sample->RadioGroup2->Items(), QStringList());
    }

    // Heading 0 is translated and heading 1 kept; cell (0,0) keeps its design text, cell (1,1),
    // absent at design, is created with its text, and the grid stays 2 by 2.
    void gridHeadingsAndCells()
    {
        QTableWidget *grid = m_sample->Grid1;
        QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Spalte 1"));
        QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("B"));
        QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("a1"));
        QVERIFY(grid->item(1, 1));
        QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("Zelle 2/2"));
        QCOMPARE(grid->columnCount(), 2);
        QCOMPARE(grid->rowCount(), 2);
    }

    // Bands are translated by their text: "Tools" has an entry, "Address" does not.
    void coolBarBandsByTheirText()
    {
        QCOMPARE(m_sample->CoolBar1->bandText(0), QStringLiteral("Werkzeuge"));
        QCOMPARE(m_sample->CoolBar1->bandText(1), QStringLiteral("Address"));
    }

    // The window's designed font is replaced by the reference font, dropping bold and italic.
    void referenceFont()
    {
        const QFont font = m_sample->font();
        QCOMPARE(font.family(), QStringLiteral("MS Shell Dlg 2"));
        QCOMPARE(font.pixelSize(), 11);
        QVERIFY(!font.bold());
        QVERIFY(!font.italic());
        // Controls follow the window unless they carry a font of their own.
        QCOMPARE(m_sample->Label1->font().family(), QStringLiteral("MS Shell Dlg 2"));
        QCOMPARE(m_sample->OwnFont->font().family(), QStringLiteral("DejaVu Sans Mono"));
        // After the walk the store's current section stays at the sample window's section.
        QCOMPARE(GlobalStringLoader()->CurrentSection(), QByteArray("TSampleForm"));
    }

    void sectionOfEachWindow()
    {
        // TOtherForm sets no creation handler, so it is translated here by hand.
        std::unique_ptr<TOtherForm> other(tk::createForm<TOtherForm>());
        GlobalStringLoader()->TranslateForm(other.get());
        QCOMPARE(other->checkWeb->text(), QStringLiteral("Im Netz nachsehen"));
        // The sample window keeps its design text, so translating one window does not touch the
        // other's equally named component.
        QCOMPARE(m_sample->checkWeb->text(), QStringLiteral("Check the web"));
    }

    // An empty path gives a disabled store: every design text stays, yet the reference font is
    // still applied.
    void disabledStoreKeepsDesignButSetsFont()
    {
        useStore(QByteArray());
        QVERIFY(GlobalStringLoader()->Disabled());
        std::unique_ptr<TSampleForm> form(tk::createForm<TSampleForm>());
        QCOMPARE(form->windowTitle(), QStringLiteral("Sample"));
        QCOMPARE(form->Exit1->statusTip(), QString());
        QCOMPARE(form->RadioGroup2->Items().size(), 2);
        QCOMPARE(form->CoolBar1->bandText(0), QStringLiteral("Tools"));
        QCOMPARE(form->font().family(), QStringLiteral("MS Shell Dlg 2"));
        QVERIFY(!form->font().bold());
    }

    void malformedEscapeStopsTheWalk()
    {
        // The third entry has a bad octal escape; entries before it and after it tell where the
        // walk stops.
        useLanguageFile("[TSampleForm]\n"
                        "SampleForm.Caption=Beispiel\n"
                        "Label1.Caption=Beschriftung\n"
                        "Exit1.Caption=Bad \\18 escape\n"
                        "Button1.Caption=after the error\n"
                        "Edit1.Text=after the error too\n");
        // Set so the error box's title can be checked.
        tk::Application()->Title = QStringLiteral("Brisko");

        QString shownText;
        QString shownTitle;
        // The error box is modal and blocks inside createForm, so a timer firing every 10 ms looks
        // for it as the active modal widget, records its text and title and presses OK.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shownText = box->text();
            shownTitle = box->windowTitle();
            // Stopped before the click so the handler acts once.
            answer.stop();
            box->button(QMessageBox::Ok)->click();
        });
        answer.start(10);
        std::unique_ptr<TSampleForm> form(tk::createForm<TSampleForm>());
        // Stopped here as well in case no box ever appeared.
        answer.stop();

        QCOMPARE(shownTitle, QStringLiteral("Brisko"));
        // The box shows the exception's message followed by a period.
        QCOMPARE(shownText, QStringLiteral("\\OOO You must specify all 3 octal digits (Leading zeros are "
                                           "required)\r\n\r\nBad \\18 escape."));
        // Entries before the bad one are applied; the bad entry and every later one leave the
        // design texts.
        QCOMPARE(form->windowTitle(), QStringLiteral("Beispiel"));
        QCOMPARE(form->Label1->text(), QStringLiteral("Beschriftung"));
        QCOMPARE(form->Exit1->text(), QStringLiteral("E&xit"));
        QCOMPARE(form->Button1->text(), QStringLiteral("Design button"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("typed"));
        // The error ended the creation handler before its last line.
        QVERIFY(!form->createHandlerFinished);

        // The half-translated window can still be shown.
        form->Show();
        QVERIFY(form->isVisible());
    }

private:
    // The shared window from initTestCase, released in cleanupTestCase while the application still
    // exists.
    std::unique_ptr<TSampleForm> m_sample;
};

QTEST_MAIN(TestTranslate)
#include "test_translate.moc"
