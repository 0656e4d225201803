#pragma once

#include "monitor/CKwelLocalDevice.h"

#include <cstddef>
#include <cstdio>
#include <list>
#include <string>

// The HomePlug AV wires of the discovery benchmarks: per wire a simulator configuration of
// one local adapter and its remotes, and the test that the monitor lists them all in full.
namespace vxtest {

const size_t cBenchRemotes = 15; // per wire

// What tells the benchmarks' wires apart.
struct BenchWireShape {
    std::string oui;        // the first three octets of every address, "00:B0:52"
    std::string localHfid;  // manufacturer text of the local adapter
    std::string remoteHfid; // ... and of the remotes
    bool bridged = false;   // each remote bridges an address of its own
};

// Address `n` of wire `wire`: the OUI, 0x10 * (wire + 1), 00, n.
inline std::string BenchMac(const BenchWireShape& shape, unsigned wire, unsigned n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s:%02X:00:%02X", shape.oui.c_str(), 0x10 * (wire + 1), n);
    return text;
}

// One local adapter (Thunder on wire 0, Panther on the others) and cBenchRemotes remotes
// that alternate between the two families.
inline std::string BenchWire(const BenchWireShape& shape, unsigned wire) {
    const bool thunder = wire == 0;
    std::string config = "adapter local\n  mac " + BenchMac(shape, wire, 1) + "\n  local\n";
    config +=
        thunder
            ? "  family thunder\n  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B\n  device-id 1\n"
            : "  family panther\n  firmware MAC-QCA7500-2.10.0.0032-00-20190101-CS\n  device-id 32\n";
    config += "  user-name Local\n  network-name Home\n  mft-hfid " + shape.localHfid + "\n";
    for (unsigned n = 2; n < 2 + cBenchRemotes; ++n) {
        config += "adapter r" + std::to_string(n) + "\n  mac " + BenchMac(shape, wire, n) + "\n";
        config += n % 2
                      ? "  family thunder\n  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B\n  "
                        "device-id 3\n"
                      : "  family panther\n  firmware MAC-QCA7420-1.1.0.727-04-20130310-CS\n  device-id 32\n";
        config += "  user-name Remote " + std::to_string(n) + "\n  network-name Home\n  mft-hfid " +
                  shape.remoteHfid + "\n";
        if (shape.bridged)
            config +=
                "  bridged 02:00:00:00:" + std::to_string(10 + wire) + ":" + std::to_string(10 + n) + "\n";
    }
    return config;
}

// The monitor lists the local adapters of two wires, each with its version, name and
// network name and its cBenchRemotes remotes, each of those with the same and a transmit
// rate.
inline bool BenchWiresListed(const std::list<CKwelLocalDevice>& locals) {
    auto known = [](const CKwelInternDevice& device) {
        return !device.GetVersion().empty() && !device.GetUserDeviceName().empty() &&
               !device.GetUserNetworkName().empty();
    };
    if (locals.size() != 2)
        return false;
    for (const CKwelLocalDevice& local : locals) {
        if (!known(local) || local.GetRemoteDevices().size() != cBenchRemotes)
            return false;
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            if (!known(remote) || remote.GetTxRate() <= 0)
                return false;
    }
    return true;
}

} // namespace vxtest
