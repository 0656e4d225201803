#pragma once

#include <cstdint>

namespace util {

// Milliseconds of the monotonic clock; the origin is arbitrary, only differences count.
uint64_t osGetTickCount();

// Sleeps the calling thread; at most 4294967 ms per call.
void osSleep(uint32_t milliseconds);

} // namespace util
