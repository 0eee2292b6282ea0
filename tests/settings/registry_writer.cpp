// Writes one value many times, as a second copy of the program would:
//   registry_writer <key> <name> <count>
// Value i of the loop is i. A count of 0 writes until killed. Prints "ok" when done.
#include "platform/Registry.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 4)
        return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const long count = std::strtol(argv[3], nullptr, 10);
    try {
        for (long i = 1; count == 0 || i <= count; ++i) {
            platform::TRegistry registry;
            if (!registry.OpenKey(key, true)) {
                std::fprintf(stderr, "cannot open %s\n", argv[1]);
                return 1;
            }
            registry.WriteInteger(name, qint32(i));
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::puts("ok");
    return 0;
}
