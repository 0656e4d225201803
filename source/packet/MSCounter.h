#pragma once

#include "util/OsTime.h"

// The scheduler's clock: milliseconds of the monotonic clock.
struct MSCounter {
    unsigned long operator()() const { return static_cast<unsigned long>(util::osGetTickCount()); }
};
