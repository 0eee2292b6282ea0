#pragma once

#include <QByteArray>
#include <QChar>
#include <QFont>
#include <QList>
#include <QString>

#include <concepts>
#include <cstddef>
#include <memory>
#include <type_traits>

class QObject;
class QWidget;

class LanguageDocument;

// The translated texts of the user interface, read once from a language file. Texts are kept
// as 8-bit text in the locale's encoding; wide texts are converted at the edges. Every lookup
// comes with a text to fall back on, so a missing or unreadable file only means English.
class TStringLoader
{
public:
    // Never fails: a path without a folder part or a file that cannot be read leaves the store
    // disabled. The file's folder is created when it is missing.
    explicit TStringLoader(const QByteArray &path);
    ~TStringLoader();
    TStringLoader(const TStringLoader &) = delete;
    TStringLoader &operator=(const TStringLoader &) = delete;

    // Makes this store the process-wide one, destroying the store that was.
    void SetAsGlobal();

    // The text of message `id` in section "global", or the fall-back.
    QByteArray LookupMessage(int id, const QByteArray &fallback) const;
    QString LookupWideMessage(int id, const QString &fallback) const;
    // The text of `property` of `component` (keyed by its object name) in the current section,
    // or the current text. An empty text other than a hint is never looked up.
    QByteArray LookupProperty(const QObject *component, const QString &property, const QByteArray &current) const;
    // The decoded value of `key` in the current section; empty when there is none.
    QByteArray ReadEntry(const QByteArray &key) const;

    // Backslash escapes of the language file; throws tk::Exception on a malformed value.
    static QByteArray DecodeEscapes(const QByteArray &raw);

    // Gives the window the reference font and replaces the texts of the window and of its
    // components by the file's entries. A decoding error stops the walk and reaches the caller.
    void TranslateForm(QWidget *window);
    void TranslateComponent(QObject *component);
    void TranslateProperty(QObject *component, const QString &property);

    bool Disabled() const { return m_disabled; }
    const QFont &ReferenceFont() const { return m_referenceFont; }
    const QByteArray &CurrentSection() const { return m_currentSection; }
    void SetCurrentSection(const QByteArray &section) { m_currentSection = section; }

private:
    const QByteArray *findEntry(const QByteArray &section, const QByteArray &key) const;
    void translateRadioItems(QObject *group);
    void translateCoolBands(QObject *coolBar);
    void translateGrid(QObject *grid);

    std::unique_ptr<LanguageDocument> m_entries;
    bool m_disabled = false;
    QByteArray m_currentSection;
    QFont m_referenceFont;
};

// The process-wide store; a disabled one when none was made global yet.
TStringLoader *GlobalStringLoader();

// One argument of FormatWideText: a kind tag and its value.
class FormatArg
{
public:
    enum class Kind { Integer, Int64, Float, Char, WideChar, Text, WideText, Pointer };

    FormatArg(bool) = delete;
    FormatArg(char c) : m_kind(Kind::Char), m_char(c) {}
    FormatArg(QChar c) : m_kind(Kind::WideChar), m_wideChar(c) {}
    FormatArg(char16_t c) : m_kind(Kind::WideChar), m_wideChar(c) {}
    template <std::integral T>
    FormatArg(T v) : m_kind(fitsInteger<T>() ? Kind::Integer : Kind::Int64)
                   , m_int(static_cast<qint64>(v))
    {}
    template <std::floating_point T> FormatArg(T v) : m_kind(Kind::Float), m_float(static_cast<double>(v)) {}
    FormatArg(const char *text) : m_kind(Kind::Text), m_text(text) {}
    FormatArg(const QByteArray &text) : m_kind(Kind::Text), m_text(text) {}
    FormatArg(const QString &text) : m_kind(Kind::WideText), m_wideText(text) {}
    FormatArg(const char16_t *text) : m_kind(Kind::WideText), m_wideText(QString::fromUtf16(text)) {}
    FormatArg(const void *pointer) : m_kind(Kind::Pointer), m_pointer(pointer) {}
    FormatArg(std::nullptr_t) : m_kind(Kind::Pointer) {}

    Kind kind() const { return m_kind; }
    qint64 integer() const { return m_int; }
    double floating() const { return m_float; }
    char character() const { return m_char; }
    QChar wideCharacter() const { return m_wideChar; }
    const QByteArray &text() const { return m_text; }
    const QString &wideText() const { return m_wideText; }
    const void *pointer() const { return m_pointer; }

private:
    template <class T> static constexpr bool fitsInteger()
    {
        return std::is_signed_v<T> ? sizeof(T) <= 4 : sizeof(T) < 4;
    }

    Kind m_kind;
    qint64 m_int = 0;
    double m_float = 0;
    char m_char = 0;
    QChar m_wideChar;
    QByteArray m_text;
    QString m_wideText;
    const void *m_pointer = nullptr;
};

// Fills the directives of `format` ("%" [index ":"] ["-"] [width] ["." precision] type, type one
// of d u x e f g n m p s in either case, "*" for a number taken from the arguments, "%%" for
// "%") from `args`. Throws tk::Exception for a malformed directive, a missing argument or an
// argument of a kind the type does not take.
QString FormatWideText(const QString &format, const QList<FormatArg> &args);

// Message `id` from the language file, or the fall-back; a malformed entry throws.
QString LoadMessage(int id, const QByteArray &fallback);
// Message `id` formatted with `args`. A translation that cannot be decoded or formatted falls
// back to the English format; a bad English format gives "WideFormatErr(<id>):<format>".
QString LoadFormattedMessage(int id, const QString &fallbackFormat, const QList<FormatArg> &args);

// A modal information box titled with the main window's caption; returns once dismissed.
void ShowMessageText(const QString &text);

enum TMsgDlgType : int { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
// Bit numbers in AskMessage's button set.
enum TMsgDlgBtn : int { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

constexpr quint16 buttonBit(TMsgDlgBtn button)
{
    return static_cast<quint16>(1u << button);
}

// A modal question with one button per bit of `buttons` (help added when helpContext > 0);
// returns the pressed button's code: 6 Yes, 7 No, 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore,
// 8 All, 9 No to All, 10 Yes to All. Escape presses Cancel, else No, else OK; the close box
// answers 2.
quint16 AskMessage(const QString &text, int type, quint16 buttons, int helpContext);
