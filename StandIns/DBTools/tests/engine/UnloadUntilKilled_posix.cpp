// UnloadUntilKilled_posix.cpp - the process ends at once on POSIX systems.
#include "EndAtOnce.h"

#include <csignal>

#include <unistd.h>

void EndAtOnce() {
    kill(getpid(), SIGKILL);
}
