#pragma once

#include "SimBytes.h"

#include <cstdint>
#include <vector>

namespace sim {

class CSimAdapter;
class CSimulator;

// The answers of Gigle adapters (ethertype 0x8912): discovery, network statistics and
// information, firmware information with boot message, parameters, keys, pairing,
// restart and factory reset.
class CSimGigle {
public:
    static void Answer(CSimulator& sim, CSimAdapter& a, const Bytes& req, uint64_t now,
                       std::vector<Bytes>& out);
};

} // namespace sim
