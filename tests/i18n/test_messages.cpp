/*
 * Tests the formatting and message-loading routines of i18n/LoadStrings.h. FormatWideText is
 * driven by table rows covering each part of a directive, which the rows show in the order %
 * [index:] [-] [width] [.precision] type. Further rows must throw tk::Exception, and others check
 * that the error text quotes the format verbatim and that output is capped at 1048576 characters.
 * The loading tests write a temporary Languages/English.ini and install a TStringLoader for it as
 * the global store. They then check that LoadMessage and LoadFormattedMessage return the [global]
 * entry for an id, the fall-back text or an error, depending on the file.
 */
#include "i18n/LoadStrings.h"
#include "toolkit/Exception.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cmath>

// The argument list of one table row.
struct Args
{
    // Wrapped in a struct so Q_DECLARE_METATYPE can register it as a test data column type.
    QList<FormatArg> list;
};
Q_DECLARE_METATYPE(Args)

namespace {

// Lets rows write arguments as a braced list; each element converts to FormatArg from text,
// characters, integers, floating point numbers or pointers, as the rows show.
Args args(std::initializer_list<FormatArg> list)
{
    return Args{QList<FormatArg>(list)};
}

} // namespace

class TestMessages : public QObject
{
    Q_OBJECT

private:
    // Makes a store for a file holding `contents` (none when null) the process-wide one.
    void useLanguageFile(const QByteArray &contents)
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Languages/English.ini"));
        // A null array writes no file, so the store is made for a path that does not exist; an
        // empty but non-null array would instead write an empty file.
        if (!contents.isNull()) {
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Languages")));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // The store reads the file whole when it is made, so the folder may go afterwards.
        (new TStringLoader(QFile::encodeName(path)))->SetAsGlobal();
    }

private slots:
    // United States English gives the comma grouping of the %n row and the leading dollar sign of
    // the %m row.
    void initTestCase()
    {
        // Grouping and money follow the default locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void format_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no directive") << "plain" << args({}) << "plain";
        // %% writes one percent sign and uses no argument, so %s still takes the first one.
        QTest::newRow("%%") << "100%% of %s" << args({"it"}) << "100% of it";
        QTest::newRow("8-bit text") << "About %s" << args({"Brisko"}) << "About Brisko";
        // The literal is split before "e" because a hex escape would otherwise swallow that e as
        // another hex digit; the bytes are read as UTF-8.
        QTest::newRow("8-bit text widened") << "%s"
                                            << args({QByteArray("Gr\xC3\xB6\xC3\x9F"
                                                                "e")})
                                            << "Größe";
        QTest::newRow("wide text") << "[%s]" << args({QStringLiteral("Größe")}) << "[Größe]";
        QTest::newRow("characters") << "%s%s" << args({'a', QChar(0x263A)}) << "a\u263A";
        QTest::newRow("two texts in order")
            << "%s date information found in invalid format %s" << args({"Brisko", "2x"})
            << "Brisko date information found in invalid format 2x";
        // Type letters are matched without regard to case.
        QTest::newRow("upper-case type letters") << "%S=%D" << args({"n", 4}) << "n=4";
        QTest::newRow("d") << "%d|%d" << args({42, -42}) << "42|-42";
        QTest::newRow("d 64-bit") << "%d" << args({qint64(9000000000)}) << "9000000000";
        QTest::newRow("d most negative") << "%d" << args({std::numeric_limits<qint64>::min()})
                                         << "-9223372036854775808";
        // Precision sets a minimum digit count, zero-padded after the sign: -42 at .5 gives
        // -00042.
        QTest::newRow("d precision") << "%.5d" << args({-42}) << "-00042";
        QTest::newRow("d precision 16") << "%.16d" << args({42}) << "0000000000000042";
        // A precision of 17 or more leaves the number as it is.
        QTest::newRow("d precision above 16 ignored") << "%.17d" << args({42}) << "42";
        // An int -1 wraps at 32 bits and a qint64 -1 at 64 bits, so the argument's own width
        // decides the %u result.
        QTest::newRow("u") << "%u" << args({-1}) << "4294967295";
        QTest::newRow("u 64-bit") << "%u" << args({qint64(-1)}) << "18446744073709551615";
        QTest::newRow("u unsigned") << "%u" << args({4000000000u}) << "4000000000";
        // Hex digits are upper case for %x and %X alike, and a negative int shows as its 32-bit
        // pattern.
        QTest::newRow("x upper-case digits") << "%x|%X" << args({255, 48879}) << "FF|BEEF";
        QTest::newRow("x negative") << "%x" << args({-1}) << "FFFFFFFF";
        QTest::newRow("x precision") << "%.4x" << args({255}) << "00FF";
        QTest::newRow("width") << "[%5d]" << args({42}) << "[   42]";
        QTest::newRow("width left") << "[%-5d]" << args({42}) << "[42   ]";
        QTest::newRow("width never truncates") << "[%3s]" << args({"abcdef"}) << "[abcdef]";
        // Width only pads; precision cuts text first, so abcdef at 5.2 gives three spaces then ab.
        QTest::newRow("width with precision") << "[%5.2s]" << args({"abcdef"}) << "[   ab]";
        QTest::newRow("star width") << "[%*d]" << args({5, 42}) << "[   42]";
        QTest::newRow("star width left") << "[%-*d]" << args({5, 42}) << "[42   ]";
        // A negative width taken by * left-justifies as '-' would, using its magnitude.
        QTest::newRow("negative star width") << "[%*d]" << args({-5, 42}) << "[42   ]";
        QTest::newRow("s precision") << "%.3s" << args({"abcdef"}) << "abc";
        QTest::newRow("star precision") << "%.*s" << args({2, "abcdef"}) << "ab";
        // Precision 1 would split the leading surrogate pair, so the pair is dropped and nothing
        // is printed.
        QTest::newRow("s precision keeps surrogate pairs whole")
            << "[%.1s]" << args({QString::fromUtf16(u"\U0001F600x")}) << "[]";
        // An index picks an argument by zero-based position, so %1: is b.
        QTest::newRow("index") << "%1:s %0:s" << args({"a", "b"}) << "b a";
        // After an indexed directive, plain ones continue from the next argument: %1: takes b, so
        // %s takes c.
        QTest::newRow("index then continue") << "%1:s %s" << args({"a", "b", "c"}) << "b c";
        QTest::newRow("index back") << "%s %s %0:s" << args({"a", "b"}) << "a b a";
        // The * in the index position consumes argument 0, the 2, then picks argument 2, b, so
        // indexes count from the start of the whole list.
        QTest::newRow("star index") << "%*:s" << args({2, "a", "b"}) << "b";
        QTest::newRow("index and width") << "[%0:4d][%0:-4d]" << args({7}) << "[   7][7   ]";
        // With no precision %f shows two decimals, and .0 rounds to a whole number.
        QTest::newRow("f") << "%f|%.3f|%.0f" << args({3.14159, 3.14159, 3.14159}) << "3.14|3.142|3";
        QTest::newRow("f width") << "[%8.1f]" << args({-3.14159}) << "[    -3.1]";
        // %e shows 15 significant digits by default with a signed three-digit exponent; its
        // precision counts significant digits, so .3 on -0.00015 gives -1.50E-004.
        QTest::newRow("e") << "%e|%.3e" << args({1500.0, -0.00015}) << "1.50000000000000E+003|-1.50E-004";
        // %g uses the shortest form, with an unpadded upper-case exponent.
        QTest::newRow("g") << "%g|%g|%g" << args({0.5, 1e20, 1.5e-5}) << "0.5|1E20|1.5E-5";
        // .0 on %n rounds 1234567.891 up to 1,234,568 and keeps the grouping.
        QTest::newRow("n") << "%n|%.0n" << args({1234567.891, 1234567.891}) << "1,234,567.89|1,234,568";
        QTest::newRow("m") << "%m" << args({1234.567}) << "$1,234.57";
        QTest::newRow("float from float") << "%.1f" << args({2.75f}) << "2.8";
        QTest::newRow("infinity and nan") << "%f %e %f" << args({INFINITY, -INFINITY, NAN}) << "INF -INF NAN";
        // %p prints upper-case hex zero-padded to two digits per byte of a pointer, 16 digits when
        // pointers are 8 bytes.
        QTest::newRow("p") << "%p" << args({reinterpret_cast<const void *>(quintptr(0x1234ABCD))})
                           << QString(QStringLiteral("1234ABCD").rightJustified(int(sizeof(void *) * 2), '0'));
        QTest::newRow("null pointer") << "%p" << args({nullptr}) << QString(int(sizeof(void *) * 2), QLatin1Char('0'));
        // A null 8-bit text prints as nothing rather than failing.
        QTest::newRow("null 8-bit text") << "[%s]" << args({static_cast<const char *>(nullptr)}) << "[]";
        // Arguments left unused are not an error.
        QTest::newRow("arguments left over") << "%s" << args({"a", "b"}) << "a";
    }

