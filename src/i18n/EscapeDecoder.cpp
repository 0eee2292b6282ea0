/*
 * Decodes a language-file value byte by byte with a three-state machine. Plain bytes are copied,
 * and a backslash opens an escape. Named escapes map to control bytes, and a leading octal digit
 * starts a three-digit code. Any malformed escape throws through fail, with the raw value
 * attached.
 */
#include "i18n/LoadStrings.h"

#include "toolkit/Exception.h"

namespace {

// Never returns; every error leaves DecodeEscapes through this exception.
[[noreturn]] void fail(const char *message, const QByteArray &raw)
{
    // The raw value goes with the message so that a translator can find the faulty line.
    throw tk::Exception(QString::fromLocal8Bit(QByteArray(message) + "\r\n\r\n" + raw));
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

} // namespace

QByteArray TStringLoader::DecodeEscapes(const QByteArray &raw)
{
    enum class State { Plain, AfterBackslash, Octal };
    State state = State::Plain;
    int value = 0;
    int digits = 0;
    QByteArray out;
    out.reserve(raw.size());

    for (const char c : raw) {
        switch (state) {
        case State::Plain:
            if (c == '\\')
                state = State::AfterBackslash;
            else
                out.append(c);
            break;
        case State::AfterBackslash:
            state = State::Plain;
            switch (c) {
            case '\\':
                out.append('\\');
                break;
            case 'a':
                out.append('\a');
                break;
            case 'b':
                out.append('\b');
                break;
            case 't':
                out.append('\t');
                break;
            case 'n':
                out.append('\n');
                break;
            case 'v':
                out.append('\v');
                break;
            case 'f':
                out.append('\f');
                break;
            case 'r':
                out.append('\r');
                break;
            case 'e':
                out.append('\x1b');
                break;
            default:
                if (isOctal(c)) {
                    // Exactly three digits are required: "\101" gives 1, then 1*8+0=8, then
                    // 8*8+1=65, and byte 65 is written.
                    value = c - '0';
                    digits = 1;
                    state = State::Octal;
                } else {
                    // Unknown escapes stay as written, so a stray backslash costs nothing.
                    out.append('\\');
                    out.append(c);
                }
            }
            break;
        case State::Octal:
            if (!isOctal(c))
                fail("\\OOO You must specify all 3 octal digits (Leading zeros are required)", raw);
            value = value * 8 + (c - '0');
            if (++digits == 3) {
                // Three octal digits can reach 511, so "\400" (4*64=256) is refused here.
                if (value > 255)
                    fail("\\OOO Maximum octal value is \\377:", raw);
                out.append(static_cast<char>(value));
                state = State::Plain;
            }
            break;
        }
    }

    // Input ending mid-escape fails: a lone trailing backslash, or "\12" with too few digits.
    if (state == State::AfterBackslash)
        fail("Trailing \\ needs to be followed by another \\ or 3 Octal digits", raw);
    if (state == State::Octal)
        fail("\\OOO Expecting 3 trailing octal digits", raw);
    return out;
}
