/*
 * Tests the RTF reader and the rich-edit view built on it. Table-driven rows pass small RTF byte
 * strings to rtf::read and compare two things: a one-line-per-paragraph rendering made by
 * describe(), and the document's complete flag. Other slots cover format detection, the output
 * cap, and two real-writer fixtures read whole, truncated and byte-damaged. The last slots check
 * how TRichEdit loads RTF, plain-text files, a missing file and an oversized file.
 * realWriters_data() supplies the rows for all three fixture-based slots, and runWith() finds runs
 * in their output.
 */
#include "toolkit/Exception.h"
#include "toolkit/RichEdit.h"
#include "toolkit/RtfReader.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using namespace tk;

namespace {

// A compact picture of what the reader yields: one line per paragraph, "[...]" for its layout
// when not the default, "<flags>text</>" for a run with formatting.
QString describe(const rtf::Document &document)
{
    // Layout tokens always come in the same order: alignment, then li, ri, fi, then tab stops.
    // Expected strings must list them that way, for example "[right li720 ri360 fi-360]". Left
    // alignment adds no token, so it reads as the default.
    QStringList lines;
    for (const rtf::Paragraph &p : document.paragraphs) {
        QStringList layout;
        if (p.alignment == rtf::Alignment::Center)
            layout << "center";
        if (p.alignment == rtf::Alignment::Right)
            layout << "right";
        if (p.alignment == rtf::Alignment::Justify)
            layout << "justify";
        // Zero indents are left out. A negative first-line indent is non-zero, so it shows as
        // "fi-360".
        if (p.leftIndent)
            layout << QStringLiteral("li%1").arg(p.leftIndent);
        if (p.rightIndent)
            layout << QStringLiteral("ri%1").arg(p.rightIndent);
        if (p.firstLineIndent)
            layout << QStringLiteral("fi%1").arg(p.firstLineIndent);
        for (int stop : p.tabStops)
            layout << QStringLiteral("tx%1").arg(stop);
        // A paragraph with default layout gets no brackets at all, only its runs.
        QString line = layout.isEmpty() ? QString() : "[" + layout.join(' ') + "]";
        for (const rtf::Run &run : p.runs) {
            QStringList flags;
            if (run.format.bold)
                flags << "b";
            if (run.format.italic)
                flags << "i";
            if (run.format.underline)
                flags << "u";
            if (run.format.strikeOut)
                flags << "s";
            // 24 half-points counts as the default size and is not shown. Any other size appears
            // as "fsN", so \fs40 shows as "fs40".
            if (run.format.halfPoints != 24)
                flags << QStringLiteral("fs%1").arg(run.format.halfPoints);
            if (!run.format.font.isEmpty())
                flags << "f=" + run.format.font;
            // An invalid colour means no colour is set, so runs after \cf0 or after an index past
            // the table carry no "c=".
            if (run.format.color.isValid())
                flags << "c=" + run.format.color.name();
            // Runs without flags are appended bare, so neighbouring plain runs read as one string.
            // Tagged runs each get their own "<...>...</>".
            line += flags.isEmpty() ? run.text : "<" + flags.join(',') + ">" + run.text + "</>";
        }
        lines << line;
    }
    // Paragraphs are joined by '\n', so an empty paragraph shows as an empty line, as in
    // "\n\nfour".
    return lines.join('\n');
}

QByteArray fixture(const char *name)
{
    // A missing fixture stops the whole test run through qFatal, not just one row.
    QFile file(QStringLiteral(BRISKO_TEST_DATA "/fixtures/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// Returns the first run, in document order, whose text contains `text`, or nullptr if there is
// none. The pointer points into `document` and is valid only while that document lives.
const rtf::Run *runWith(const rtf::Document &document, const QString &text)
{
    for (const rtf::Paragraph &p : document.paragraphs) {
        for (const rtf::Run &run : p.runs) {
            if (run.text.contains(text))
                return &run;
        }
    }
    return nullptr;
}

} // namespace

class TestRtfReader : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the RTF input, the describe() string expected from it, and whether the reader
    // is expected to reach the document's closing brace.
    void reads_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("complete");

        QTest::newRow("plain text") << QByteArray("{\\rtf1 Hello, world}") << "Hello, world" << true;
        // Raw CR and LF bytes in the source are dropped, so "ab\r\ncd\nef" reads as "abcdef".
        QTest::newRow("line ends in the source are not text")
            << QByteArray("{\\rtf1 ab\r\ncd\nef}") << "abcdef" << true;
        QTest::newRow("bold, italic, underline, strike")
            << QByteArray("{\\rtf1 a\\b b\\b0 c\\i i\\i0\\ul u\\ulnone d\\uldb e\\ul0 f\\strike s\\strike0}")
            << "a<b>b</>c<i>i</><u>u</>d<u>e</>f<s>s</>" << true;
        QTest::newRow("groups restore the formatting")
            << QByteArray("{\\rtf1 x{\\b y{\\i z}w}v}") << "x<b>y</><b,i>z</><b>w</>v" << true;
        QTest::newRow("plain resets") << QByteArray("{\\rtf1\\b\\i\\fs40 a\\plain b}") << "<b,i,fs40>a</>b" << true;
        // After \fs16, the oversized \fs value leaves "odd" at the default 24 half-points rather
        // than at 16.
        QTest::newRow("font sizes") << QByteArray("{\\rtf1\\fs40 big\\fs16 small\\fs99999999999 odd}")
                                    << "<fs40>big</><fs16>small</>odd" << true;
        // Entry 0 of the colour table is the empty one. \cf0 and \cf7, which has no entry, both
        // give no colour. "d" and "e" then share one tag, so runs with equal formatting must be
        // merged. The nested panose group must not become part of the font name.
        QTest::newRow("font and colour tables")
            << QByteArray("{\\rtf1\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman{\\*\\panose "
                          "02020603050405020304}Times New Roman;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128"
                          "\\blue0;}a\\f1\\cf1 b\\cf2 c\\cf0 d\\cf7 e}")
            << "<f=Arial>a</><f=Times New Roman,c=#ff0000>b</><f=Times New Roman,c=#008000>c</><f=Times New "
               "Roman>de</>"
            << true;
        // The font table may list fonts without a group around each one.
        QTest::newRow("flat font table") << QByteArray("{\\rtf1{\\fonttbl\\f0\\fnil Courier;\\f1\\fnil Symbol;}\\f0 x}")
                                         << "<f=Courier>x</>" << true;
        // \line becomes U+2028 inside the paragraph, while \par ends the paragraph.
        QTest::newRow("paragraphs and line breaks")
            << QByteArray("{\\rtf1 one\\par two\\line three\\par\\par four}") << "one\ntwo\u2028three\n\nfour" << true;
        QTest::newRow("a backslash before a line end is a paragraph")
            << QByteArray("{\\rtf1 one\\\ntwo}") << "one\ntwo" << true;
        // \pard resets the layout. The "\qr right" paragraph has no \pard before it, so it keeps
        // the previous paragraph's li, ri and fi.
        QTest::newRow("alignment and indents")
            << QByteArray("{\\rtf1\\pard\\qc centred\\par\\pard\\li720\\ri360\\fi-360 indented\\par\\qr right\\par"
                          "\\pard\\qj justified\\par}")
            << "[center]centred\n[li720 ri360 fi-360]indented\n[right li720 ri360 fi-360]right\n[justify]justified"
            << true;
        // Paragraph formatting set inside a group ends with that group, so "b" is back at the
        // default layout.
        QTest::newRow("paragraph formatting ends with its group")
            << QByteArray("{\\rtf1{\\pard\\qc a\\par}b\\par}") << "[center]a\nb" << true;
        // A literal tab byte in the source is kept as a tab, unlike raw line ends.
        QTest::newRow("tabs and tab stops")
            << QByteArray("{\\rtf1\\tx720\\tx1440 a\\tab b\tc}") << "[tx720 tx1440]a\tb\tc" << true;
        QTest::newRow("bullet word") << QByteArray("{\\rtf1\\li360\\fi-360\\bullet\\tab item\\par}")
                                     << "[li360 fi-360]\u2022\titem" << true;
        QTest::newRow("list text with a Unicode bullet")
            << QByteArray("{\\rtf1{\\listtext\\pard\\plain \\u8226\\'95\\tab}item\\par}") << "\u2022\titem" << true;
        QTest::newRow("list text in a symbol font")
            << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f3\\froman\\fcharset2 Symbol;}}\\f0{\\listtext\\pard\\plain"
                          "\\f3 \\'b7\\tab}Item\\par{\\listtext\\f3 \\u-3913 ?\\tab}Next\\par}")
            << "<f=Symbol>\u2022\t</><f=Arial>Item</>\n<f=Symbol>\u2022\t</><f=Arial>Next</>" << true;
        QTest::newRow("old-style numbering shows its text, not its definition")
            << QByteArray("{\\rtf1{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}first\\par}") << "1.\tfirst"
            << true;
        QTest::newRow("hex escapes in the document's code page")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80 \\'93q\\'94}") << "café € “q”" << true;
        QTest::newRow("raw 8-bit text in the document's code page")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \xcf\xf0\xe8}") << "При" << true;
        QTest::newRow("cyrillic code page")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}") << "Привет" << true;
        // Under \fcharset238 the byte \'b9 decodes to a different character than under \fcharset0,
        // whatever \ansicpg says.
        QTest::newRow("the font's character set wins over the document's")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset238 Arial CE;}{\\f1\\fcharset0 "
                          "Arial;}}\\f0 \\'b9\\f1 \\'b9}")
            << "<f=Arial CE>ą</><f=Arial>¹</>" << true;
        QTest::newRow("a font name in its own character set")
            << QByteArray(
                   "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}}\\f0 x}")
            << "<f=ＭＳ 明朝>x</>" << true;
        QTest::newRow("double-byte code page")
            << QByteArray("{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'82\\'a2}") << "あい" << true;
        // An unknown \ansicpg falls back to Latin-1, so \'e9 still reads as é.
        QTest::newRow("unknown code page reads as Latin-1")
            << QByteArray("{\\rtf1\\ansi\\ansicpg99999 caf\\'e9}") << "café" << true;
        QTest::newRow("mac roman") << QByteArray("{\\rtf1\\mac caf\\'8e}") << "café" << true;
        QTest::newRow("unicode with fall-back") << QByteArray("{\\rtf1 \\u233?t\\u233?}") << "été" << true;
        QTest::newRow("unicode with hex fall-back") << QByteArray("{\\rtf1\\ansi \\u8364\\'80 x}") << "€ x" << true;
        QTest::newRow("two fall-back characters") << QByteArray("{\\rtf1\\uc2 \\u12354\\'82\\'a0x}") << "あx" << true;
        QTest::newRow("no fall-back") << QByteArray("{\\rtf1\\uc0 \\u228 x}") << "äx" << true;
        QTest::newRow("fall-back count ends with its group")
            << QByteArray("{\\rtf1{\\uc0 \\u228}\\u228?}") << "ää" << true;
        QTest::newRow("negative unicode and surrogate pairs")
            << QByteArray("{\\rtf1 \\u-3?\\u-10179?\\u-8704?}") << "\uFFFD\U0001F600" << true;
        // \~ gives a no-break space, \- (optional hyphen) gives nothing, and \_ gives U+2011.
        QTest::newRow("escaped and special characters")
            << QByteArray("{\\rtf1 \\{\\}\\\\ a\\~b\\-c\\_d}") << "{}\\ a\u00A0bc\u2011d" << true;
        QTest::newRow("quotes and dashes")
            << QByteArray("{\\rtf1 \\lquote x\\rquote  \\ldblquote y\\rdblquote \\emdash\\endash}") << "‘x’ “y”—–"
            << true;
        // A group that starts with \* is skipped whole, nested groups included.
        QTest::newRow("ignorable destinations")
            << QByteArray("{\\rtf1{\\*\\generator Writer 1.0;}{\\*\\unknown hidden {\\b nested}}shown}") << "shown"
            << true;
        // Unknown control words are dropped, including ones with a negative parameter or a very
        // long name, and the text around them is kept.
        QTest::newRow("unknown words keep the text around them")
            << QByteArray("{\\rtf1 a\\foo b\\bar-5 c\\verylongcontrolwordthatgoesonandonandon d}") << "abcd" << true;
        QTest::newRow("style sheet, information and pictures are not text")
            << QByteArray("{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret}{\\author A}}{\\pict\\pngblip "
                          "89504e470d0a}{\\header head}text}")
            << "text" << true;
        QTest::newRow("a field shows its result")
            << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://example.org\"}{\\fldrslt link}}}") << "link"
            << true;
        // \bin6 skips exactly the six bytes "{}\}{}" without reading them as braces. The next '}'
        // then closes the picture group.
        QTest::newRow("binary data is skipped whatever it holds")
            << QByteArray("{\\rtf1{\\pict\\bin6 {}\\}{}}after}") << "after" << true;
        // \cell becomes a tab and \row ends the paragraph, which gives "a\tb\t\nc".
        QTest::newRow("table cells and rows")
            << QByteArray("{\\rtf1\\trowd a\\cell b\\cell\\row c}") << "a\tb\t\nc" << true;
        // Unclosed braces set complete to false, but the text read so far is kept.
        QTest::newRow("missing closing braces") << QByteArray("{\\rtf1 a{\\b b") << "a<b>b</>" << false;
        // Anything after the outer group closes is ignored, and the document still counts as
        // complete.
        QTest::newRow("text after the document's end") << QByteArray("{\\rtf1 a}} b}") << "a" << true;
        QTest::newRow("stray closing brace ends the document")
            << QByteArray("{\\rtf1 {\\b a}}}more") << "<b>a</>" << true;
        QTest::newRow("truncated in a control word") << QByteArray("{\\rtf1 abc\\pa") << "abc" << false;
        QTest::newRow("truncated in a hex escape") << QByteArray("{\\rtf1 abc\\'e") << "abc" << false;
        QTest::newRow("truncated after a backslash") << QByteArray("{\\rtf1 abc\\") << "abc" << false;
        // A malformed hex escape is dropped, and the characters after it are read as plain text.
        QTest::newRow("bad hex escape is text") << QByteArray("{\\rtf1 a\\'zz}") << "azz" << true;
        // A \bin count larger than the data left marks the document incomplete and yields no more
        // text.
        QTest::newRow("truncated in binary data") << QByteArray("{\\rtf1 a{\\pict\\bin999999 xyz") << "a" << false;
        QTest::newRow("truncated in the font table") << QByteArray("{\\rtf1{\\fonttbl{\\f0 Ari") << "" << false;
        // 100000 nested groups must still be read, and the bold set inside them must still apply
        // to "deep".
        QTest::newRow("very deep nesting")
            << QByteArray("{\\rtf1 a") + QByteArray(100000, '{') + "\\b deep" + QByteArray(100000, '}') + "}"
            << "a<b>deep</>" << true;
    }

    void reads()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, expected);
        QFETCH(bool, complete);
        // Every row must also pass isRtf, so each input doubles as a positive detection case.
        QVERIFY(rtf::isRtf(rtf));
        const rtf::Document document = rtf::read(rtf);
        QCOMPARE(describe(document), expected);
        QCOMPARE(document.complete, complete);
    }

    void recognisesRtf_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("rtf");
        QTest::newRow("rtf") << QByteArray("{\\rtf1\\ansi x}") << true;
        // A UTF-8 BOM and white space before the opening brace are allowed.
        QTest::newRow("after white space and a BOM") << QByteArray("\xEF\xBB\xBF \r\n{\\rtf1 x}") << true;
        QTest::newRow("plain text") << QByteArray("What's new\n") << false;
        // A brace alone is not enough; "\rtf" has to follow it.
        QTest::newRow("a brace only") << QByteArray("{ not rtf }") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void recognisesRtf()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, rtf);
        QCOMPARE(rtf::isRtf(data), rtf);
    }

    void hugeOutputIsBounded()
    {
        rtf::Limits limits;
        limits.maxCharacters = 1000;
        // 5000 characters against a cap of 1000: the text is cut to exactly 1000, and complete is
        // false to mark the cut.
        const rtf::Document text = rtf::read("{\\rtf1 " + QByteArray(5000, 'x') + "}", limits);
        QCOMPARE(text.text(), QString(1000, 'x'));
        QVERIFY(!text.complete);
        // Empty paragraphs count too.
        QByteArray paragraphs = "{\\rtf1 ";
        // These paragraphs hold no characters, yet their count still stays within the cap, so
        // paragraphs count against maxCharacters.
        for (int i = 0; i < 5000; ++i)
            paragraphs += "\\par ";
        const rtf::Document empty = rtf::read(paragraphs + "}", limits);
        QVERIFY(empty.paragraphs.size() <= 1000);
        QVERIFY(!empty.complete);
    }

    void realWriters_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        // Both made from fixtures/sample.md; see fixtures/README.
        QTest::newRow("pandoc") << fixture("pandoc.rtf");
        QTest::newRow("LibreOffice Writer") << fixture("libreoffice.rtf");
    }

    void realWriters()
    {
        QFETCH(QByteArray, rtf);
        const rtf::Document document = rtf::read(rtf);
        QVERIFY(document.complete);
        QList<rtf::Paragraph> paragraphs;
        for (const rtf::Paragraph &p : document.paragraphs) {
            // Blank paragraphs are dropped before comparing, so empty list-text or spacing
            // paragraphs don't shift the indices used below.
            if (!p.text().trimmed().isEmpty())
                paragraphs << p;
        }
        QStringList texts;
        // A heading may come with an empty list text before it (LibreOffice's outline numbering).
        for (const rtf::Paragraph &p : paragraphs)
            texts << p.text().trimmed();
        const QString bullet = QStringLiteral("\u2022\t");
        QCOMPARE(texts,
                 QStringList({"Brisko release notes",
                              "This version is bold and italic, with accents: café crème, naïve, Ærøskøbing, "
                              "Straße, 5 €.",
                              bullet + "first item", bullet + "second item", bullet + "third item", "Last line."}));

        // The heading is bold and larger than the body.
        const rtf::Run *heading = runWith(document, "Brisko release notes");
        const rtf::Run *body = runWith(document, "This version");
        QVERIFY(heading && body);
        QVERIFY(heading->format.bold);
        // On failure the message shows the heading's size.
        QVERIFY2(heading->format.halfPoints > body->format.halfPoints,
                 qPrintable(QString::number(heading->format.halfPoints)));
        QVERIFY(!body->format.bold && !body->format.italic);
        const rtf::Run *bold = runWith(document, "bold");
        QVERIFY(bold && bold->format.bold && !bold->format.italic);
        QCOMPARE(bold->text.trimmed(), QStringLiteral("bold"));
        const rtf::Run *italic = runWith(document, "italic");
        QVERIFY(italic && italic->format.italic && !italic->format.bold);
        QCOMPARE(italic->text.trimmed(), QStringLiteral("italic"));
        // The list items are indented, the text after them is not.
        QVERIFY(paragraphs.at(2).leftIndent > 0);
        QCOMPARE(paragraphs.at(5).leftIndent, 0);
        // A font from the font table, never the table's text.
        QVERIFY(!body->format.font.isEmpty());
        // The expected text has no ';', so any ';' in the output would mean font-table entries
        // leaked into the text.
        QVERIFY(!document.text().contains(';'));
    }

    void truncatedRealDocumentsShowWhatWasRead_data() { realWriters_data(); }

    void truncatedRealDocumentsShowWhatWasRead()
    {
        // Cut anywhere, a document shows the beginning of its text and nothing else.
        QFETCH(QByteArray, rtf);
        const QString full = rtf::read(rtf).text();
        // Every cut falls before the last '}', so no part can be complete.
        const qsizetype end = rtf.lastIndexOf('}');
        // Cuts every third byte. Each part's text must be a prefix of the full text, so the reader
        // never outputs anything it would later drop or change.
        for (qsizetype cut = 0; cut < end; cut += 3) {
            const rtf::Document part = rtf::read(rtf.left(cut));
            QVERIFY2(full.startsWith(part.text()),
                     qPrintable(QStringLiteral("cut at %1: ...%2").arg(cut).arg(part.text().right(60))));
            QVERIFY(!part.complete);
        }
    }

    void damagedRealDocumentsStayBounded_data() { realWriters_data(); }

    void damagedRealDocumentsStayBounded()
    {
        // Each byte in turn replaced by one of RTF's special characters: the reader ends, and
        // never yields more characters than it was given bytes.
        QFETCH(QByteArray, rtf);
        // The step keeps the work to about 700 positions per fixture, at least one apart, each
        // tried with four special bytes.
        const qsizetype step = qMax<qsizetype>(1, rtf.size() / 700);
        for (qsizetype i = 0; i < rtf.size(); i += step) {
            for (char c : {'{', '}', '\\', '\''}) {
                QByteArray damaged = rtf;
                damaged[i] = c;
                const rtf::Document document = rtf::read(damaged);
                // One character per input byte at most, even when the damage opens groups or
                // escapes.
                QVERIFY(document.text().size() <= damaged.size());
            }
        }
    }

    void viewShowsRtfFormatted()
    {
        TRichEdit view;
        // \qc stays in force until \pard\ql, so only "Title" is centred. \fs40 is 40 half-points,
        // checked below as 20 points.
        view.LoadFromData("{\\rtf1{\\fonttbl{\\f0 DejaVu Serif;}}\\f0\\qc\\fs40 Title\\par\\pard\\ql plain "
                          "{\\b bold} {\\i italic} {\\ul under}\\par}");
        QCOMPARE(view.Text(), QStringLiteral("Title\nplain bold italic under"));
        const QTextBlock title = view.document()->firstBlock();
        QCOMPARE(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(title.begin().fragment().charFormat().fontPointSize(), 20.0);
        QCOMPARE(title.begin().fragment().charFormat().fontFamilies().toStringList(), QStringList("DejaVu Serif"));
        QMap<QString, QTextCharFormat> formats;
        // The fragments of the second block are keyed by their trimmed text, so the spaces between
        // groups don't matter.
        for (auto it = title.next().begin(); !it.atEnd(); ++it)
            formats.insert(it.fragment().text().trimmed(), it.fragment().charFormat());
        QCOMPARE(formats.value("bold").fontWeight(), int(QFont::Bold));
        QVERIFY(formats.value("italic").fontItalic());
        QVERIFY(formats.value("under").fontUnderline());
        QCOMPARE(formats.value("plain").fontWeight(), int(QFont::Normal));
    }

    void viewShowsOtherFilesAsPlainText_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        // Data that doesn't start with "{\rtf" is shown literally, braces included.
        QTest::newRow("UTF-8") << QByteArray("Caf\xc3\xa9 {\\b not rtf}\n") << "Café {\\b not rtf}\n";
        // Bytes that are not valid UTF-8 are read as Windows-1252, so \x80 becomes €.
        QTest::newRow("Windows-1252") << QByteArray("Caf\xe9 \x80") << "Café €";
        // The explicit length of 10 keeps the embedded NUL bytes, which would otherwise end the
        // literal.
        QTest::newRow("UTF-16 with BOM") << QByteArray("\xff\xfe"
                                                       "C\0a\0f\0\xe9\0",
                                                       10)
                                         << "Café";
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbfnotes") << "notes";
    }

    void viewShowsOtherFilesAsPlainText()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath("whatsnew.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        TRichEdit view;
        view.LoadFromFile(path);
        QCOMPARE(view.Text(), text);
        // Plain text loads read-only, the same as RTF.
        QVERIFY(view.isReadOnly());
    }

    void viewReportsAFileItCannotOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("license.rtf");
        TRichEdit view;
        // The text set here must survive the failed load below.
        view.setText("kept");
        try {
            view.LoadFromFile(path);
            QFAIL("no error raised");
        } catch (const Exception &error) {
            QCOMPARE(error.message(), "Cannot open file " + path);
        }
        QCOMPARE(view.Text(), QStringLiteral("kept"));
    }

    void viewReadsAHugeFileOnlySoFar()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("huge.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray line(1023, 'x');
        // Writes 1024-byte lines until at least three times maxFileSize is on disk. Every byte is
        // ASCII, so the text length equals the number of bytes read.
        for (qint64 written = 0; written < 3 * TRichEdit::maxFileSize; written += 1024)
            file.write(line + '\n');
        file.close();
        TRichEdit view;
        view.LoadFromFile(path);
        QCOMPARE(qint64(view.Text().size()), TRichEdit::maxFileSize);
    }
};

QTEST_MAIN(TestRtfReader)
#include "test_rtfreader.moc"
