#pragma once

// G.hn frames as stations send them to NIC 1 (or a NIC the caller names): topology and detailed-parameter
// confirms, the parameters they carry, and the coexistence announcement.
#include "MonitorRig.h"
#include "SimGhn.h"

#include <string>
#include <vector>

namespace monitortest {

using vxtest::MmeFrame;

// An address bridged behind the station in every topology answer.
const CMACAddress kBridgedHost(0x00, 0x13, 0x9D, 0x00, 0x00, 0x80);

inline Bytes KeyOf(const GhnTools::CfgLayerKey& key) {
    return Bytes(key.Bytes().begin(), key.Bytes().end());
}
inline Bytes DefaultKey() {
    return KeyOf(GhnTools::CfgLayerKey::vorlixDirtySecret());
}

// A frame of the LCMP confirm `opcode` from the station to a NIC (NIC 1 unless told).
inline MmeFrame Lcmp(const CMACAddress& station, uint16_t opcode, const Bytes& payload,
                     const CMACAddress& nic = kNic1) {
    return MmeFrame(sim::CSimGhn::Frames(nic, station, opcode, 0, payload).at(0));
}

inline MmeFrame Topology(const CMACAddress& station, bool local, const std::vector<CMACAddress>& remotes,
                         uint16_t transaction = 0x0912, const CMACAddress& nic = kNic1) {
    // A local station has the host's NIC on its own segment.
    const std::vector<CMACAddress> locals =
        local ? std::vector<CMACAddress>{kBridgedHost, nic} : std::vector<CMACAddress>{kBridgedHost};
    Bytes table = {
        0x10, 0, 0, 0x1E, static_cast<uint8_t>(remotes.size()), static_cast<uint8_t>(locals.size())};
    for (const auto* list : {&remotes, &locals})
        for (const CMACAddress& mac : *list) {
            table.push_back(0);
            for (int i = 0; i < 6; ++i)
                table.push_back(mac[i]);
        }
    sim::Put16(table, 1, static_cast<uint16_t>(table.size() - 3));
    Bytes payload = {2};
    sim::Put16(payload, 1, static_cast<uint16_t>(table.size()));
    sim::Put16(payload, 3, transaction);
    sim::PutBytes(payload, 5, table);
    return Lcmp(station, 0x161, payload, nic);
}

struct Param {
    std::string name;
    uint8_t type;
    Bytes value;
    bool failed = false;
};
inline Param Text(const std::string& name, const std::string& text) {
    return {name, 10, Bytes(text.begin(), text.end())};
}
inline Param Words(const std::string& name, const std::vector<uint32_t>& words) {
    Bytes value;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            value.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return {name, 6, value};
}
inline Param Macs(const std::string& name, const std::vector<CMACAddress>& macs) {
    Bytes value;
    for (const CMACAddress& mac : macs)
        for (int i = 0; i < 6; ++i)
            value.push_back(mac[i]);
    return {name, 8, value};
}
inline Param Failed(const std::string& name) {
    return {name, 5, {1, 0, 0, 0}, true};
}
inline Param Master(bool automatic) {
    return {"NODE.GENERAL.AUTOMATIC_MASTER", 7, {static_cast<uint8_t>(automatic)}};
}

// The detailed-parameter confirm with the list enciphered under `key`.
inline MmeFrame Details(const CMACAddress& station, const std::vector<Param>& params,
                        const Bytes& key = DefaultKey(), uint16_t transaction = 0x0912) {
    std::vector<sim::CSimGhn::Entry> entries;
    for (const Param& p : params)
        entries.push_back({0x24, p.name, static_cast<uint8_t>(p.failed ? 2 : 0), p.type, p.value});
    entries.push_back({0x26, "", 0, 0, {}});
    const Bytes list = sim::CSimGhn::BuildList(entries, key);
    Bytes payload = {3};
    sim::Put16(payload, 1, static_cast<uint16_t>(sim::CSimGhn::BuildList(entries, Bytes()).size()));
    sim::Put16(payload, 3, transaction);
    sim::PutBytes(payload, 5, list);
    return Lcmp(station, 0x161, payload);
}

// Peers with the rates a station reports towards them (raw values).
inline std::vector<Param> Links(const std::vector<CMACAddress>& peers, const std::vector<uint32_t>& tx,
                                const std::vector<uint32_t>& rx) {
    return {Macs("DIDMNG.GENERAL.MACS", peers), Words("DIDMNG.GENERAL.ACTUAL_TX_BPS", tx),
            Words("DIDMNG.GENERAL.ACTUAL_RX_BPS", rx)};
}

// The coexistence announcement of a G.hn station.
inline MmeFrame Announcement(const CMACAddress& station) {
    sim::CSimAdapter adapter("announcing");
    adapter.mac = station;
    return MmeFrame(sim::CSimGhn::CoexAnnouncement(adapter));
}

} // namespace monitortest
