/*
 * Parses RTF bytes in a single pass into a Document made of paragraphs of formatted runs.
 * Reader::run tokenizes the data and dispatches braces, control words, control symbols and plain
 * bytes. Each group pushes a copy of the enclosing State and pops it at its close, so formatting
 * and destinations end with the group. Bytes of 0x80 and above and \'hh escapes collect in a
 * pending buffer. They are decoded in the current font's code page whenever the state is about to
 * change. Depth and character limits stop reading early and mark the result incomplete.
 */
#include "toolkit/RtfReader.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <map>
#include <memory>

namespace tk::rtf {

// Runs are joined with no separator between them.
QString Paragraph::text() const
{
    QString all;
    for (const Run &run : runs)
        all += run.text;
    return all;
}

// Paragraphs are joined by '\n' with no trailing newline, so paragraphs "a" and "b" give "a\nb".
QString Document::text() const
{
    QStringList lines;
    for (const Paragraph &paragraph : paragraphs)
        lines << paragraph.text();
    return lines.join(QLatin1Char('\n'));
}

bool isRtf(const QByteArray &data)
{
    // A UTF-8 byte-order mark and leading whitespace are skipped before the "{\rtf" test. Data too
    // short for five more bytes fails the comparison.
    qsizetype i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < data.size() && (data.at(i) == ' ' || data.at(i) == '\r' || data.at(i) == '\n' || data.at(i) == '\t'))
        ++i;
    return data.mid(i, 5) == "{\\rtf";
}

