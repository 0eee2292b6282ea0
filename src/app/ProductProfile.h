#pragma once

#include "toolkit/Events.h"

#include <QByteArray>
#include <QDate>
#include <QString>

class QObject;

// A date as days since 30 December 1899, the fraction being the time of day.
using TDateTime = double;

TDateTime dateToDateTime(const QDate &date);
QDate dateTimeToDate(TDateTime value);
// Today's local date, without time of day.
TDateTime Date();

// The main window's command callback: sender, then the command code (2, 3, 4).
using TProductCommandEvent = tk::Event<QObject *, int>;

// Which product this is and where its settings live: identity, web addresses and the settings
// kept in the registry between runs.
class TProductProfile
{
public:
    // Stores the identity and loads the settings from the registry (reading only).
    TProductProfile(const QString &displayName, const QString &shortId, const QString &registryKey,
                    const QString &version, TProductCommandEvent onCommand, const QString &productPageUrl,
                    const QString &homePageUrl, const QString &purchasePageUrl);
    // Stops being the process-wide profile if it was.
    ~TProductProfile();
    TProductProfile(const TProductProfile &) = delete;
    TProductProfile &operator=(const TProductProfile &) = delete;

    QString ShortId;
    QString PurchasePageUrl;
    QString ProductPageUrl;
    QString HomePageUrl; // without a trailing "/"
    QString SupportPageUrl;
    QString DisplayName;
    TProductCommandEvent OnCommand;
    QString Version;
    TDateTime NextUpdateCheck = 0; // 0: never
    QString ProxyServer;
    QString ProxyUser;
    QString ProxyPassword;
    QString RegistryKey;
    QString SourceTag;

    // Makes this the profile ProductProfile() returns; a later call with another replaces it.
    void SetAsGlobal();
    // Writes "rootDir" and "updateDate", creating the key. A failed write raises.
    void SaveSettings();
    // True when the automatic update check should run now; then NextUpdateCheck moves on a
    // week (in memory only). Never due when the program got a command-line argument.
    bool IsUpdateCheckDue();
    // The address with the tracking query appended: src, application, ver and source.
    QString DecorateLink(const QString &address, const QString &tag) const;

private:
    void loadSettings();
};

// The process-wide profile; raises when none has been made global yet.
TProductProfile *ProductProfile();

// Percent-encodes every byte but A-Z a-z 0-9 * - . _ with upper-case hexadecimal digits.
QString UrlEncodeText(const QByteArray &text);
// The same for a text in the locale's 8-bit encoding.
QString UrlEncodeText(const QString &text);
QString UrlEncodeText(const char *text);

// The folder of the running executable, ending in "/".
QString ProgramFolder();
// The folder part of an executable's full path, ending in "/".
QString folderOf(const QString &executablePath);
