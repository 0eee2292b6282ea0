#include "about/ProgramIcon.h"

#include <QDir>

QIcon programIcon()
{
    QIcon icon;
    const QDir sizes(QStringLiteral(":/pictures/icons/hicolor"));
    for (const QString &size : sizes.entryList(QDir::Dirs))
        icon.addFile(sizes.filePath(size + QStringLiteral("/apps/brisko.png")));
    return icon;
}
