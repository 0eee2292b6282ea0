/*
 * Expands a printf-like format of directives %[index:][-][width][.precision]type against a list of
 * typed FormatArg values. FormatWideText makes a Formatter that reads the format once: run copies
 * literal text, directive parses one directive's parts, and convert renders the argument by its
 * type letter before the value is padded with spaces. m_pos (the read position) and m_argIndex
 * (the next argument) are shared by every step, and an "index:" prefix moves m_argIndex so later
 * directives continue from there. A malformed directive, a missing or unsuitable argument, or a
 * width or result that is too large throws tk::Exception with the format quoted.
 */
#include "i18n/LoadStrings.h"

#include "toolkit/Exception.h"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace {

// Widths beyond this are refused rather than allocated; no message needs anything near it.
constexpr int maxWidth = 1 << 16;
// The whole result is refused beyond this many characters, so that many modest directives
// cannot add up to gigabytes either.
constexpr qsizetype maxOutput = 1 << 20;
// Floating-point output carries at most this many digits.
constexpr int maxFloatDigits = 18;
// The fewest-digits precision of d, u and x is ignored above this.
constexpr int maxIntegerPrecision = 16;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

[[noreturn]] void fail(const QString &message)
{
    throw tk::Exception(message);
}

// The error texts quote the format, which is text from the language file: they are joined
// piece by piece, never run through QString::arg() after the format is in them, where the
// format's own "%1" would be replaced too.
QString quoted(const QString &format)
{
    return QStringLiteral("Format \"") + format + QStringLiteral("\": ");
}

class Formatter
{
public:
    // The format and arguments are held by reference, so a Formatter must not outlive them;
    // FormatWideText only uses one as a temporary.
    Formatter(const QString &format, const QList<FormatArg> &args) : m_format(format), m_args(args) {}

    QString run()
    {
        QString out;
        out.reserve(m_format.size());
        while (m_pos < m_format.size()) {
            const QChar c = m_format.at(m_pos++);
            if (c != QLatin1Char('%')) {
                out.append(c);
                continue;
            }
            // A doubled percent sign gives one literal '%' and takes no argument.
            if (peek() == QLatin1Char('%')) {
                ++m_pos;
                out.append(c);
                continue;
            }
            // A '%' at the very end reaches directive() with nothing left and is reported as
            // malformed.
            out.append(directive());
            // Checked only after a directive, because literal text can add no more than the
            // format's own length.
            if (out.size() > maxOutput)
                fail(quoted(m_format) + QStringLiteral("result longer than ") + QString::number(maxOutput) +
                     QStringLiteral(" characters"));
        }
        return out;
    }

private:
    // At the end this returns a null QChar, which matches nothing the parser looks for, so every
    // scanning loop stops there.
    QChar peek() const { return m_pos < m_format.size() ? m_format.at(m_pos) : QChar(); }

    [[noreturn]] void malformed() const
    {
        // The reported position is one-based.
        fail(quoted(m_format) + QStringLiteral("invalid directive at position ") + QString::number(m_pos + 1));
    }

    const FormatArg &nextArg()
    {
        if (m_argIndex < 0 || m_argIndex >= m_args.size())
            fail(quoted(m_format) + QStringLiteral("no argument left for the directive at position ") +
                 QString::number(m_pos));
        // Arguments are taken in order, so each directive without an index uses the one after the
        // last argument taken.
        return m_args.at(m_argIndex++);
    }

    // Decimal digits or "*"; nullopt when neither stands here.
    std::optional<qint64> number()
    {
        if (peek() == QLatin1Char('*')) {
            ++m_pos;
            const FormatArg &arg = nextArg();
            if (arg.kind() != FormatArg::Kind::Integer)
                fail(quoted(m_format) + QStringLiteral("\"*\" needs an integer argument"));
            // Only Kind::Integer is accepted here, and its value may be negative; directive()
            // turns a negative width into left justification and ignores a negative precision.
            return arg.integer();
        }
        if (!isDigit(peek()))
            return std::nullopt;
        qint64 value = 0;
        while (isDigit(peek())) {
            value = value * 10 + (peek().unicode() - '0');
            // Refused as soon as the running value passes INT_MAX, so "3000000000" fails at its
            // tenth digit before qint64 could overflow.
            if (value > INT_MAX)
                malformed();
            ++m_pos;
        }
        return value;
    }

