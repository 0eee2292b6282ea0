/*
 * Exercises the TStringLoader language store: the global instance, numeric message lookup in the
 * [global] section, wide lookup, per-section property and entry lookup, construction from awkward
 * paths, the file size limit, the reference font, and escape decoding with its error messages.
 * Each data-driven slot writes its row's bytes to the same Languages/English.ini inside a
 * temporary folder owned by the test object and builds a fresh store over it, so rows never see
 * each other's text. Decoding failures are checked as tk::Exception messages made of the error
 * text, an empty line and the raw value.
 */
#include "i18n/LoadStrings.h"
#include "toolkit/Exception.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Passed as the default to every lookup so a test can tell "no entry found" apart from a
// translated or empty value.
const QByteArray fallback = "FALLBACK";

// Builds a UTF-16 file image: the two bytes FF FE followed by the string's code units, two bytes
// each in the machine's byte order, so each ASCII character comes out as two bytes, one of them
// zero.
QByteArray utf16(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

// The message a failed decode is expected to carry, e.g. "\\18" with the all-digits text gives
// that text, CR LF CR LF, then the backslash, 1 and 8.
QByteArray decodingError(const QByteArray &message, const QByteArray &raw)
{
    return message + "\r\n\r\n" + raw;
}

} // namespace

class TestStringStore : public QObject
{
    Q_OBJECT

private:
    // A language file at <temp>/Languages/English.ini holding exactly `contents`.
    QByteArray writeLanguageFile(const QByteArray &contents)
    {
        // QFile does not create parent folders; mkpath also succeeds when the folder already
        // exists, so every row can call this.
        QDir(m_dir.path()).mkpath(QStringLiteral("Languages"));
        const QString path = m_dir.filePath(QStringLiteral("Languages/English.ini"));
        QFile file(path);
        // Truncate keeps a shorter row from inheriting the tail of the previous row's file; a
        // short write is fatal because a partial file would make the row test other contents.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(path));
        // The store takes its path as bytes, so the path is handed over in the file system's local
        // encoding.
        return QFile::encodeName(path);
    }

    // One temporary folder for the whole test object, removed with it; every row rewrites the same
    // file inside it.
    QTemporaryDir m_dir;

private slots:
    // Runs first: nothing has been made global yet.
    void globalStoreBeforeAnyIsSet()
    {
        // Even before any store is made global, GlobalStringLoader answers a non-null, disabled
        // store that returns the fallback, and answers the same object on each call.
        TStringLoader *first = GlobalStringLoader();
        QVERIFY(first);
        QVERIFY(first->Disabled());
        QCOMPARE(GlobalStringLoader(), first);
        QCOMPARE(first->LookupMessage(300, fallback), fallback);

        // Allocated on the heap and never deleted by the test; after SetAsGlobal the global
        // accessor returns this object.
        auto *store = new TStringLoader(writeLanguageFile("[global]\n300=translated\n"));
        store->SetAsGlobal();
        QCOMPARE(GlobalStringLoader(), store);
        // Making the same store global again must not destroy it.
        store->SetAsGlobal();
        QCOMPARE(GlobalStringLoader(), store);
        // The store made global twice still answers from its file.
        QCOMPARE(GlobalStringLoader()->LookupMessage(300, fallback), QByteArray("translated"));
    }

