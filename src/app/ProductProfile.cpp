/*
 * Holds the product's identity and the settings kept between runs, together with date and URL
 * helpers. The constructor reads the settings through loadSettings. SetAsGlobal publishes the
 * object for ProductProfile(), and the destructor withdraws it again, so the accessor raises
 * instead of returning a destroyed profile. Dates are TDateTime day counts from the epoch below.
 */
#include "app/ProductProfile.h"

#include "platform/ProcessInfo.h"
#include "platform/Registry.h"
#include "platform/WebSite.h"
#include "toolkit/Exception.h"

#include <QDir>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

TProductProfile *globalProfile = nullptr;

const QDate dateEpoch(1899, 12, 30);

// The registry holds whole day numbers as 32-bit integers; a date outside that range is
// stored at its edge rather than wrapped round.
qint32 wholeDays(TDateTime value)
{
    // trunc rounds toward zero: 45000.7 stores 45000 and -1.5 stores -1. NaN stores 0, which
    // IsUpdateCheckDue treats as never due once it is read back.
    if (std::isnan(value))
        return 0;
    const double days = std::trunc(value);
    if (days <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    if (days >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return qint32(days);
}

QString sourceTagOf(const QString &installer)
{
    if (installer.isEmpty())
        return QStringLiteral("UN");
    const qsizetype bracket = installer.indexOf(QLatin1Char('['));
    // The text before the first "[" is upper-cased in the system locale, so "ab[x]" gives "AB". A
    // name without a bracket is kept exactly as it is.
    if (bracket >= 0)
        return QLocale::system().toUpper(installer.left(bracket));
    return installer;
}

} // namespace

TDateTime dateToDateTime(const QDate &date)
{
    return double(dateEpoch.daysTo(date));
}

QDate dateTimeToDate(TDateTime value)
{
    // Uses floor, unlike the trunc in wholeDays, so -0.5 lands on the day before the epoch.
    return dateEpoch.addDays(qint64(std::floor(value)));
}

TDateTime Date()
{
    return dateToDateTime(QDate::currentDate());
}

TProductProfile::TProductProfile(const QString &displayName, const QString &shortId, const QString &registryKey,
                                 const QString &version, TProductCommandEvent onCommand, const QString &productPageUrl,
                                 const QString &homePageUrl, const QString &purchasePageUrl)
    : ShortId(shortId)
    , PurchasePageUrl(purchasePageUrl)
    , ProductPageUrl(productPageUrl)
    , HomePageUrl(homePageUrl)
    , SupportPageUrl(website::supportPage())
    , DisplayName(displayName)
    , OnCommand(std::move(onCommand))
    , Version(version)
    , RegistryKey(registryKey)
{
    // Only one trailing "/" is removed: "a//" becomes "a/".
    if (HomePageUrl.endsWith(QLatin1Char('/')))
        HomePageUrl.chop(1);
    loadSettings();
}

void TProductProfile::loadSettings()
{
    platform::TRegistry registry;
    if (registry.OpenKeyReadOnly(RegistryKey)) {
        SourceTag = sourceTagOf(registry.readString(QStringLiteral("Installer")).value_or(QString()));
        registry.CloseKey();
    }
    if (registry.OpenKeyReadOnly(RegistryKey)) {
        const auto updateDate = registry.readInteger(QStringLiteral("updateDate"));
        // A stored updateDate is used as it stands, so a stored 0 turns the check off. With no
        // value or no key, the first check falls five days after today.
        NextUpdateCheck = updateDate ? double(*updateDate) : Date() + 5;
        ProxyServer = registry.readString(QStringLiteral("proxy")).value_or(QString());
        ProxyUser = registry.readString(QStringLiteral("proxyUser")).value_or(QString());
        ProxyPassword = registry.readString(QStringLiteral("proxyPassword")).value_or(QString());
        registry.CloseKey();
    } else {
        NextUpdateCheck = Date() + 5;
    }
}

TProductProfile::~TProductProfile()
{
    if (globalProfile == this)
        globalProfile = nullptr;
}

void TProductProfile::SetAsGlobal()
{
    globalProfile = this;
}

void TProductProfile::SaveSettings()
{
    platform::TRegistry registry;
    if (!registry.OpenKey(RegistryKey, true))
        return;
    registry.WriteString(QStringLiteral("rootDir"), ProgramFolder());
    registry.WriteInteger(QStringLiteral("updateDate"), wholeDays(NextUpdateCheck));
    registry.CloseKey();
}

bool TProductProfile::IsUpdateCheckDue()
{
    // The argument test comes before the date, so a run with arguments never moves
    // NextUpdateCheck. With today at 45000 and NextUpdateCheck at 44998, the method returns true
    // and sets it to 45007.
    if (NextUpdateCheck == 0)
        return false;
    if (!platform::commandLineArguments().isEmpty())
        return false;
    const TDateTime today = Date();
    if (today < NextUpdateCheck)
        return false;
    NextUpdateCheck = today + 7;
    return true;
}

QString TProductProfile::DecorateLink(const QString &address, const QString &tag) const
{
    // The parameters are joined with "&" when the address already has a query, so "p?a=1" becomes
    // "p?a=1&src=...". SourceTag goes in unencoded; the other three values are percent-encoded.
    QString link = address + (address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'));
    link += QStringLiteral("src=") + SourceTag;
    link += QStringLiteral("&application=") + UrlEncodeText(DisplayName);
    link += QStringLiteral("&ver=") + UrlEncodeText(Version);
    link += QStringLiteral("&source=") + UrlEncodeText(tag);
    return link;
}

TProductProfile *ProductProfile()
{
    if (!globalProfile)
        throw tk::Exception(QStringLiteral("TProductProfile used before created"));
    return globalProfile;
}

QString UrlEncodeText(const QByteArray &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    // In the worst case every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const uchar byte = uchar(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            out += QLatin1Char(c);
        } else {
            out += QLatin1Char('%');
            // High nibble first: a space (0x20) becomes "%20". A character that the locale encodes
            // as two bytes yields two such triples.
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0x0f]);
        }
    }
    return out;
}

QString UrlEncodeText(const QString &text)
{
    return UrlEncodeText(text.toLocal8Bit());
}

QString UrlEncodeText(const char *text)
{
    return UrlEncodeText(QByteArray(text));
}

QString folderOf(const QString &executablePath)
{
    const QString full =
        QDir::isAbsolutePath(executablePath) ? executablePath : QDir::current().absoluteFilePath(executablePath);
    // For a path without "/", lastIndexOf gives -1, which leaves an empty folder that the next
    // step turns into "/". A relative path is first resolved against the current directory.
    QString folder = full.left(full.lastIndexOf(QLatin1Char('/')) + 1);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString ProgramFolder()
{
    return folderOf(platform::moduleFileName());
}
