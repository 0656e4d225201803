#pragma once

#include "SimAdapter.h"
#include "SimBytes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class CSimAdapter;
class CSimulator;

// The answers of G.hn adapters (LCMP, ethertype 0x22E3): topology table, reads and
// writes of the configuration layer with its parameter lists (enciphered under the
// adapter's key), and the coexistence announcement sent as a HomePlug AV frame.
class CSimGhn {
public:
    static void Answer(CSimulator& sim, CSimAdapter& a, const Bytes& req, uint64_t now,
                       std::vector<Bytes>& out);
    static Bytes CoexAnnouncement(const CSimAdapter& a);
    // A parameter read by name: as configured, else what the simulated domain says for
    // the peer list, the rate arrays, the domain master and the address. The derived names
    // are not in the adapter's list of all names.
    static bool Param(const CSimulator& sim, const CSimAdapter& a, const std::string& name, GhnParam& param);

    // Parameter lists, also used by the tests to build requests and read answers.
    struct Entry {
        uint8_t type = 0;
        std::string name;
        uint8_t flag = 0; // value field flag: 0 value, 2 status
        uint8_t valueType = 0;
        Bytes value;
    };
    static Bytes BuildList(const std::vector<Entry>& entries, const Bytes& key);
    // False when the list does not read completely (wrong key, malformed).
    static bool ReadList(const Bytes& list, size_t declared, const Bytes& key, std::vector<Entry>& entries);
    // An LCMP frame (segments when the payload exceeds one frame).
    static std::vector<Bytes> Frames(const CMACAddress& dst, const CMACAddress& src, uint16_t opcode,
                                     uint16_t sequence, const Bytes& payload);
};

} // namespace sim