    QString directive()
    {
        bool leftJustify = false;
        std::optional<qint64> width;
        std::optional<qint64> precision;

        std::optional<qint64> first = number();
        // A number followed by ':' is an argument index, not a width: "%1:s" takes argument 1,
        // "%10s" pads to ten; "*:" takes the index from an argument.
        if (first && peek() == QLatin1Char(':')) {
            ++m_pos;
            if (*first < 0 || *first >= m_args.size())
                fail(quoted(m_format) + QStringLiteral("argument index ") + QString::number(*first) +
                     QStringLiteral(" out of range"));
            // Later directives without an index continue from index + 1.
            m_argIndex = int(*first);
            first.reset();
        }
        // When a width came first, '-' cannot follow it: "%5-s" finds '-' where a type letter must
        // be and fails.
        if (first) {
            width = first;
        } else {
            if (peek() == QLatin1Char('-')) {
                ++m_pos;
                leftJustify = true;
            }
            width = number();
        }
        if (peek() == QLatin1Char('.')) {
            ++m_pos;
            precision = number();
            if (!precision)
                malformed();
        }
        // A negative width from "*", such as -8, means left-justified to 8.
        if (width && *width < 0) {
            leftJustify = true;
            width = -*width;
        }
        if (width && *width > maxWidth)
            fail(quoted(m_format) + QStringLiteral("width ") + QString::number(*width) + QStringLiteral(" too large"));
        if (precision && *precision < 0)
            precision.reset();

        // The type letter is case-insensitive: "%S" acts as "%s".
        const QChar type = peek().toLower();
        if (m_pos >= m_format.size() || QStringLiteral("duxefgnmps").indexOf(type) < 0)
            malformed();
        ++m_pos;

        const QString value = convert(type.toLatin1(), nextArg(), precision);
        // For example, width 6 and value "42" give four spaces before it, or after it when
        // left-justified; a value longer than the width is never cut.
        const int pad = width ? int(*width) - int(value.size()) : 0;
        if (pad <= 0)
            return value;
        return leftJustify ? value + QString(pad, QLatin1Char(' ')) : QString(pad, QLatin1Char(' ')) + value;
    }

    [[noreturn]] void unsuitable(char type) const
    {
        // The argument named is the one nextArg just took, hence m_argIndex - 1.
        fail(quoted(m_format) + QStringLiteral("argument ") + QString::number(m_argIndex - 1) +
             QStringLiteral(" does not suit %") + QChar::fromLatin1(type));
    }

    QString convert(char type, const FormatArg &arg, std::optional<qint64> precision) const
    {
        switch (type) {
        case 'd':
        case 'u':
        case 'x':
            return integerText(type, arg, precision);
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm':
            if (arg.kind() != FormatArg::Kind::Float)
                unsuitable(type);
            return floatText(type, arg.floating(), precision);
        case 'p':
            if (arg.kind() != FormatArg::Kind::Pointer)
                unsuitable(type);
            // Uppercase hex, zero-filled to two digits per pointer byte; precision is ignored.
            return QString::number(reinterpret_cast<quintptr>(arg.pointer()), 16)
                .toUpper()
                .rightJustified(int(sizeof(void *) * 2), QLatin1Char('0'));
        case 's':
            return textOf(type, arg, precision);
        }
        unsuitable(type);
    }

    QString integerText(char type, const FormatArg &arg, std::optional<qint64> precision) const
    {
        // Kind::Integer counts as 32 bits for %u and %x: -1 prints as FFFFFFFF, while as Int64 it
        // gives sixteen F's.
        const bool is32 = arg.kind() == FormatArg::Kind::Integer;
        if (!is32 && arg.kind() != FormatArg::Kind::Int64)
            unsuitable(type);
        const qint64 value = arg.integer();
        bool negative = false;
        QString digits;
        if (type == 'd') {
            negative = value < 0;
            // Through unsigned so that the most negative value has a magnitude too.
            const quint64 magnitude = negative ? 0 - quint64(value) : quint64(value);
            digits = QString::number(magnitude);
        } else {
            const quint64 bits = is32 ? quint64(quint32(value)) : quint64(value);
            digits = type == 'u' ? QString::number(bits) : QString::number(bits, 16).toUpper();
        }
        // Precision is the fewest digits, zero-filled after the sign: "%.4d" of -7 gives "-0007".
        if (precision && *precision <= maxIntegerPrecision)
            digits = digits.rightJustified(int(*precision), QLatin1Char('0'));
        return negative ? QLatin1Char('-') + digits : digits;
    }

