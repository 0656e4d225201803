#pragma once

#include "monitor/CKwelMonitor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// What the monitor's scan asks for and reads back, shared by the files of the cycle and of
// the answers.
namespace KwelMonitorDetail {

// The G.hn scan's reads carry this transaction id, and only confirms with it are the scan's.
const unsigned short cGhnScanTransaction = 0x0912;
// Where a G.hn station stands: only asked for its topology, on this NIC's segment, or
// reached through a local station.
enum GhnNodeState : int32_t { eAskedOnly = 0, eLocal = 1, eRemote = 2 };

// Module 2 is the parameter block; the magic read (42 bytes at 27) is answered only by
// the station on the NIC's own segment, the user data read (238 bytes at 6) carries the
// identity fields.
const unsigned char cPibModule = 2;
const unsigned short cMagicReadLength = 42;
const unsigned int cMagicReadOffset = 27;
const unsigned short cPibUserDataLength = 238;
const unsigned int cPibUserDataOffset = 6;
// Panther: the NVM module and the length of a chain header.
const unsigned short cPantherNvmModule = 0x7002;
const unsigned short cNvmHeaderLength = 96;
// The attributes request whose cookie marks the answer of the local station.
const unsigned int cMagicAttributesCookie = 0x2002;
// From this security level on the parameter block is not read.
const uint8_t cSecurityLevelNoPibRead = 3;

// Where a new device goes in a published device list: before the first element of a
// greater NIC or a greater device address, else at the end. Elements never move later.
template <class List>
typename List::iterator InsertionPoint(List& devices, const CMACAddress& nic, const CMACAddress& device) {
    return std::find_if(devices.begin(), devices.end(), [&](const typename List::value_type& d) {
        return d.GetNICAddress() > nic || d.GetAddress() > device;
    });
}

// A station's links as an answer lists them: its peers and the rates towards each. At most
// `limit` peers are kept, the first ones listed (a later record of a kept peer replaces the
// earlier one); `cut` tells that the answer named more. `paths` gives a station's
// transmit and receive path texts.
template <class Stations, class Paths>
CKwelMonitor::RateMap HpavLinks(const Stations& stations, Paths paths, size_t limit, bool& cut) {
    CKwelMonitor::RateMap rates;
    cut = false;
    for (const auto& peer : stations) {
        if (rates.size() >= limit && !rates.count(peer.GetAddress())) {
            cut = true;
            continue;
        }
        const std::pair<std::string, std::string> path = paths(peer);
        rates.insert_or_assign(peer.GetAddress(),
                               CKwelDataRates(peer.GetTxRawRate(), peer.GetRxRawRate(), peer.GetTxCodedRate(),
                                              peer.GetRxCodedRate(), path.first, path.second));
    }
    return rates;
}

// The peers a station's view of its links names.
inline CKwelMonitor::MACSet PeersOf(const CKwelMonitor::RateMap& links) {
    CKwelMonitor::MACSet peers;
    for (const auto& link : links)
        peers.insert(peers.end(), link.first);
    return peers;
}

} // namespace KwelMonitorDetail
