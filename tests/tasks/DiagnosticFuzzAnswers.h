#pragma once

// The diagnostic reads for the device-task fuzz target: the tasks, and what an obliging
// adapter answers to their requests, with counts, carriers, tone-map chains and parameter
// lists taken from the fuzzer's bytes. The G.hn reads are made without a key, so that
// their lists travel in clear text and the input reaches the list readers.

#include "mme/GhnTools.h"
#include "packet/IPacketInterface.h"
#include "tasks/CSpiritGetAllParams.h"
#include "tasks/CThunderGetRxToneMaps.h"
#include "tasks/CThunderGetTxToneMaps.h"
#include "tasks/CThunderLinkStatistics.h"
#include "tasks/CThunderNetworkProbe.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fuzzdiag {

typedef std::vector<uint8_t> Bytes;

const uint16_t cEtherGhn = 0x22E3;

inline uint8_t At(const Bytes& b, size_t i) {
    return i < b.size() ? b[i] : 0;
}

inline void Put(Bytes& f, size_t at, uint32_t v, int n) {
    if (f.size() < at + n)
        f.resize(at + n, 0);
    for (int i = 0; i < n; ++i, v >>= 8)
        f[at + i] = static_cast<uint8_t>(v);
}

// The answer's Ethernet header: to the host, from the device, the request's ethertype.
inline Bytes Header(const Bytes& req, const CMACAddress& host, const CMACAddress& device, size_t size) {
    Bytes f(size, 0);
    std::copy(static_cast<const unsigned char*>(host), static_cast<const unsigned char*>(host) + 6,
              f.begin());
    std::copy(static_cast<const unsigned char*>(device), static_cast<const unsigned char*>(device) + 6,
              f.begin() + 6);
    f[12] = At(req, 12);
    f[13] = At(req, 13);
    return f;
}

// A HomePlug AV vendor confirm: the request's version, vendor bytes and confirm MMTYPE.
inline Bytes VendorReply(const Bytes& req, const CMACAddress& host, const CMACAddress& device, size_t size) {
    Bytes f = Header(req, host, device, std::max<size_t>(size, 23));
    for (size_t i = 14; i < 23; ++i)
        f[i] = At(req, i);
    Put(f, 15, static_cast<uint32_t>(At(req, 15) | At(req, 16) << 8) + 1, 2);
    return f;
}

// ---- G.hn configuration-layer lists in clear text ----

inline void AppendTl(Bytes& b, uint8_t type, size_t length) {
    b.push_back(type);
    b.push_back(static_cast<uint8_t>(length));
    b.push_back(static_cast<uint8_t>(length >> 8));
}

inline void AppendField(Bytes& b, uint8_t flag, uint8_t type, const Bytes& content) {
    const size_t n = content.size() + 2;
    b.push_back(static_cast<uint8_t>(n));
    b.push_back(static_cast<uint8_t>(n >> 8));
    b.push_back(flag);
    b.push_back(type);
    b.insert(b.end(), content.begin(), content.end());
}

// Names P0, P1, ... and, when the memory has bytes, one name made of them.
inline std::vector<Bytes> FuzzNames(const Bytes& memory) {
    std::vector<Bytes> names;
    for (unsigned i = 0; i < At(memory, 0) % 24u; ++i) {
        const std::string name = "P" + std::to_string(i);
        names.emplace_back(name.begin(), name.end());
    }
    if (memory.size() > 1)
        names.emplace_back(memory.begin() + 1, memory.begin() + std::min<size_t>(memory.size(), 64));
    return names;
}

// A list of names (entry 0x25) or values (0x24, the memory's bytes after each name),
// closed by an end entry.
inline Bytes ClearList(const std::vector<Bytes>& names, bool values, const Bytes& memory) {
    Bytes list;
    AppendTl(list, 0x00, 5);
    for (uint8_t b : {0x9D, 0x13, 0x00, 0x00, 0x00})
        list.push_back(b);
    AppendTl(list, 0x20, 1);
    list.push_back(0);
    for (const Bytes& name : names) {
        Bytes body;
        AppendField(body, 1, 0x0A, name);
        if (values)
            AppendField(body, At(memory, 2) & 2, At(memory, 3),
                        Bytes(memory.begin() + std::min<size_t>(memory.size(), 4),
                              memory.begin() + std::min<size_t>(memory.size(), 40)));
        AppendTl(list, values ? 0x24 : 0x25, body.size());
        list.insert(list.end(), body.begin(), body.end());
    }
    AppendTl(list, 0x26, 0);
    return list;
}

// The configuration-layer read confirm: one unsegmented frame with the next sequence number.
inline Bytes GhnReply(const Bytes& req, const CMACAddress& host, const CMACAddress& device, const Bytes& list,
                      uint16_t sequence) {
    const size_t length = 5 + list.size();
    const uint16_t opcode = 0x161;
    Bytes f = Header(req, host, device, 22);
    f[14] = static_cast<uint8_t>(length);
    f[15] = static_cast<uint8_t>(((length >> 8) & 0x0F) | (opcode & 0x0F) << 4);
    f[16] = static_cast<uint8_t>(opcode >> 4);
    Put(f, 19, sequence, 2);
    f[21] = 0x10;
    f.push_back(3);
    Put(f, 23, static_cast<uint32_t>(list.size()), 2);
    Put(f, 25, static_cast<uint32_t>(At(req, 31) | At(req, 32) << 8), 2);
    f.insert(f.end(), list.begin(), list.end());
    return f;
}

