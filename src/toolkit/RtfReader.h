#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

namespace tk::rtf {

// Character formatting of a run of text. Sizes are in half points, as RTF gives them.
struct CharFormat
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int halfPoints = 24;
    QString font; // empty: the view's own font
    QColor color; // invalid: the view's own text colour

    bool operator==(const CharFormat &) const = default;
};

struct Run
{
    QString text;
    CharFormat format;
};

enum class Alignment { Left, Center, Right, Justify };

// Paragraph formatting; distances in twips (1/1440 inch).
struct Paragraph
{
    QList<Run> runs;
    Alignment alignment = Alignment::Left;
    int leftIndent = 0;
    int rightIndent = 0;
    int firstLineIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    QList<int> tabStops;

    QString text() const;
};

struct Document
{
    QList<Paragraph> paragraphs;
    // False when the input ended inside a group or hit a size limit: what was read is kept.
    bool complete = true;

    // The paragraphs' texts joined by line feeds.
    QString text() const;
};

// The limits that keep a hostile or broken file from using up memory.
struct Limits
{
    qsizetype maxCharacters = 1 << 20;
    int maxDepth = 200;
};

// True when the data starts as an RTF document does ("{\rtf", after white space or a BOM).
bool isRtf(const QByteArray &data);

// Reads an RTF document into paragraphs of formatted runs. Never fails: unknown control words
// are skipped with the text around them kept, ignorable destinations and pictures are dropped,
// and broken or truncated input yields what could be read.
Document read(const QByteArray &data, const Limits &limits = {});

} // namespace tk::rtf