namespace {

// Where the bytes of a group go: Text into the body, Skip nowhere, FontTable into font names,
// ColorTable into the colour list.
enum class Destination { Text, Skip, FontTable, ColorTable };

// Kinds of control word the reader acts on. Several RTF words share one kind; for example, sect
// and page end a paragraph just as par does.
enum class Word {
    Par,
    Line,
    Tab,
    Cell,
    Row,
    Pard,
    Plain,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    FontSize,
    Font,
    Colour,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
    TabStop,
    Unicode,
    UnicodeSkip,
    AnsiCodePage,
    Ansi,
    Mac,
    Pc,
    Pca,
    DefaultFont,
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
    Binary,
    FontTable,
    ColourTable,
    SkippedDestination,
    Symbol,
};

struct Keyword
{
    // For Word::Symbol, symbol holds the character inserted; other kinds leave it at 0.
    Word word;
    char16_t symbol = 0;
};

const QHash<QByteArray, Keyword> &keywords()
{
    // Built once, on first call. Keys are the bare word, without the backslash or the numeric
    // parameter.
    static const QHash<QByteArray, Keyword> table = [] {
        QHash<QByteArray, Keyword> t = {
            {"par", {Word::Par}},
            {"sect", {Word::Par}},
            {"page", {Word::Par}},
            {"line", {Word::Line}},
            {"tab", {Word::Tab}},
            {"cell", {Word::Cell}},
            {"nestcell", {Word::Cell}},
            {"row", {Word::Row}},
            {"nestrow", {Word::Row}},
            {"pard", {Word::Pard}},
            {"plain", {Word::Plain}},
            {"b", {Word::Bold}},
            {"i", {Word::Italic}},
            {"ulnone", {Word::UnderlineNone}},
            {"strike", {Word::Strike}},
            {"fs", {Word::FontSize}},
            {"f", {Word::Font}},
            {"cf", {Word::Colour}},
            {"ql", {Word::AlignLeft}},
            {"qc", {Word::AlignCenter}},
            {"qr", {Word::AlignRight}},
            {"qj", {Word::AlignJustify}},
            {"li", {Word::LeftIndent}},
            {"lin", {Word::LeftIndent}},
            {"ri", {Word::RightIndent}},
            {"rin", {Word::RightIndent}},
            {"fi", {Word::FirstIndent}},
            {"sb", {Word::SpaceBefore}},
            {"sa", {Word::SpaceAfter}},
            {"tx", {Word::TabStop}},
            {"u", {Word::Unicode}},
            {"uc", {Word::UnicodeSkip}},
            {"ansicpg", {Word::AnsiCodePage}},
            {"ansi", {Word::Ansi}},
            {"mac", {Word::Mac}},
            {"pc", {Word::Pc}},
            {"pca", {Word::Pca}},
            {"deff", {Word::DefaultFont}},
            {"fcharset", {Word::FontCharset}},
            {"cpg", {Word::FontCodePage}},
            {"red", {Word::Red}},
            {"green", {Word::Green}},
            {"blue", {Word::Blue}},
            {"bin", {Word::Binary}},
            {"fonttbl", {Word::FontTable}},
            {"colortbl", {Word::ColourTable}},
            {"bullet", {Word::Symbol, u'\u2022'}},
            {"emdash", {Word::Symbol, u'\u2014'}},
            {"endash", {Word::Symbol, u'\u2013'}},
            {"lquote", {Word::Symbol, u'\u2018'}},
            {"rquote", {Word::Symbol, u'\u2019'}},
            {"ldblquote", {Word::Symbol, u'\u201C'}},
            {"rdblquote", {Word::Symbol, u'\u201D'}},
            {"emspace", {Word::Symbol, u'\u2003'}},
            {"enspace", {Word::Symbol, u'\u2002'}},
            {"qmspace", {Word::Symbol, u'\u2005'}},
            {"zwj", {Word::Symbol, u'\u200D'}},
            {"zwnj", {Word::Symbol, u'\u200C'}},
            {"ltrmark", {Word::Symbol, u'\u200E'}},
            {"rtlmark", {Word::Symbol, u'\u200F'}},
        };
        // Every underline style collapses to plain underline on or off.
        for (const char *underline :
             {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth", "ulthd", "ulthdash",
              "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"})
            t.insert(underline, {Word::Underline});
        // Destinations whose text is not part of the document's body.
        for (const char *skipped : {"stylesheet",
                                    "info",
                                    "pict",
                                    "header",
                                    "headerl",
                                    "headerr",
                                    "headerf",
                                    "footer",
                                    "footerl",
                                    "footerr",
                                    "footerf",
                                    "footnote",
                                    "fldinst",
                                    "objdata",
                                    "objclass",
                                    "objname",
                                    "pn",
                                    "listtable",
                                    "listoverridetable",
                                    "revtbl",
                                    "rsidtbl",
                                    "xmlnstbl",
                                    "filetbl",
                                    "generator",
                                    "themedata",
                                    "colorschememapping",
                                    "latentstyles",
                                    "datastore",
                                    "nonshppict",
                                    "bkmkstart",
                                    "bkmkend",
                                    "xe",
                                    "tc",
                                    "txe",
                                    "private",
                                    "template",
                                    "docvar",
                                    "userprops",
                                    "author",
                                    "operator",
                                    "title",
                                    "subject",
                                    "keywords",
                                    "comment",
                                    "doccomm",
                                    "company",
                                    "category",
                                    "annotation",
                                    "atnid",
                                    "atnauthor"})
            t.insert(skipped, {Word::SkippedDestination});
        return t;
    }();
    return table;
}

// The code page of a font's character set; 0 for the document's own, -1 for a symbol font.
int codePageOfCharset(int charset)
{
    // Any charset not listed, including the Font default of 1, yields 0, so that font's text is
    // decoded in the document code page.
    switch (charset) {
    case 0:
        return 1252;
    case 2:
        return -1;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 0;
    }
}

QByteArray encodingName(int codePage)
{
    // Turns a code page into a name that QStringDecoder looks up. Any other page becomes
    // "windows-N", e.g. 1251 gives "windows-1251". A name the decoder does not know falls back to
    // Latin-1 in decodeIn.
    switch (codePage) {
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 10000:
        return "macintosh";
    case 65001:
        return "UTF-8";
    default:
        return "windows-" + QByteArray::number(codePage);
    }
}

// The characters that symbol fonts draw in place of a few byte values, list bullets above all.
char16_t symbolCharacter(uchar byte, bool wingdings)
{
    if (byte == 0xB7)
        return u'\u2022';
    if (wingdings) {
        switch (byte) {
        case 0x6C:
            return u'\u25CF';
        case 0x6E:
            return u'\u25A0';
        case 0x71:
            return u'\u2751';
        case 0x76:
            return u'\u2756';
        case 0xA7:
            return u'\u25AA';
        case 0xD8:
            return u'\u27A2';
        case 0xFC:
            return u'\u2713';
        default:
            break;
        }
    }
    // Any other byte stays the character with the same value.
    return byte;
}

// charset stays 1 and codePage 0 until \fcharset or \cpg set them in the font table.
struct Font
{
    QString name;
    int charset = 1;
    int codePage = 0;
};

// Group-scoped state. openGroup copies the enclosing one and closeGroup discards it, so a \b
// inside "{...}" no longer applies after the '}'.
struct State
{
    Destination destination = Destination::Text;
    CharFormat format;
    // -1 means no font, which currentFont treats as no match.
    int font = -1;
    Paragraph paragraphFormat; // its runs stay empty
    int unicodeSkip = 1;
};

class Reader
{
public:
    Reader(const QByteArray &data, const Limits &limits) : m_data(data), m_limits(limits) {}

