/*
 * Reads the plain-text version list: text is cut into lines, the product's line is found by its
 * first field, and that line is cut into fields whose date and page are then checked. The
 * functions share no state; callers run them in that order.
 */
#include "update/VersionList.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

namespace versionlist {

QStringList splitLines(const QString &text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    // CR LF is tried before a lone CR, so "a\r\nb" gives two lines, not an empty one between them.
    QStringList lines = text.split(lineEnd);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<QString> findProductLine(const QString &text, const QString &displayName)
{
    const QLocale locale;
    const QString wanted = locale.toLower(displayName);
    for (const QString &line : splitLines(text)) {
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma >= 0 && locale.toLower(line.left(comma)) == wanted)
            return line;
    }
    return std::nullopt;
}

QStringList splitFields(const QString &line)
{
    // One pass, whatever the length of the line or the number of its commas.
    QStringList fields = line.split(QLatin1Char(','));
    // Never empty here, since splitting even an empty line yields one field; "a,b," gives two
    // fields.
    if (fields.last().isEmpty())
        fields.removeLast();
    return fields;
}

std::optional<double> parseDate(const QString &field)
{
    static const QRegularExpression number(QStringLiteral("^ *([+-]?[0-9]+(\\.[0-9]+)?([eE][+-]?[0-9]+)?)$"));
    const QRegularExpressionMatch match = number.match(field);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    // A value too large for a date is no date.
    if (!ok)
        return std::nullopt;
    return value;
}

bool isWebAddress(const QString &field)
{
    if (!field.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !field.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    const QUrl url(field, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

} // namespace versionlist
