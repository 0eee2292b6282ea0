// The language file: parsing, lookups of keys the file itself names, and escape decoding.
#include "FuzzCheck.h"
#include "i18n/LanguageDocument.h"
#include "i18n/LoadStrings.h"
#include "toolkit/Exception.h"

#include <QList>
#include <QSet>

namespace {

QByteArray decodeOrMark(const QByteArray &raw)
{
    try {
        const QByteArray decoded = TStringLoader::DecodeEscapes(raw);
        // Every escape stands for one byte and takes at least two: nothing can grow.
        FUZZ_CHECK(decoded.size() <= raw.size());
        if (!raw.contains('\\'))
            FUZZ_CHECK(decoded == raw);
        return decoded;
    } catch (const tk::Exception &error) {
        // The message carries the raw value so that a translator can find the line.
        FUZZ_CHECK(error.message().endsWith(QString::fromLocal8Bit("\r\n\r\n" + raw)));
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray contents(reinterpret_cast<const char *>(data), qsizetype(size));
    const LanguageDocument document = LanguageDocument::parse(contents);

    // Reference: the first section of a name and the first key of a name in it are found with
    // exactly the value written, in any letter case; entries before any section never are.
    const qsizetype zero = contents.indexOf('\0');
    QByteArray text = zero < 0 ? contents : contents.left(zero);
    const QList<QByteArray> lines = text.replace('\r', '\n').split('\n');
    QSet<QString> sections;
    QSet<QString> keys;
    bool inSection = false;
    bool firstOfName = false;
    QByteArray section;
    int lookups = 0;
    for (const QByteArray &line : lines) {
        if (line.startsWith('[') && line.endsWith(']') && line.size() >= 2) {
            section = line.mid(1, line.size() - 2);
            const QString folded = QString::fromLocal8Bit(section).toCaseFolded();
            inSection = true;
            firstOfName = !sections.contains(folded);
            sections.insert(folded);
            keys.clear();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.startsWith(';') || ++lookups > 200)
            continue;
        const QByteArray key = line.left(equals);
        const QByteArray *value = document.find(section, key);
        // Entries before the first header belong to no section; a lookup with the empty name
        // finds those of a "[]" further down, if any.
        if (!inSection)
            continue;
        const QString foldedKey = QString::fromLocal8Bit(key).toCaseFolded();
        if (firstOfName && !keys.contains(foldedKey)) {
            FUZZ_CHECK(value && *value == line.mid(equals + 1));
            FUZZ_CHECK(document.find(section.toUpper(), key.toUpper()) == value);
            FUZZ_CHECK(document.find(section.toLower(), key.toLower()) == value);
        }
        keys.insert(foldedKey);
        if (value)
            decodeOrMark(*value);
    }
    decodeOrMark(contents);
    return 0;
}
