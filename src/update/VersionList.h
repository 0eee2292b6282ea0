#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The version list "versions.txt": one comma-separated line per product, the fields taken as
// they stand (blanks included): name, release date, page to offer, version text.
namespace versionlist {

// Lines split at CR, LF or CR LF; the last needs no line end.
QStringList splitLines(const QString &text);
// The first line whose text before its first comma is `displayName`, compared without regard to
// case (the locale's lower case); lines without a comma never match.
std::optional<QString> findProductLine(const QString &text, const QString &displayName);
// Fields at every ","; empty fields between commas count, a comma at the end adds none.
QStringList splitFields(const QString &line);
// A decimal number: leading blanks, a sign, digits, a fraction and an exponent are allowed;
// anything else (a trailing blank included) is not. Nothing when it is not such a number.
std::optional<double> parseDate(const QString &field);
// Whether the list's page field may be handed to the desktop's opener: only http:// and
// https:// addresses with a host, since the list arrives unprotected and a forged one must not
// open local files or other schemes.
bool isWebAddress(const QString &field);

} // namespace versionlist
