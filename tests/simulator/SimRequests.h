/*
 * Builds vendor request frames that come from one fixed host address. ModOpRead writes its fields
 * into the frame of VendorRequest, and bytes it does not set keep the zeros of the padding.
 */
#pragma once

#include "SimBytes.h"
#include "SimFrame.h"

// Requests as a host sends them, for tests of the simulator core.
namespace simtest {

inline const CMACAddress& Host() {
    static const CMACAddress host(0x02, 0x00, 0x00, 0x00, 0x00, 0x01);
    return host;
}

inline sim::Bytes VendorRequest(const CMACAddress& dst, uint16_t mmtype, size_t size) {
    sim::Bytes f = sim::HpavVsHeader(dst, Host(), mmtype);
    f.resize(size, 0);
    return f;
}

inline sim::Bytes ModOpRead(const CMACAddress& dst, uint16_t length, uint32_t offset, bool nvm = false) {
    // The last field starts at 39 and takes 4 bytes, hence 43.
    sim::Bytes f = VendorRequest(dst, 0xA0B0, 43);
    sim::Put8(f, 24, 1);
    sim::Put16(f, 25, nvm ? 1 : 0);
    sim::Put16(f, 27, 18);
    sim::Put16(f, 33, 0x7002);
    sim::Put16(f, 37, length);
    sim::Put32(f, 39, offset);
    return f;
}

} // namespace simtest
