#pragma once

#include "BuildConfig.h"

#include <QString>

// Addresses on the maker's web site; the host is fixed when the program is configured.
namespace website {

inline QString home()
{
    return QStringLiteral("http://" BRISKO_WEB_HOST);
}
inline QString productPage()
{
    return home() + QStringLiteral("/brisko.html");
}
inline QString buyMenuPage()
{
    return home() + QStringLiteral("/buy");
}
inline QString buyProfilePage()
{
    return home() + QStringLiteral("/buy/brisko.html");
}
inline QString supportPage()
{
    return home() + QStringLiteral("/support.html");
}
inline QString productFormPage()
{
    return home() + QStringLiteral("/brisko_form.html?briskoapp");
}

} // namespace website
