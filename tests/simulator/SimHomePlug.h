#pragma once

#include "SimBytes.h"

#include <cstdint>
#include <vector>

namespace sim {

class CSimAdapter;
class CSimulator;

// The answers of HomePlug 1.0 adapters (ethertype 0x887B): parameters and statistics,
// the Int51 network statistics, and for Turbo adapters the vendor device description
// and channel capacities.
class CSimHomePlug {
public:
    static void Answer(CSimulator& sim, CSimAdapter& a, const Bytes& req, uint64_t now,
                       std::vector<Bytes>& out);
};

} // namespace sim
