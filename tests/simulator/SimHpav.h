#pragma once

#include "SimBytes.h"

#include <cstdint>
#include <vector>

namespace sim {

class CSimAdapter;
class CSimulator;

// The HomePlug AV answers of Thunder and Panther adapters (ethertype 0x88E1): version,
// network information, module memory, module operations, keys, attributes, PHY,
// bridging, resets, GPIO, link statistics, tone maps, loopback and the network probe.
class CSimHpav {
public:
    static void Answer(CSimulator& sim, CSimAdapter& a, const Bytes& req, uint64_t now,
                       std::vector<Bytes>& out);
    // The chip name a firmware text stands for ("INT6000", "QCA7420", ...).
    static std::string ChipName(const std::string& firmware);

private:
    static void Vendor(CSimulator& sim, CSimAdapter& a, const Bytes& req, uint64_t now,
                       std::vector<Bytes>& out);
    static void VendorV1(CSimulator& sim, CSimAdapter& a, const Bytes& req, std::vector<Bytes>& out);
    static Bytes Version(const CSimAdapter& a, const Bytes& req);
    static Bytes NetworkInfo(const CSimulator& sim, const CSimAdapter& a, const Bytes& req);
    static Bytes NetworkInfoV1(const CSimulator& sim, const CSimAdapter& a, const Bytes& req);
    static Bytes ReadModule(const CSimAdapter& a, const Bytes& req);
    static Bytes WriteModule(CSimAdapter& a, const Bytes& req);
    static Bytes Commit(CSimAdapter& a, const Bytes& req, uint64_t now);
    static Bytes SetKey(CSimulator& sim, CSimAdapter& a, const Bytes& req);
    static Bytes Attributes(const CSimAdapter& a, const Bytes& req);
    static Bytes LinkStatistics(const CSimulator& sim, const CSimAdapter& a, const Bytes& req);
    static Bytes ToneMap(const CSimulator& sim, const CSimAdapter& a, const Bytes& req, bool rx);
    static Bytes ToneMapV1(const CSimulator& sim, const CSimAdapter& a, const Bytes& req, bool rx);
    static Bytes Probe(const CSimulator& sim, const CSimAdapter& a, const Bytes& req);
    static Bytes ModuleOperation(CSimAdapter& a, const Bytes& req, uint64_t now);
};

} // namespace sim
