// Creates the product profile the way the main window does and reports what it decided, so
// that tests can start it with a real command line of their choosing:
//   profile_probe [arguments...]
// prints "<IsUpdateCheckDue> <NextUpdateCheck afterwards>" and, on a second line, ProgramFolder.
#include "app/ProductProfile.h"

#include <cstdio>

int main()
{
    TProductProfile profile(QStringLiteral("Brisko"), QStringLiteral("brisko"),
                            QStringLiteral("SOFTWARE\\Zentavo\\Brisko"), QStringLiteral("2.9"), nullptr, QString(),
                            QString(), QString());
    const bool due = profile.IsUpdateCheckDue();
    std::printf("%d %.0f\n%s\n", due ? 1 : 0, profile.NextUpdateCheck, ProgramFolder().toLocal8Bit().constData());
    return 0;
}