    // Each row gives file bytes, a numeric id and what LookupMessage(id, fallback) must return;
    // together they pin how lines, headers, keys and values are recognised.
    void messages_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("plain entry") << QByteArray("[global]\r\n300=Bitte warten\r\n") << 300
                                     << QByteArray("Bitte warten");
        QTest::newRow("GLOBAL in capitals")
            << QByteArray("[GLOBAL]\r\n300=Bitte warten\r\n") << 300 << QByteArray("Bitte warten");
        // Id 300 sits in both [global] sections and 310 only in the second, so the rows show that
        // only the first section is searched and the two are never merged.
        const QByteArray twoSections("[global]\n300=first\n[global]\n300=second\n310=only in the second\n");
        QTest::newRow("first of two sections wins") << twoSections << 300 << QByteArray("first");
        QTest::newRow("second section never searched") << twoSections << 310 << fallback;
        QTest::newRow("section repeated after another one is never searched")
            << QByteArray("[global]\n300=a\n[TMainFormVar]\n[GLOBAL]\n310=b\n") << 310 << fallback;
        QTest::newRow("first of two entries wins")
            << QByteArray("[global]\n300=one\n300=two\n") << 300 << QByteArray("one");
        // The key is taken up to the '=' without trimming, so "300 " never equals "300".
        QTest::newRow("spaces around =") << QByteArray("[global]\n300 = spaced\n") << 300 << fallback;
        QTest::newRow("value keeps spaces and =") << QByteArray("[global]\n300= a=b \n") << 300 << QByteArray(" a=b ");
        QTest::newRow("empty value is empty text") << QByteArray("[global]\n300=\n") << 300 << QByteArray();
        QTest::newRow("line without = matches nothing")
            << QByteArray("[global]\n300\n300=x\n") << 300 << QByteArray("x");
        // A header only counts at the very start of a line, so 310 still belongs to [global].
        QTest::newRow("header after a space joins the previous section")
            << QByteArray("[global]\n [TMainFormVar]\n310=still global\n") << 310 << QByteArray("still global");
        // A header must also end its line; "[global] " opens no section, so the entry after it is
        // lost.
        QTest::newRow("header with a trailing space is no header")
            << QByteArray("[global] \n300=x\n") << 300 << fallback;
        QTest::newRow("comment") << QByteArray("[global]\n;300=x\n") << 300 << fallback;
        QTest::newRow("entries before the first header are dropped")
            << QByteArray("300=x\n[global]\n") << 300 << fallback;
        // The UTF-8 byte-order mark stands before the first '[', so that line is no header; the
        // second [global] becomes the first one found, which is why 300 falls back while 310 is
        // found.
        const QByteArray bom("\xEF\xBB\xBF[global]\n300=x\n[global]\n310=y\n");
        QTest::newRow("byte-order mark hides the first header") << bom << 300 << fallback;
        QTest::newRow("byte-order mark: next header found") << bom << 310 << QByteArray("y");
        // UTF-16 contents are not recognised as text, so the lookup falls back.
        QTest::newRow("UTF-16") << utf16(QStringLiteral("[global]\r\n300=x\r\n")) << 300 << fallback;
        // Lines may end in CR alone, LF alone or CR LF, and the last line needs no break.
        QTest::newRow("CR only") << QByteArray("[global]\r300=a\r310=b") << 310 << QByteArray("b");
        QTest::newRow("LF only, no final break") << QByteArray("[global]\n300=a\n310=b") << 310 << QByteArray("b");
        // The explicit length 22 keeps the zero byte and everything after it, which the C-string
        // constructor would drop: 9 bytes of header, "300=a", the zero, LF, then "310=b" and LF.
        const QByteArray zero("[global]\n300=a\0\n310=b\n", 22);
        QTest::newRow("before a zero byte") << zero << 300 << QByteArray("a");
        QTest::newRow("zero byte ends the text") << zero << 310 << fallback;
        // Values go through escape decoding: backslash-r backslash-n becomes CR LF, backslash-t a
        // tab and octal 101 (65) the letter A.
        QTest::newRow("value decoded") << QByteArray("[global]\n300=Line\\r\\nTwo\\t\\101\n") << 300
                                       << QByteArray("Line\r\nTwo\tA");
        // Ids may be negative; the key is then "-5".
        QTest::newRow("negative id") << QByteArray("[global]\n-5=minus\n") << -5 << QByteArray("minus");
    }

    void messages()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, id);
        QFETCH(QByteArray, expected);

        // A readable file always gives an enabled store, whatever it holds.
        TStringLoader store(writeLanguageFile(contents));
        QVERIFY(!store.Disabled());
        QCOMPARE(store.LookupMessage(id, fallback), expected);
    }

    // LookupWideMessage decodes the stored bytes as UTF-8 and passes the fallback through
    // unchanged when the id is absent.
    void wideMessages()
    {
        // The literal is split after the hex escape because a C++ hex escape swallows every
        // following hex digit, and "be" would otherwise join it.
        TStringLoader store(writeLanguageFile("[global]\n190=\xC3\x9C"
                                              "ber %s\n"));
        QCOMPARE(store.LookupWideMessage(190, QStringLiteral("About %s")), QStringLiteral("Über %s"));
        QCOMPARE(store.LookupWideMessage(191, QStringLiteral("Größe")), QStringLiteral("Größe"));
    }

    // Rows give file bytes, the current section, a component's object name, a property name, the
    // property's present text and the expected LookupProperty result; the key is "<object
    // name>.<property>" and both key and section name match without regard to case.
    void properties_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("lower-case key") << QByteArray("[TupdateForm]\ncheckweb.caption=Web\n")
                                        << QByteArray("TupdateForm") << "checkWeb"
                                        << "Caption" << QByteArray("Design") << QByteArray("Web");
        QTest::newRow("section name in other case")
            << QByteArray("[TUPDATEFORM]\ncheckWeb.Caption=Web\n") << QByteArray("TupdateForm") << "checkWeb"
            << "Caption" << QByteArray("Design") << QByteArray("Web");
        QTest::newRow("another window's section")
            << QByteArray("[TupdateForm]\ncheckWeb.Caption=Web\n") << QByteArray("TMainFormVar") << "checkWeb"
            << "Caption" << QByteArray("Design") << QByteArray("Design");
        // An empty present text is still looked up when the property is exactly "Hint".
        QTest::newRow("empty hint looked up")
            << QByteArray("[TMainFormVar]\nExit1.Hint=Leave\n") << QByteArray("TMainFormVar") << "Exit1"
            << "Hint" << QByteArray() << QByteArray("Leave");
        // Any other property with an empty present text answers empty even though an entry exists.
        QTest::newRow("empty caption never looked up")
            << QByteArray("[TMainFormVar]\nExit1.Caption=Leave\n") << QByteArray("TMainFormVar") << "Exit1"
            << "Caption" << QByteArray() << QByteArray();
        // The Hint exception compares case-sensitively, unlike the key match, so "hint" is not
        // looked up.
        QTest::newRow("empty text of a property not exactly Hint")
            << QByteArray("[TMainFormVar]\nExit1.hint=Leave\n") << QByteArray("TMainFormVar") << "Exit1"
            << "hint" << QByteArray() << QByteArray();
        // A found entry with an empty value answers empty rather than the present text.
        QTest::newRow("empty value answers empty")
            << QByteArray("[TMainFormVar]\nExit1.Caption=\n") << QByteArray("TMainFormVar") << "Exit1"
            << "Caption" << QByteArray("E&xit") << QByteArray();
        // The window itself is keyed by its own object name, not by the section name.
        QTest::newRow("window under its own name")
            << QByteArray("[TMainFormVar]\nMainFormVar.Caption=Haupt\n") << QByteArray("TMainFormVar") << "MainFormVar"
            << "Caption" << QByteArray("Brisko") << QByteArray("Haupt");
        // With no section chosen the present text is returned.
        QTest::newRow("no section chosen yet")
            << QByteArray("[TMainFormVar]\nExit1.Caption=Ende\n") << QByteArray() << "Exit1"
            << "Caption" << QByteArray("E&xit") << QByteArray("E&xit");
    }

    void properties()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, section);
        QFETCH(QString, component);
        QFETCH(QString, property);
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, expected);

        TStringLoader store(writeLanguageFile(contents));
        store.SetCurrentSection(section);
        // A bare QObject is enough, since only its object name enters the key.
        QObject named;
        named.setObjectName(component);
        QCOMPARE(store.LookupProperty(&named, property, current), expected);
    }

    // ReadEntry takes a full key in the current section, matching section and key without regard
    // to case; an empty value and a missing key both give an empty result, as does switching to a
    // section the file lacks.
    void readEntry()
    {
        TStringLoader store(writeLanguageFile("[TABox]\nGrid1.col_1.row_0=Name\nEmpty=\n"));
        store.SetCurrentSection("tabox");
        QCOMPARE(store.ReadEntry("grid1.COL_1.row_0"), QByteArray("Name"));
        QCOMPARE(store.ReadEntry("Empty"), QByteArray());
        QCOMPARE(store.ReadEntry("Missing"), QByteArray());
        store.SetCurrentSection("TMissing");
        QCOMPARE(store.ReadEntry("Grid1.col_1.row_0"), QByteArray());
    }

    // Rows give a path relative to the working folder, the expected Disabled state and a folder
    // the constructor must have created, or empty when none is checked.
    void construction_data()
    {
        QTest::addColumn<QString>("path"); // below the temporary folder, which is the working folder
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<QString>("createdFolder");

        // A missing file under missing folders still gives an enabled store, and the constructor
        // creates prog/Languages.
        QTest::newRow("missing file, missing folders") << "prog/Languages/English.ini" << false << "prog/Languages";
        // Without a folder part the store is disabled, so the English.ini lying in the working
        // folder is not read.
        QTest::newRow("no folder part") << "English.ini" << true << "";
        QTest::newRow("empty path") << "" << true << "";
        // The path names an existing folder, which disables the store.
        QTest::newRow("path names a folder") << "dir/Languages/English.ini" << true << "";
        // "blocker" is a plain file, so the folder cannot be made; the store stays enabled but
        // finds nothing.
        QTest::newRow("folder cannot be made") << "blocker/Languages/English.ini" << false << "";
    }

    void construction()
    {
        QFETCH(QString, path);
        QFETCH(bool, disabled);
        QFETCH(QString, createdFolder);

        // A fresh root per row, so folders made by one row cannot affect the next.
        QTemporaryDir root;
        const QDir dir(root.path());
        // Every row has a readable file "English.ini" in the working folder, which a store that
        // ignored its disabled state would find.
        QFile ini(dir.filePath(QStringLiteral("English.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[global]\n300=translated\n");
        ini.close();
        // Creates a folder literally named English.ini for the "path names a folder" row.
        QVERIFY(dir.mkpath(QStringLiteral("dir/Languages/English.ini")));
        // An empty file where the "blocker" folder would have to go.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // The store is built with the root as working folder so relative paths resolve there; the
        // old folder is restored before any QCOMPARE can return early from the slot.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(root.path());
        TStringLoader store(QFile::encodeName(path));
        QDir::setCurrent(previous);

        QCOMPARE(store.Disabled(), disabled);
        // In no row does the store read the root's English.ini, so 300 always falls back.
        QCOMPARE(store.LookupMessage(300, fallback), fallback);
        if (!createdFolder.isEmpty())
            QVERIFY(QFileInfo(dir.filePath(createdFolder)).isDir());
    }

    void fileSizeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("disabled");

        // 1 << 20 is 1048576 bytes, accepted; 1048577 is refused, so the limit includes exactly
        // one mebibyte.
        QTest::newRow("a mebibyte is read") << (1 << 20) << false;
        QTest::newRow("one byte more is refused") << (1 << 20) + 1 << true;
    }

    // A huge file would be held in memory whole; beyond the limit the store answers its
    // fall-back texts as for an unreadable file.
    void fileSizeLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, disabled);

        const QByteArray entries("[global]\n300=translated\n");
        // The 24 entry bytes are followed by a ';' comment line padded with 'x' and closed by LF;
        // for 1048576 that is 1048576 - 25 - 1 = 1048550 padding bytes.
        QByteArray contents = entries + ';';
        contents.append(QByteArray(size - contents.size() - 1, 'x')).append('\n');
        QCOMPARE(contents.size(), size);

        TStringLoader store(writeLanguageFile(contents));
        QCOMPARE(store.Disabled(), disabled);
        // Below the limit the entry must still be found, so the padding is harmless.
        QCOMPARE(store.LookupMessage(300, fallback), disabled ? fallback : QByteArray("translated"));
    }

    // Even a store over an empty path supplies the reference font: "MS Shell Dlg 2", 11 pixels,
    // normal weight, no italic, underline or strike-out.
    void referenceFont()
    {
        TStringLoader store(QByteArray{});
        const QFont &font = store.ReferenceFont();
        QCOMPARE(font.family(), QStringLiteral("MS Shell Dlg 2"));
        QCOMPARE(font.pixelSize(), 11);
        QCOMPARE(font.weight(), QFont::Normal);
        QVERIFY(!font.italic());
        QVERIFY(!font.underline());
        QVERIFY(!font.strikeOut());
    }

    // Rows give raw text and its decoded form: a doubled backslash, the letters a b t n v f r e (e
    // is ESC, 0x1B) and exactly three octal digits are escapes; any other following character
    // leaves both characters as they are.
    void decodeEscapes_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("plain") << QByteArray("plain text") << QByteArray("plain text");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("backslash") << QByteArray("a\\\\b") << QByteArray("a\\b");
        QTest::newRow("letters") << QByteArray("\\a\\b\\t\\n\\v\\f\\r\\e") << QByteArray("\a\b\t\n\v\f\r\x1b");
        QTest::newRow("octal A and B") << QByteArray("\\101\\102") << QByteArray("AB");
        // The explicit length keeps the decoded zero byte.
        QTest::newRow("zero byte inside") << QByteArray("a\\000b") << QByteArray("a\0b", 3);
        // Octal 377 is 255, the highest allowed value.
        QTest::newRow("highest byte") << QByteArray("\\377") << QByteArray("\xFF");
        // Only three digits are read: octal 010 is 8, a backspace, and the fourth digit stays a
        // plain '1'.
        QTest::newRow("fourth digit is plain") << QByteArray("\\0101") << QByteArray("\b1");
        QTest::newRow("unknown letter") << QByteArray("\\q") << QByteArray("\\q");
        QTest::newRow("upper-case letter") << QByteArray("a\\Nb") << QByteArray("a\\Nb");
        QTest::newRow("digit 8") << QByteArray("\\8") << QByteArray("\\8");
        QTest::newRow("space") << QByteArray("\\ ") << QByteArray("\\ ");
        QTest::newRow("line break") << QByteArray("one\\r\\ntwo") << QByteArray("one\r\ntwo");
    }

    void decodeEscapes()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, expected);
        QCOMPARE(TStringLoader::DecodeEscapes(raw), expected);
    }

    // Rows give raw text and the message the decode must raise with it.
    void decodeEscapeErrors_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("message");

        const QByteArray allDigits("\\OOO You must specify all 3 octal digits (Leading zeros are required)");
        const QByteArray maximum("\\OOO Maximum octal value is \\377:");
        const QByteArray trailing("Trailing \\ needs to be followed by another \\ or 3 Octal digits");
        const QByteArray expecting("\\OOO Expecting 3 trailing octal digits");

        // Octal 400 is 256, one past the maximum.
        QTest::newRow("400") << QByteArray("\\400") << maximum;
        QTest::newRow("777 inside") << QByteArray("x\\777y") << maximum;
        // A non-octal character among the three digits gives the all-digits message, whereas
        // running out of text after a digit gives the "Expecting" message.
        QTest::newRow("1 then 8") << QByteArray("\\18") << allDigits;
        QTest::newRow("letter as third digit") << QByteArray("ab\\12c") << allDigits;
        QTest::newRow("two digits at the end") << QByteArray("ab\\12") << expecting;
        QTest::newRow("one digit at the end") << QByteArray("ab\\1") << expecting;
        QTest::newRow("single trailing backslash") << QByteArray("ab\\") << trailing;
        // The C++ literal is three backslashes: the first two decode to one, the third is left
        // without a partner.
        QTest::newRow("escaped backslash then a single one") << QByteArray("\\\\\\") << trailing;
    }

    void decodeEscapeErrors()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, message);
        // A try block rather than a throws-check so the caught message can be compared.
        try {
            TStringLoader::DecodeEscapes(raw);
            QFAIL("no error raised");
        } catch (const tk::Exception &error) {
            // The whole raw value is appended, not just the bad escape, and the message is
            // compared after local 8-bit conversion.
            QCOMPARE(error.message(), QString::fromLocal8Bit(decodingError(message, raw)));
        }
    }

    // Decoding happens on each read: a bad value raises every time it is read while other entries
    // stay usable.
    void malformedEntryRaisesOnEveryRead()
    {
        // "bad" followed by a lone trailing backslash, and a grid value whose second escape
        // exceeds octal 377, both fail in the TupdateForm section.
        TStringLoader store(writeLanguageFile("[global]\n300=bad \\18 value\n310=fine\n"
                                              "[TupdateForm]\nstatus.Caption=bad\\\ngrid.col_1.row_0=\\9\\400\n"));
        const QString messageError = QString::fromLocal8Bit(
            decodingError("\\OOO You must specify all 3 octal digits (Leading zeros are required)", "bad \\18 value"));
        // Two attempts prove the failure is not remembered as a fallback: the second read raises
        // again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                store.LookupMessage(300, fallback);
                QFAIL("no error raised");
            } catch (const tk::Exception &error) {
                QCOMPARE(error.message(), messageError);
            }
        }
        // A bad entry does not spoil the other entries of its section.
        QCOMPARE(store.LookupMessage(310, fallback), QByteArray("fine"));

        store.SetCurrentSection("TupdateForm");
        QObject status;
        status.setObjectName(QStringLiteral("status"));
        QVERIFY_THROWS_EXCEPTION(tk::Exception, store.LookupProperty(&status, QStringLiteral("Caption"), "Design"));
        QVERIFY_THROWS_EXCEPTION(tk::Exception, store.ReadEntry("grid.col_1.row_0"));
    }
};

// QTEST_MAIN creates the application and runs the private slots in declaration order, which the
// first slot relies on.
QTEST_MAIN(TestStringStore)
#include "test_string_store.moc"
