#include "i18n/LanguageDocument.h"

namespace {

// Translators write section names and keys in any letter case.
QString folded(const QByteArray &name)
{
    return QString::fromLocal8Bit(name).toCaseFolded();
}

} // namespace

LanguageDocument LanguageDocument::parse(const QByteArray &contents)
{
    LanguageDocument document;
    const qsizetype zero = contents.indexOf('\0');
    const qsizetype size = zero < 0 ? contents.size() : zero;

    Entries *current = nullptr; // null outside a section and in a repeated one
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && contents.at(end) != '\r' && contents.at(end) != '\n')
            ++end;
        const QByteArrayView line(contents.constData() + start, end - start);
        start = end + 1;
        if (end + 1 < size && contents.at(end) == '\r' && contents.at(end + 1) == '\n')
            ++start;

        // Nothing is trimmed: a header written after a space is an ordinary line.
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']') && line.size() >= 2) {
            const QString name = folded(line.sliced(1, line.size() - 2).toByteArray());
            // A later section of the same name is never searched.
            current = document.m_sections.contains(name) ? nullptr : &document.m_sections[name];
            continue;
        }
        if (!current)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QString key = folded(line.first(equals).toByteArray());
        if (!current->contains(key))
            current->insert(key, line.sliced(equals + 1).toByteArray());
    }
    return document;
}

const QByteArray *LanguageDocument::find(const QByteArray &section, const QByteArray &key) const
{
    const auto s = m_sections.constFind(folded(section));
    if (s == m_sections.constEnd())
        return nullptr;
    const auto e = s->constFind(folded(key));
    return e == s->constEnd() ? nullptr : &*e;
}