    Document run();

private:
    bool atEnd() const { return m_pos >= m_data.size(); }
    State &state() { return m_stack.back(); }

    void openGroup();
    void closeGroup();
    void controlWord(const QByteArray &word, bool hasParameter, int parameter);
    void controlSymbol(char symbol);
    void text(char byte);
    void hexByte();
    void character(char16_t c);
    void flushBytes();
    void endParagraph();
    void addText(const QString &text);
    int codePage() const;
    const Font *currentFont() const;
    bool skipFallback();
    QString decode(const QByteArray &bytes);
    QString decodeIn(int codePage, const QByteArray &bytes);
    void commitFontName();

    // A reference to the caller's bytes, so the data must outlive the Reader. read() keeps it
    // alive for the whole call.
    const QByteArray &m_data;
    Limits m_limits;
    qsizetype m_pos = 0;
    std::vector<State> m_stack;
    // Groups opened beyond maxDepth are not pushed. They are only counted, so their closing braces
    // are consumed without popping real states.
    int m_excessDepth = 0;
    // Becomes true at the first \rtf. Control words before it are ignored.
    bool m_started = false;
    // Ends the main loop. It is set when the outermost group closes after \rtf, or when the
    // character limit is hit.
    bool m_stop = false;
    bool m_limitReached = false;
    // Set by "\*" and consumed by the next control word.
    bool m_ignorableNext = false;
    int m_fallbackLeft = 0;
    int m_documentCodePage = 1252;
    int m_defaultFont = -1;
    std::map<int, Font> m_fonts;
    // Font number whose name is being collected, or -1 before the first \f in the table.
    int m_fontEntry = -1;
    QByteArray m_fontName;
    QList<QColor> m_colours;
    // -1 means the component was not given for the current colour-table entry.
    int m_red = -1, m_green = -1, m_blue = -1;
    // High bytes and \'hh values wait here so that multibyte sequences, such as a two-byte
    // Shift_JIS character, are decoded together.
    QByteArray m_pending;
    Paragraph m_paragraph;
    // Counts characters plus one per paragraph end, compared against maxCharacters.
    qsizetype m_produced = 0;
    Document m_document;
    // One decoder per code page, created on first use.
    std::map<int, std::unique_ptr<QStringDecoder>> m_decoders;
};

Document Reader::run()
{
    m_stack.reserve(16);
    while (!atEnd() && !m_stop) {
        const char c = m_data.at(m_pos++);
        if (c == '{') {
            openGroup();
        } else if (c == '}') {
            closeGroup();
        } else if (c == '\\') {
            if (atEnd())
                break;
            const char next = m_data.at(m_pos);
            // A letter after the backslash starts a control word; anything else is a control
            // symbol.
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
                const qsizetype start = m_pos;
                while (!atEnd() && ((m_data.at(m_pos) >= 'a' && m_data.at(m_pos) <= 'z') ||
                                    (m_data.at(m_pos) >= 'A' && m_data.at(m_pos) <= 'Z')))
                    ++m_pos;
                // No known word is this long; an overlong one is unknown, not cut into text.
                const QByteArray word = m_data.mid(start, qMin<qsizetype>(m_pos - start, 32));
                bool negative = false;
                if (!atEnd() && m_data.at(m_pos) == '-' && m_pos + 1 < m_data.size() &&
                    QChar::isDigit(uchar(m_data.at(m_pos + 1)))) {
                    negative = true;
                    ++m_pos;
                }
                bool hasParameter = false;
                qint64 value = 0;
                int digits = 0;
                // Digits past the tenth are consumed but not added, so the value cannot overflow
                // qint64 before the clamp. For example, "\fs99999999999" keeps 9999999999 and
                // clamps it to 2147483647.
                while (!atEnd() && QChar::isDigit(uchar(m_data.at(m_pos)))) {
                    if (digits++ < 10)
                        value = value * 10 + (m_data.at(m_pos) - '0');
                    hasParameter = true;
                    ++m_pos;
                }
                value = std::clamp<qint64>(negative ? -value : value, -2147483647, 2147483647);
                // Cut off by the end of the data, the word or its number may be incomplete.
                if (atEnd() || (m_data.at(m_pos) == '-' && m_pos + 1 == m_data.size()))
                    break;
                // One space only delimits the word and is swallowed; any further spaces are text.
                if (m_data.at(m_pos) == ' ')
                    ++m_pos;
                // Before \rtf, the only control word acted on is "rtf" itself. Braces still open
                // and close groups.
                if (m_started)
                    controlWord(word, hasParameter, int(value));
                else if (word == "rtf")
                    m_started = true;
            } else {
                ++m_pos;
                controlSymbol(next);
            }
        } else {
            text(c);
        }
    }
    // Bytes still pending at the end of the data are decoded into the last paragraph.
    flushBytes();
    // The result is incomplete without \rtf, with groups still open (cut-off or unbalanced data),
    // or after the character limit.
    if (!m_started || !m_stack.empty() || m_limitReached)
        m_document.complete = false;
    // Trailing text with no final \par still becomes a paragraph.
    if (!m_paragraph.runs.isEmpty())
        endParagraph();
    return std::move(m_document);
}

