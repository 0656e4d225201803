/*
 * Builds complete HomePlug AV confirms byte by byte for the monitor tests to deliver. Each builder
 * sizes the frame from the entries it is given and writes their number and then the entries at
 * fixed offsets. The offsets count from the start of the Ethernet header.
 */
#pragma once

// HomePlug AV confirms as stations send them: network information (both layouts) with the
// peers and rates they list, device attributes with their cookie, bridging information.
#include "MonitorRig.h"

#include <algorithm>
#include <vector>

namespace monitortest {

using vxtest::MmeFrame;

// The older layout keeps only the low byte of each rate, so a rate above 255 needs the V1 layout,
// which has 16 bits for it.
struct Peer {
    CMACAddress mac;
    unsigned tx;
    unsigned rx;
    unsigned char coupling; // V1 only
};

inline MmeFrame NetworkInfo(const CMACAddress& nic, const CMACAddress& station,
                            const std::vector<Peer>& peers) {
    // The header takes 39 bytes and each peer 15, with the rates in its last two bytes. One peer
    // makes 54 bytes, which is raised to the Ethernet minimum of 60; two make 69.
    MmeFrame f(MmeFrame::VS, 0xA039, std::max<size_t>(60, 39 + 15 * peers.size()), 0x88E1, nic, station);
    f.Bytes(21, {1, 2, 3, 4, 5, 6, 7}).Bytes(28, {9, 1}).Put(31, station);
    f.Bytes(38, {static_cast<unsigned char>(peers.size())});
    for (size_t i = 0; i < peers.size(); ++i)
        f.Put(39 + 15 * i, peers[i].mac)
            .Bytes(39 + 15 * i + 13,
                   {static_cast<unsigned char>(peers[i].tx), static_cast<unsigned char>(peers[i].rx)});
    return f;
}

inline MmeFrame NetworkInfoV1(const CMACAddress& nic, const CMACAddress& station,
                              const std::vector<Peer>& peers) {
    MmeFrame f(MmeFrame::V1VS, 0xA039, 60 + 24 * peers.size(), 0x88E1, nic, station);
    f.Bytes(28, {1, 2, 3, 4, 5, 6, 7}).Bytes(37, {9, 1}).Put(44, station);
    f.Bytes(54, {static_cast<unsigned char>(peers.size())});
    for (size_t i = 0; i < peers.size(); ++i) {
        // A V1 entry is 24 bytes long, so the second peer starts at 84, with its rates at 100 and
        // 104.
        const size_t o = 60 + 24 * i;
        f.Put(o, peers[i].mac)
            .Set16(o + 16, peers[i].tx)
            .Bytes(o + 18, {peers[i].coupling})
            .Set16(o + 20, peers[i].rx);
    }
    return f;
}

inline MmeFrame Attributes(const CMACAddress& nic, const CMACAddress& station, unsigned cookie,
                           unsigned char level) {
    MmeFrame f(MmeFrame::VS, 0xA069, 147, 0x88E1, nic, station);
    f.Set32(22, cookie).Bytes(141, {level});
    return f;
}

// Bridging information: the addresses the station bridges to its Ethernet side.
inline MmeFrame Bridging(const CMACAddress& nic, const CMACAddress& station,
                         const std::vector<CMACAddress>& macs) {
    MmeFrame f(MmeFrame::V1, 0x6021, 22 + 6 * macs.size(), 0x88E1, nic, station);
    f.Bytes(21, {static_cast<unsigned char>(macs.size())});
    for (size_t i = 0; i < macs.size(); ++i)
        f.Put(22 + 6 * i, macs[i]);
    return f;
}

} // namespace monitortest
