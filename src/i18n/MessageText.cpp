#include "i18n/LoadStrings.h"

// The numbered messages as text; apart from the message boxes, so that they need no windows.
QString LoadMessage(int id, const QByteArray &fallback)
{
    return QString::fromLocal8Bit(GlobalStringLoader()->LookupMessage(id, fallback));
}

QString LoadFormattedMessage(int id, const QString &fallbackFormat, const QList<FormatArg> &args)
{
    try {
        return FormatWideText(GlobalStringLoader()->LookupWideMessage(id, fallbackFormat), args);
    } catch (...) {
        // A bad translation must not hide the message: the English text is used instead.
    }
    try {
        return FormatWideText(fallbackFormat, args);
    } catch (...) {
    }
    return QStringLiteral("WideFormatErr(") + QString::number(id) + QStringLiteral("):") + fallbackFormat;
}