void Reader::openGroup()
{
    // Flushing before the state is copied decodes pending bytes in the outer group's font.
    flushBytes();
    m_fallbackLeft = 0;
    if (m_stack.empty() && m_started) {
        // Only the document's own group counts; anything after its end is not read.
        return;
    }
    if (int(m_stack.size()) >= m_limits.maxDepth) {
        ++m_excessDepth;
        return;
    }
    m_stack.push_back(m_stack.empty() ? State() : m_stack.back());
    // A "\*" not followed directly by its control word loses its effect at a brace.
    if (m_ignorableNext)
        m_ignorableNext = false;
}

void Reader::closeGroup()
{
    flushBytes();
    m_fallbackLeft = 0;
    m_ignorableNext = false;
    if (m_excessDepth > 0) {
        --m_excessDepth;
        return;
    }
    if (m_stack.empty())
        return;
    // When the outermost group closes, the text still collected becomes the last paragraph while
    // its state, and so its paragraph format, is still on the stack.
    if (m_stack.size() == 1 && !m_paragraph.runs.isEmpty())
        endParagraph();
    // The last font entry may end at '}' without a ';', so its name is committed here.
    if (state().destination == Destination::FontTable && !m_fontName.isEmpty())
        commitFontName();
    m_stack.pop_back();
    // Once the document group closes, reading stops and trailing data is ignored. A group closed
    // before \rtf does not stop reading.
    if (m_stack.empty())
        m_stop = m_started;
}