    void format()
    {
        QFETCH(QString, format);
        QFETCH(Args, arguments);
        QFETCH(QString, expected);
        QCOMPARE(FormatWideText(format, arguments.list), expected);
    }

    // Each row must make FormatWideText throw tk::Exception.
    void formatErrors_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<Args>("arguments");

        QTest::newRow("% at the end") << "100%" << args({});
        QTest::newRow("unknown type") << "%q" << args({1});
        // c is not a type letter here, even with a character argument.
        QTest::newRow("c is no type") << "%c" << args({'x'});
        // %% is recognised only as two adjacent percent signs; %5% is a directive with an invalid
        // type.
        QTest::newRow("% as type") << "%5%" << args({});
        // A '-' is accepted only before the width, and only once.
        QTest::newRow("- after width") << "%5-d" << args({1});
        // A '.' must be followed by digits or *.
        QTest::newRow(". without precision") << "%.d" << args({1});
        QTest::newRow("empty index") << "%:d" << args({1});
        QTest::newRow("index without type") << "%1:" << args({1, 2});
        QTest::newRow("- twice") << "%--5d" << args({1});
        // The index must come before the '-', not after it.
        QTest::newRow("index after -") << "%-1:d" << args({1, 2});
        QTest::newRow("no argument") << "%s" << args({});
        QTest::newRow("second argument missing") << "%s and %s" << args({"a"});
        QTest::newRow("index out of range") << "%2:s" << args({"a", "b"});
        // An index taken by * is checked against the argument list like a written one.
        QTest::newRow("star index negative") << "%*:s" << args({-1, "a"});
        QTest::newRow("star index out of range") << "%*:s" << args({5, "a"});
        QTest::newRow("star without argument") << "%*d" << args({});
        QTest::newRow("star value missing") << "%*d" << args({5});
        // The value taken by * must be a plain int: a text and a qint64 are both refused.
        QTest::newRow("star takes a text") << "%*d" << args({"5", 1});
        QTest::newRow("star takes a 64-bit integer") << "%*d" << args({qint64(5), 1});
        // A width that does not fit an integer, or a large one whether written or taken by *, is
        // refused rather than padded.
        QTest::newRow("width overflow") << "%99999999999d" << args({1});
        QTest::newRow("huge width") << "%100000000d" << args({1});
        QTest::newRow("huge star width") << "%*d" << args({INT_MAX, 1});
        // Each type letter refuses argument kinds outside its own, such as an integer for %s or %p
        // and a text for %d, %e or %p.
        QTest::newRow("integer for s") << "%s" << args({42});
        QTest::newRow("pointer for s") << "%s" << args({static_cast<const void *>(nullptr)});
        QTest::newRow("text for d") << "%d" << args({"42"});
        QTest::newRow("float for d") << "%d" << args({1.5});
        QTest::newRow("character for x") << "%x" << args({'a'});
        QTest::newRow("integer for f") << "%f" << args({1});
        QTest::newRow("text for e") << "%e" << args({"1"});
        QTest::newRow("text for p") << "%p" << args({"x"});
        QTest::newRow("integer for p") << "%p" << args({1});
        // Each width is allowed, but together they would make gigabytes.
        QTest::newRow("many wide directives") << QStringLiteral("%0:65536s").repeated(10000) << args({"x"});
        // Sixteen padded copies reach exactly 1048576 characters, and the final %0:s adds one more
        // x, one past the limit.
        QTest::newRow("output just over the limit")
            << QStringLiteral("%0:65536s").repeated(16) + QStringLiteral("%0:s") << args({"x"});
    }

    void formatErrors()
    {
        QFETCH(QString, format);
        QFETCH(Args, arguments);
        QVERIFY_THROWS_EXCEPTION(tk::Exception, FormatWideText(format, arguments.list));
    }

    // Each %0:65536s pads the single x to 65536 characters, and 16 of them make 1048576, which is
    // 1 << 20 and exactly the limit, so it is still allowed.
    void formatWithinTheLimit()
    {
        const QString format = QStringLiteral("%0:65536s").repeated(16);
        QCOMPARE(FormatWideText(format, {"x"}).size(), 1 << 20);
    }

    // Each message is Format, the format in double quotes character for character, a colon, then
    // the reason.
    void formatErrorQuotesTheFormatUnchanged_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QString>("message");

        QTest::newRow("invalid directive")
            << "50%1 %q" << args({}) << "Format \"50%1 %q\": invalid directive at position 5";
        QTest::newRow("no argument left")
            << "%%1 %s" << args({}) << "Format \"%%1 %s\": no argument left for the directive at position 6";
        QTest::newRow("unsuitable argument")
            << "%%1 %d" << args({"x"}) << "Format \"%%1 %d\": argument 0 does not suit %d";
        QTest::newRow("star without integer")
            << "%%1 %*d" << args({"x"}) << "Format \"%%1 %*d\": \"*\" needs an integer argument";
        QTest::newRow("index out of range")
            << "%%1 %5:d" << args({1}) << "Format \"%%1 %5:d\": argument index 5 out of range";
        QTest::newRow("width too large") << "%%1 %99999d" << args({1})
                                         << "Format \"%%1 %99999d\": width 99999 too large";
        // Seventeen padded copies alone come to 1114112 characters, past the 1048576 named in the
        // message.
        QTest::newRow("result too long") << QStringLiteral("%%1") + QStringLiteral("%0:65536s").repeated(17)
                                         << args({"x"})
                                         << QStringLiteral("Format \"%%1") + QStringLiteral("%0:65536s").repeated(17) +
                                                QStringLiteral("\": result longer than 1048576 characters");
    }

    // The error names the format exactly as written, even where it holds "%1" itself.
    void formatErrorQuotesTheFormatUnchanged()
    {
        QFETCH(QString, format);
        QFETCH(Args, arguments);
        QFETCH(QString, message);
        try {
            FormatWideText(format, arguments.list);
            QFAIL("no error raised");
        } catch (const tk::Exception &error) {
            QCOMPARE(error.message(), message);
        }
    }

    // Each row reads entry 300 of the [global] section, or the fall-back when the file lacks it.
    void loadMessage_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("expected");

        // With no file the fall-back comes back unchanged.
        QTest::newRow("no language file") << QByteArray() << "Checking for update...please wait";
        // The backslash-octal escapes in the entry stand for bytes of the expected text; the
        // doubled backslash in the C++ literal leaves a single one in the file.
        QTest::newRow("translated") << QByteArray("[global]\n300=Suche \\342\\200\\246 bitte warten\n")
                                    << "Suche … bitte warten";
        // An empty entry counts as a translation and gives an empty result, not the fall-back.
        QTest::newRow("empty entry") << QByteArray("[global]\n300=\n") << "";
    }

    void loadMessage()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        useLanguageFile(contents);
        QCOMPARE(LoadMessage(300, "Checking for update...please wait"), expected);
    }

    void loadMessageRaisesOnMalformedEntry()
    {
        // The entry ends in a lone backslash, which the store rejects when the entry is loaded.
        useLanguageFile("[global]\n300=Bitte warten\\\n");
        try {
            LoadMessage(300, "Checking for update...please wait");
            QFAIL("no error raised");
        } catch (const tk::Exception &error) {
            // The message gives the rule, a blank line made of two CRLF pairs, then the raw entry.
            QCOMPARE(error.message(), QStringLiteral("Trailing \\ needs to be followed by another \\ or 3 Octal "
                                                     "digits\r\n\r\nBitte warten\\"));
        }
    }

    void loadFormattedMessage_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QString>("expected");

        const QString latest = QStringLiteral("You already have the latest version of %s - no download is necessary");
        const QString invalid = QStringLiteral("%s date information found in invalid format %s");

        QTest::newRow("no language file") << QByteArray() << 340 << latest << args({"Brisko"})
                                          << "You already have the latest version of Brisko - no download is "
                                             "necessary";
        QTest::newRow("translated") << QByteArray("[global]\n190=\xC3\x9C"
                                                  "ber %s\n")
                                    << 190 << QStringLiteral("About %s") << args({"Brisko"}) << "Über Brisko";
        // A translation may use fewer arguments than it is given; the extra Brisko is ignored.
        QTest::newRow("translation without %s") << QByteArray("[global]\n340=Sie haben die neueste Version\n") << 340
                                                << latest << args({"Brisko"}) << "Sie haben die neueste Version";
        // A translation needing more arguments than given is dropped, and the English fall-back is
        // formatted instead.
        QTest::newRow("translation with two %s")
            << QByteArray("[global]\n340=%s ist aktuell, %s\n") << 340 << latest << args({"Brisko"})
            << "You already have the latest version of Brisko - no download is necessary";
        // An entry whose backslashes are not followed by octal digits also falls back to the
        // English text, where LoadMessage raises instead.
        QTest::newRow("malformed translation")
            << QByteArray("[global]\n320=%s Datum \\9\\1 %s\n") << 320 << invalid << args({"Brisko", "2x"})
            << "Brisko date information found in invalid format 2x";
        // When the fall-back itself cannot be formatted, the result is WideFormatErr, the id in
        // parentheses, a colon and the raw fall-back.
        QTest::newRow("bad fall-back") << QByteArray() << 350 << QStringLiteral("%s and %s") << args({"Brisko"})
                                       << "WideFormatErr(350):%s and %s";
        // %d does not suit the text argument and the fall-back needs two arguments, so both fail
        // and the raw fall-back is returned with the id.
        QTest::newRow("bad translation and bad fall-back")
            << QByteArray("[global]\n320=%d\n") << 320 << invalid << args({"Brisko"})
            << "WideFormatErr(320):%s date information found in invalid format %s";
        // An empty entry again gives an empty result rather than the fall-back.
        QTest::newRow("empty entry") << QByteArray("[global]\n350=\n") << 350
                                     << QStringLiteral("%s update information not found") << args({"Brisko"}) << "";
    }

    void loadFormattedMessage()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, id);
        QFETCH(QString, fallback);
        QFETCH(Args, arguments);
        QFETCH(QString, expected);
        useLanguageFile(contents);
        QCOMPARE(LoadFormattedMessage(id, fallback, arguments.list), expected);
    }
};

QTEST_MAIN(TestMessages)
#include "test_messages.moc"
