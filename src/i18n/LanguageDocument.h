#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// A language file as read: for each section name the entries of its first section, indexed by
// key. Only the first section of a name and the first entry of a key can ever be found, so
// later ones are not kept; lookups cost the same however long the file is.
class LanguageDocument
{
public:
    // Splits at CR, LF and CR LF; the text ends at the first zero byte.
    static LanguageDocument parse(const QByteArray &contents);

    // The raw value of `key` in the first section called `section`, or null when the section or
    // the key is missing. Names and keys compare without regard to letter case.
    const QByteArray *find(const QByteArray &section, const QByteArray &key) const;

private:
    // Case-folded key (the text before the first "=") to its raw value; lines without "="
    // match no key and are not kept.
    using Entries = QHash<QString, QByteArray>;

    // Case-folded section name to its entries.
    QHash<QString, Entries> m_sections;
};