const Font *Reader::currentFont() const
{
    // With no group open the default font is used. An unknown font number gives nullptr.
    const auto it = m_fonts.find(m_stack.empty() ? m_defaultFont : m_stack.back().font);
    return it == m_fonts.end() ? nullptr : &it->second;
}

int Reader::codePage() const
{
    // Precedence runs from the font's \cpg, to its \fcharset, to the document code page. For
    // example, \fcharset204 without \cpg gives 1251, and charset 2 gives -1 for a symbol font.
    if (const Font *font = currentFont()) {
        if (font->codePage > 0)
            return font->codePage;
        if (const int fromCharset = codePageOfCharset(font->charset))
            return fromCharset;
    }
    return m_documentCodePage;
}

// A font's name is written in the font's own character set.
void Reader::commitFontName()
{
    if (m_fontEntry >= 0 && !m_fontName.isEmpty()) {
        Font &font = m_fonts[m_fontEntry];
        int page = font.codePage > 0 ? font.codePage : codePageOfCharset(font.charset);
        if (page == 0)
            page = m_documentCodePage;
        // Symbol-font names are read as Latin-1, and surrounding spaces are trimmed.
        font.name = (page < 0 ? QString::fromLatin1(m_fontName) : decodeIn(page, m_fontName)).trimmed();
    }
    m_fontName.clear();
}

QString Reader::decode(const QByteArray &bytes)
{
    const int page = codePage();
    // A negative page marks a symbol font, whose bytes are mapped one by one. Wingdings is
    // recognized by its name, ignoring case.
    if (page < 0) {
        const Font *font = currentFont();
        const bool wingdings = font && font->name.contains(QLatin1String("Wingdings"), Qt::CaseInsensitive);
        QString out;
        for (char b : bytes)
            out += QChar(symbolCharacter(uchar(b), wingdings));
        return out;
    }
    return decodeIn(page, bytes);
}

QString Reader::decodeIn(int page, const QByteArray &bytes)
{
    auto &decoder = m_decoders[page];
    if (!decoder) {
        // Stateless, so each call decodes on its own. A decoder that fails to open is replaced by
        // Latin-1 and cached under the same page.
        decoder = std::make_unique<QStringDecoder>(encodingName(page).constData(), QStringConverter::Flag::Stateless);
        if (!decoder->isValid())
            decoder = std::make_unique<QStringDecoder>(QStringConverter::Latin1, QStringConverter::Flag::Stateless);
    }
    return decoder->decode(bytes);
}

void Reader::flushBytes()
{
    if (m_pending.isEmpty())
        return;
    // Bytes in Skip or ColorTable destinations are dropped.
    const QByteArray bytes = std::exchange(m_pending, {});
    if (state().destination == Destination::Text)
        addText(decode(bytes));
    else if (state().destination == Destination::FontTable)
        m_fontName += bytes;
}

bool Reader::skipFallback()
{
    if (m_fallbackLeft <= 0)
        return false;
    // Each call uses up one fallback unit.
    --m_fallbackLeft;
    return true;
}

