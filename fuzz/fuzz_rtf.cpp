// The RTF reader: any input gives a document within the limits, never a crash or a hang.
#include "FuzzCheck.h"
#include "toolkit/RtfReader.h"

namespace {

bool isPlain(const QByteArray &text)
{
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    tk::rtf::isRtf(input);
    tk::rtf::Limits limits;
    limits.maxCharacters = 4096;
    limits.maxDepth = 20;
    const tk::rtf::Document document = tk::rtf::read(input, limits);
    qsizetype characters = 0;
    for (const tk::rtf::Paragraph &paragraph : document.paragraphs)
        characters += paragraph.text().size();
    // Each paragraph end counts as one character of the limit.
    FUZZ_CHECK(characters + document.paragraphs.size() <= limits.maxCharacters + 1);

    // Reference: plain text in a minimal document reads back unchanged.
    if (isPlain(input) && input.size() < limits.maxCharacters) {
        const tk::rtf::Document plain = tk::rtf::read("{\\rtf1 " + input + "}", limits);
        FUZZ_CHECK(plain.complete && plain.text() == QString::fromLatin1(input));
    }
    return 0;
}
