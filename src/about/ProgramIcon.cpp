/*
 * Collects the program icon's PNG from each size folder under the embedded hicolor tree into one
 * QIcon, skipping folders wider than largest when largest is positive.
 */
#include "about/ProgramIcon.h"

#include <QDir>

QIcon programIcon(int largest)
{
    QIcon icon;
    const QDir sizes(QStringLiteral(":/pictures/icons/hicolor"));
    for (const QString &size : sizes.entryList(QDir::Dirs)) {
        // Folders are named "WIDTHxHEIGHT".
        if (largest > 0 && size.section(QLatin1Char('x'), 0, 0).toInt() > largest)
            continue;
        icon.addFile(sizes.filePath(size + QStringLiteral("/apps/brisko.png")));
    }
    return icon;
}