void Reader::text(char byte)
{
    if (m_stack.empty())
        return;
    // Raw line breaks in RTF data are not text.
    if (byte == '\r' || byte == '\n')
        return;
    if (skipFallback())
        return;
    switch (state().destination) {
    case Destination::Skip:
        return;
    case Destination::ColorTable:
        if (byte == ';') {
            // An entry with no component at all is the automatic colour (an invalid QColor).
            // Missing components become 0, so "\red255;" gives (255, 0, 0).
            const bool automatic = m_red < 0 && m_green < 0 && m_blue < 0;
            m_colours.append(
                automatic ? QColor() : QColor(qBound(0, m_red, 255), qBound(0, m_green, 255), qBound(0, m_blue, 255)));
            m_red = m_green = m_blue = -1;
        }
        return;
    case Destination::FontTable:
        // Bytes from \'hh are appended first, so the font name keeps the order of the source.
        flushBytes();
        if (byte == ';') {
            commitFontName();
        } else {
            m_fontName += byte;
        }
        return;
    case Destination::Text:
        break;
    }
    if (uchar(byte) >= 0x80) {
        m_pending += byte;
        return;
    }
    // Pending high bytes are decoded before the ASCII character, which keeps the text in order.
    // Control characters below 0x20 other than tab are dropped.
    flushBytes();
    if (byte == '\t')
        character(u'\t');
    else if (uchar(byte) >= 0x20)
        character(char16_t(uchar(byte)));
}

void Reader::character(char16_t c)
{
    addText(QString(QChar(c)));
}

void Reader::addText(const QString &text)
{
    if (text.isEmpty() || m_stack.empty() || state().destination != Destination::Text)
        return;
    // Text that would cross the limit is dropped whole, and reading stops.
    if (m_produced + text.size() > m_limits.maxCharacters) {
        m_stop = m_limitReached = true;
        return;
    }
    m_produced += text.size();
    CharFormat format = state().format;
    // The font name is part of the run's format, so a change of font starts a new run.
    if (const Font *font = currentFont())
        format.font = font->name;
    // Adjacent text with an equal format extends the last run instead of adding one.
    if (!m_paragraph.runs.isEmpty() && m_paragraph.runs.back().format == format)
        m_paragraph.runs.back().text += text;
    else
        m_paragraph.runs.append(Run{text, format});
}

void Reader::endParagraph()
{
    // Text already read is always kept; only more empty paragraphs are refused.
    if (m_produced >= m_limits.maxCharacters && m_paragraph.runs.isEmpty()) {
        m_stop = m_limitReached = true;
        return;
    }
    ++m_produced;
    // A paragraph takes the format active at its end, so "\qc text\par" is centered even if \qc
    // came after the text.
    Paragraph done = m_stack.empty() ? Paragraph() : state().paragraphFormat;
    done.runs = std::exchange(m_paragraph.runs, {});
    m_document.paragraphs.append(std::move(done));
}

void Reader::hexByte()
{
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // Fewer than two bytes left means the escape is cut off, and the rest of the data is skipped.
    if (m_pos + 2 > m_data.size()) {
        m_pos = m_data.size();
        return;
    }
    const int high = hexValue(m_data.at(m_pos));
    const int low = hexValue(m_data.at(m_pos + 1));
    if (high < 0 || low < 0) {
        // Not an escape after all; what follows is read as ordinary text.
        return;
    }
    m_pos += 2;
    if (m_stack.empty() || skipFallback())
        return;
    const char byte = char(high * 16 + low);
    // In the font table, bytes reach m_fontName through flushBytes, which keeps them in order.
    if (state().destination == Destination::Text || state().destination == Destination::FontTable)
        m_pending += byte;
}

void Reader::controlSymbol(char symbol)
{
    if (m_stack.empty())
        return;
    if (symbol == '\'') {
        hexByte();
        return;
    }
    if (symbol == '*') {
        m_ignorableNext = true;
        return;
    }
    if (skipFallback())
        return;
    if (state().destination != Destination::Text) {
        // Escaped braces and backslashes inside a font name are kept as characters.
        if (state().destination == Destination::FontTable && (symbol == '\\' || symbol == '{' || symbol == '}'))
            m_fontName += symbol;
        return;
    }
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        flushBytes();
        character(char16_t(symbol));
        break;
    case '~':
        flushBytes();
        character(u'\u00A0');
        break;
    case '_':
        flushBytes();
        character(u'\u2011');
        break;
    // A backslash followed by a raw line break ends a paragraph, just as \par does.
    case '\r':
    case '\n':
        flushBytes();
        endParagraph();
        break;
    case '\t':
        flushBytes();
        character(u'\t');
        break;
    default:
        // "\-" (an optional hyphen), "\:" and "\|" show nothing.
        break;
    }
}

