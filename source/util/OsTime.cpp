/*
 * Wraps the POSIX monotonic clock and nanosleep in whole milliseconds.
 */
#include "util/OsTime.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace util {

uint64_t osGetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void osSleep(uint32_t milliseconds) {
    uint64_t micro = static_cast<uint64_t>(milliseconds) * 1000u;
    timespec span{static_cast<time_t>(micro / 1000000u), static_cast<long>((micro % 1000000u) * 1000u)};
    // nanosleep writes the time left back into `span`, so a sleep interrupted by a signal resumes
    // for the remainder only.
    while (nanosleep(&span, &span) != 0 && errno == EINTR) {
    }
}

} // namespace util
