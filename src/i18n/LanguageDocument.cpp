#include "i18n/LanguageDocument.h"

LanguageDocument LanguageDocument::parse(const QByteArray &contents)
{
    LanguageDocument document;
    const qsizetype zero = contents.indexOf('\0');
    const QByteArray text = zero < 0 ? contents : contents.left(zero);

    Section *current = nullptr;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != '\r' && text.at(end) != '\n')
            ++end;
        const QByteArray line = text.mid(start, end - start);
        start = end + 1;
        if (end + 1 < text.size() && text.at(end) == '\r' && text.at(end + 1) == '\n')
            ++start;

        // Nothing is trimmed: a header written after a space is an ordinary line.
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']') && line.size() >= 2) {
            document.m_sections.append({QString::fromLocal8Bit(line.mid(1, line.size() - 2)), {}});
            current = &document.m_sections.last();
            continue;
        }
        if (!current)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        current->entries.append({QString::fromLocal8Bit(line.left(equals)), line.mid(equals + 1)});
    }
    return document;
}

const QByteArray *LanguageDocument::find(const QByteArray &section, const QByteArray &key) const
{
    // Translators write section names and keys in any letter case.
    const QString sectionName = QString::fromLocal8Bit(section);
    for (const Section &s : m_sections) {
        if (s.name.compare(sectionName, Qt::CaseInsensitive) != 0)
            continue;
        const QString keyName = QString::fromLocal8Bit(key);
        for (const Entry &e : s.entries) {
            if (e.key.compare(keyName, Qt::CaseInsensitive) == 0)
                return &e.value;
        }
        return nullptr;
    }
    return nullptr;
}
