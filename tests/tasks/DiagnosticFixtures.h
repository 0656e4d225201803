#pragma once

#include "SimBytes.h"

#include <cstdint>

// Small helpers of the diagnostic-task tests: 64-bit counters.
namespace tasktest {

inline void Put64(sim::Bytes& b, size_t off, uint64_t v) {
    sim::Put32(b, off, static_cast<uint32_t>(v));
    sim::Put32(b, off + 4, static_cast<uint32_t>(v >> 32));
}

} // namespace tasktest
