#pragma once

#include "SimBytes.h"

#include <vector>

namespace sim {

class CSimAdapter;

// Streaming audio devices: a "WhoIsThere" UDP broadcast to port 15472 is answered with
// a "Hello" that tells the device's address, role, channel and stream.
class CSimTarvo {
public:
    static void Answer(const CSimAdapter& a, const Bytes& req, std::vector<Bytes>& out);
    static Bytes WhoIsThere(const CMACAddress& src);
    // The Internet checksum sum (RFC 1071, without the final complement).
    static uint16_t Sum(const Bytes& b, size_t off, size_t n, uint32_t start);
};

} // namespace sim