void Reader::controlWord(const QByteArray &word, bool hasParameter, int parameter)
{
    if (m_stack.empty())
        return;
    // "\*" applies only to the very next control word, whichever it is.
    const bool ignorable = std::exchange(m_ignorableNext, false);
    const auto found = keywords().constFind(word);
    const bool known = found != keywords().constEnd();
    // "\*" before an unknown word, or before any known word other than \fonttbl, discards the
    // whole group.
    if (ignorable && (!known || found->word != Word::FontTable)) {
        // An ignorable destination: nothing in its group reaches the document.
        flushBytes();
        state().destination = Destination::Skip;
        return;
    }
    if (!known)
        return;
    const Word kind = found->word;
    if (kind == Word::Binary) {
        // Raw data of the given length, whatever the destination.
        if (hasParameter && parameter > 0)
            m_pos = qMin<qsizetype>(m_data.size(), m_pos + parameter);
        return;
    }
    State &s = state();
    if (s.destination == Destination::Skip)
        return;
    // A toggle without a parameter means on: "\b" turns bold on and "\b0" turns it off.
    const int value = hasParameter ? parameter : 1;

    if (s.destination == Destination::FontTable) {
        switch (kind) {
        // Each \fN starts a new entry and first commits the previous name. A \f without a number
        // uses entry 0. The map access creates the entry even if no name follows.
        case Word::Font:
            flushBytes();
            commitFontName();
            m_fontEntry = parameter;
            m_fonts[m_fontEntry];
            break;
        case Word::FontCharset:
            if (m_fontEntry >= 0)
                m_fonts[m_fontEntry].charset = parameter;
            break;
        case Word::FontCodePage:
            if (m_fontEntry >= 0)
                m_fonts[m_fontEntry].codePage = parameter;
            break;
        default:
            break;
        }
        return;
    }
    if (s.destination == Destination::ColorTable) {
        switch (kind) {
        case Word::Red:
            m_red = parameter;
            break;
        case Word::Green:
            m_green = parameter;
            break;
        case Word::Blue:
            m_blue = parameter;
            break;
        default:
            break;
        }
        return;
    }

    if (m_fallbackLeft > 0 && kind != Word::Unicode) {
        --m_fallbackLeft;
        return;
    }
    switch (kind) {
    // These change only the current group's destination, so the table ends at that group's '}'.
    case Word::FontTable:
        flushBytes();
        s.destination = Destination::FontTable;
        m_fontEntry = -1;
        m_fontName.clear();
        return;
    case Word::ColourTable:
        flushBytes();
        s.destination = Destination::ColorTable;
        m_colours.clear();
        return;
    case Word::SkippedDestination:
        flushBytes();
        s.destination = Destination::Skip;
        return;
    default:
        break;
    }

    // Pending bytes are decoded before any formatting change, so they keep the font and format
    // they were written in.
    flushBytes();
    switch (kind) {
    case Word::Par:
        endParagraph();
        break;
    // Table rows end a paragraph, and cells below become tabs, so a table reads as tab-separated
    // lines.
    case Word::Row:
        endParagraph();
        break;
    case Word::Line:
        character(u'\u2028');
        break;
    case Word::Tab:
    case Word::Cell:
        character(u'\t');
        break;
    case Word::Symbol:
        character(found->symbol);
        break;
    case Word::Pard:
        // Resets alignment, indents, spacing and tab stops together.
        s.paragraphFormat = Paragraph();
        break;
    case Word::Plain:
        s.format = CharFormat();
        // \plain goes back to the default font set by \deff, not to no font.
        s.font = m_defaultFont;
        break;
    case Word::Bold:
        s.format.bold = value != 0;
        break;
    case Word::Italic:
        s.format.italic = value != 0;
        break;
    case Word::Underline:
        s.format.underline = value != 0;
        break;
    case Word::UnderlineNone:
        s.format.underline = false;
        break;
    case Word::Strike:
        s.format.strikeOut = value != 0;
        break;
    case Word::FontSize:
        // Sizes outside what any writer uses fall back to the default.
        s.format.halfPoints = (parameter >= 2 && parameter <= 3276) ? parameter : 24;
        break;
    case Word::Font:
        s.font = parameter;
        break;
    case Word::Colour:
        // Indexes the colour table read so far. An index out of range gives the default colour.
        s.format.color = (parameter >= 0 && parameter < m_colours.size()) ? m_colours.at(parameter) : QColor();
        break;
    case Word::AlignLeft:
        s.paragraphFormat.alignment = Alignment::Left;
        break;
    case Word::AlignCenter:
        s.paragraphFormat.alignment = Alignment::Center;
        break;
    case Word::AlignRight:
        s.paragraphFormat.alignment = Alignment::Right;
        break;
    case Word::AlignJustify:
        s.paragraphFormat.alignment = Alignment::Justify;
        break;
    case Word::LeftIndent:
        // Indents are held to ±31680 twips, which is 22 inches.
        s.paragraphFormat.leftIndent = qBound(-31680, parameter, 31680);
        break;
    case Word::RightIndent:
        s.paragraphFormat.rightIndent = qBound(-31680, parameter, 31680);
        break;
    case Word::FirstIndent:
        s.paragraphFormat.firstLineIndent = qBound(-31680, parameter, 31680);
        break;
    case Word::SpaceBefore:
        s.paragraphFormat.spaceBefore = qBound(0, parameter, 31680);
        break;
    case Word::SpaceAfter:
        s.paragraphFormat.spaceAfter = qBound(0, parameter, 31680);
        break;
    case Word::TabStop:
        // At most 64 tab stops are kept per paragraph format; stops outside 1..31680 twips are
        // ignored.
        if (parameter > 0 && parameter <= 31680 && s.paragraphFormat.tabStops.size() < 64)
            s.paragraphFormat.tabStops.append(parameter);
        break;
    case Word::Unicode: {
        // A negative parameter stands for a unit above 32767, e.g. -4064 + 65536 = 61472, which is
        // 0xF020.
        const char16_t unit = char16_t(parameter < 0 ? parameter + 65536 : parameter);
        const Font *font = currentFont();
        // In a symbol font, units U+F020 to U+F0FF are mapped back to their low byte and drawn
        // like symbol bytes.
        if (font && codePageOfCharset(font->charset) < 0 && unit >= 0xF020 && unit <= 0xF0FF)
            character(symbolCharacter(uchar(unit - 0xF000),
                                      font->name.contains(QLatin1String("Wingdings"), Qt::CaseInsensitive)));
        else
            character(unit);
        m_fallbackLeft = s.unicodeSkip;
        break;
    }
    case Word::UnicodeSkip:
        s.unicodeSkip = qBound(0, parameter, 16);
        break;
    case Word::AnsiCodePage:
        if (parameter > 0)
            m_documentCodePage = parameter;
        break;
    case Word::Ansi:
        m_documentCodePage = 1252;
        break;
    case Word::Mac:
        m_documentCodePage = 10000;
        break;
    case Word::Pc:
        m_documentCodePage = 437;
        break;
    case Word::Pca:
        m_documentCodePage = 850;
        break;
    case Word::DefaultFont:
        m_defaultFont = parameter;
        // Given at the outermost level, \deff also becomes the font of text that never names one
        // with \f.
        if (m_stack.size() == 1)
            s.font = parameter;
        break;
    default:
        break;
    }
}

} // namespace

Document read(const QByteArray &data, const Limits &limits)
{
    // Each call uses a fresh Reader, so no state carries over between documents.
    return Reader(data, limits).run();
}

} // namespace tk::rtf
