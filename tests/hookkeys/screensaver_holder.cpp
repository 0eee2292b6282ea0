// Sets the screen-saver flag as the lock window does, says "set", then waits to be killed.
#include "platform/SystemParameters.h"

#include <cstdio>
#include <unistd.h>

int main()
{
    quint32 previous = 0;
    SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0);
    std::printf("set\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