// What the task asks: 0x27 (all names) or the read entries (0x23) of a clear-text list.
inline uint8_t FirstEntry(const Bytes& req) {
    return At(req, 33 + 12);
}
inline size_t ReadEntries(const Bytes& req) {
    size_t count = 0;
    for (size_t p = 33 + 12; p + 3 <= req.size() && req[p] == 0x23; p += 3 + (req[p + 1] | req[p + 2] << 8))
        ++count;
    return count;
}

// ---- the adapter ----

class CDiagnosticAdapter {
public:
    bool Answers(const Bytes& req) const {
        const uint16_t ethertype = static_cast<uint16_t>(At(req, 12) << 8 | At(req, 13));
        const uint16_t type = static_cast<uint16_t>(At(req, 15) | At(req, 16) << 8);
        return ethertype == cEtherGhn || type == 0xA0B4 || type == 0xA030 || type == 0xA070 || type == 0xA090;
    }

    Bytes Answer(const Bytes& req, const Bytes& memory, const CMACAddress& host, const CMACAddress& device) {
        const uint16_t ethertype = static_cast<uint16_t>(At(req, 12) << 8 | At(req, 13));
        if (ethertype == cEtherGhn) {
            const bool names = FirstEntry(req) == 0x27;
            const std::vector<Bytes> asked =
                ReadEntries(req) == 1 && !names ? std::vector<Bytes>{Bytes{'V'}} : FuzzNames(memory);
            return GhnReply(req, host, device, ClearList(asked, !names, memory), m_sequence++);
        }
        const uint16_t type = static_cast<uint16_t>(At(req, 15) | At(req, 16) << 8);
        const size_t area = std::min<size_t>(memory.size(), 1740);
        if (type == 0xA0B4) { // network probe: the records from the memory
            Bytes f = VendorReply(req, host, device, 24 + area);
            f[21] = At(memory, 0) % 3;
            f[22] = At(memory, 1);
            f[23] = static_cast<uint8_t>(area / 29);
            std::copy(memory.begin(), memory.begin() + static_cast<long>(area), f.begin() + 24);
            return f;
        }
        if (type == 0xA030) { // link statistics: counters and intervals from the memory
            Bytes f = VendorReply(req, host, device, 311);
            f[20] = 0;
            f[21] = At(req, 21);
            std::copy(memory.begin(), memory.begin() + static_cast<long>(std::min<size_t>(area, 287)),
                      f.begin() + 24);
            return f;
        }
        // Tone maps: count, type and active carriers from the first memory bytes, the
        // carriers or the MIMO chain from the rest.
        const bool rx = type == 0xA090;
        const Bytes data(memory.begin() + std::min<size_t>(memory.size(), 4), memory.end());
        const size_t carried = std::min<size_t>(data.size(), 4800);
        if (At(req, 14) == 0) { // plain, for the slot asked
            Bytes f = VendorReply(req, host, device, rx ? 605 : 603);
            f[20] = 0;
            f[21] = At(req, 26);
            f[22] = static_cast<uint8_t>(At(memory, 0) % 4);
            Put(f, 23, static_cast<uint32_t>(At(memory, 2) | At(memory, 3) << 8), 2);
            std::copy(data.begin(), data.begin() + static_cast<long>(std::min<size_t>(carried, 578)),
                      f.begin() + 25);
            return f;
        }
        const size_t offset = rx ? 48 : 44; // V1: single stream or a MIMO chain
        Bytes f = VendorReply(req, host, device, offset + carried);
        f[22] = 0;
        f[34] = At(req, 32);
        f[35] = At(memory, 1) & 2;
        f[36] = static_cast<uint8_t>(At(memory, 0) % 4);
        Put(f, 38, static_cast<uint32_t>(At(memory, 2) | At(memory, 3) << 8), 2);
        std::copy(data.begin(), data.begin() + static_cast<long>(carried),
                  f.begin() + static_cast<long>(offset));
        return f;
    }

private:
    uint16_t m_sequence = 0x0100;
};

// The diagnostic task of a choice (0 to 5).
inline std::unique_ptr<IPacketTask> MakeTask(uint8_t choice, IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device) {
    const CMACAddress peer(0x00, 0xB0, 0x52, 0x10, 0x00, 0x09);
    switch (choice % 6) {
    case 0:
        return std::make_unique<HomePlugAvTasks::CThunderNetworkProbe>(port);
    case 1:
        return std::make_unique<HomePlugAvTasks::CThunderLinkStatistics>(port, host, device);
    case 2:
        return std::make_unique<HomePlugAvTasks::CThunderLinkStatistics>(port, host, device, peer);
    case 3:
        return std::make_unique<HomePlugAvTasks::CThunderGetTxToneMaps>(port, host, device, peer);
    case 4:
        return std::make_unique<HomePlugAvTasks::CThunderGetRxToneMaps>(port, host, device, peer);
    default:
        return std::make_unique<GhnTasks::CSpiritGetAllParams>(port, host, device, GhnTools::CfgLayerKey());
    }
}

} // namespace fuzzdiag
