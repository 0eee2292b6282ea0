// The version list as the update window reads it: lines, the product's line, its fields, the
// date and the page address.
#include "FuzzCheck.h"
#include "update/VersionList.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = versionlist::splitLines(text);
    for (const QString &line : lines)
        FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));

    // Every line names a product; the first line of each name is the one found.
    for (const QString &line : lines.mid(0, 50)) {
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma < 0)
            continue;
        const std::optional<QString> found = versionlist::findProductLine(text, line.left(comma));
        FUZZ_CHECK(found.has_value());

        // The fields joined again give the line, less one comma at its end.
        const QStringList fields = versionlist::splitFields(*found);
        FUZZ_CHECK(fields.join(QLatin1Char(',')) +
                       (found->endsWith(QLatin1Char(',')) ? QStringLiteral(",") : QString()) ==
                   *found);
        for (const QString &field : fields) {
            if (const std::optional<double> date = versionlist::parseDate(field)) {
                bool ok = false;
                FUZZ_CHECK(field.trimmed().toDouble(&ok) == *date && ok);
            }
            if (versionlist::isWebAddress(field)) {
                const QUrl url(field);
                FUZZ_CHECK(url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
                           url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
                FUZZ_CHECK(!url.host().isEmpty());
            }
        }
    }
    return 0;
}