    static QString floatText(char type, double value, std::optional<qint64> precision)
    {
        // NaN and infinities are spelled out whatever the type and precision.
        if (std::isnan(value))
            return QStringLiteral("NAN");
        if (std::isinf(value))
            return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
        const QLocale locale;
        switch (type) {
        case 'e': {
            // Here precision counts significant digits, 1 to 18, default 15: "%.3e" of 1500 gives
            // "1.50E+03", widened to "1.50E+003".
            const int digits = int(std::clamp<qint64>(precision.value_or(15), 1, maxFloatDigits));
            QString text = QString::number(value, 'E', digits - 1);
            // Three exponent digits at least: 1.5E+003.
            const qsizetype e = text.indexOf(QLatin1Char('E'));
            QString exponent = text.mid(e + 2);
            return text.left(e + 2) + exponent.rightJustified(3, QLatin1Char('0'));
        }
        case 'f':
            // QString::number ignores the locale, so %f never groups digits; default two decimals.
            return QString::number(value, 'f', int(std::clamp<qint64>(precision.value_or(2), 0, maxFloatDigits)));
        case 'g': {
            const int digits = int(std::clamp<qint64>(precision.value_or(15), 1, maxFloatDigits));
            // With 1e20 Qt gives "1E+20", rewritten to "1E20"; "1.5E-05" becomes "1.5E-5" after
            // the sign is split off and leading zeros dropped.
            QString text = QString::number(value, 'g', digits).toUpper();
            // Shortest exponent: 1E20, 1.5E-5.
            const qsizetype e = text.indexOf(QLatin1Char('E'));
            if (e < 0)
                return text;
            QString exponent = text.mid(e + 1);
            const QString sign = exponent.startsWith(QLatin1Char('-')) ? QStringLiteral("-") : QString();
            exponent.remove(0, 1);
            while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
                exponent.remove(0, 1);
            return text.left(e + 1) + sign + exponent;
        }
        case 'n': {
            QLocale grouped = locale;
            // %n forces group separators on in the default locale, so 1234.5 becomes "1,234.50" in
            // an English locale.
            grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
            return grouped.toString(value, 'f', int(std::clamp<qint64>(precision.value_or(2), 0, maxFloatDigits)));
        }
        default:
            // %m formats money with the default locale's currency symbol.
            return locale.toCurrencyString(value, locale.currencySymbol(),
                                           int(std::clamp<qint64>(precision.value_or(2), 0, maxFloatDigits)));
        }
    }

    QString textOf(char type, const FormatArg &arg, std::optional<qint64> precision) const
    {
        QString text;
        switch (arg.kind()) {
        case FormatArg::Kind::Text:
            // Narrow kinds are decoded from the local 8-bit encoding; wide kinds are used as they
            // are.
            text = QString::fromLocal8Bit(arg.text());
            break;
        case FormatArg::Kind::WideText:
            text = arg.wideText();
            break;
        case FormatArg::Kind::Char:
            text = QString::fromLocal8Bit(QByteArray(1, arg.character()));
            break;
        case FormatArg::Kind::WideChar:
            text = QString(arg.wideCharacter());
            break;
        default:
            unsuitable(type);
        }
        // Precision is the most UTF-16 units kept: "%.3s" of "abcdef" gives "abc".
        if (precision && *precision < text.size()) {
            qsizetype keep = qsizetype(*precision);
            // Never leave half of a surrogate pair behind.
            if (keep > 0 && text.at(keep - 1).isHighSurrogate())
                --keep;
            text.truncate(keep);
        }
        return text;
    }

    const QString &m_format;
    const QList<FormatArg> &m_args;
    qsizetype m_pos = 0;
    int m_argIndex = 0;
};

} // namespace

QString FormatWideText(const QString &format, const QList<FormatArg> &args)
{
    // Each call parses afresh with its own Formatter, so no state carries from one call to the
    // next.
    return Formatter(format, args).run();
}
