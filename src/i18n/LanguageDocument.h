#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A language file as read: its sections in file order, each with its entry lines exactly as
// written. Nothing is sorted or indexed; lookups scan in file order so that the first section
// of a name and the first entry of a key win.
class LanguageDocument
{
public:
    // Splits at CR, LF and CR LF; the text ends at the first zero byte.
    static LanguageDocument parse(const QByteArray &contents);

    // The raw value of `key` in the first section called `section`, or null when the section or
    // the key is missing. Names and keys compare without regard to letter case.
    const QByteArray *find(const QByteArray &section, const QByteArray &key) const;

private:
    struct Entry
    {
        QString key; // the text before the first "=", for comparison
        QByteArray value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries; // lines without "=" match no key and are not kept
    };

    QList<Section> m_sections;
};
