#pragma once

#include "SimBytes.h"
#include "SimGhn.h"
#include "SimKeys.h"
#include "TaskBench.h"

#include <string>
#include <vector>

// G.hn configuration-layer frames for the tests, built and read with the simulator's own
// list code (independent of the service's).
namespace tasktest {

using GhnEntry = sim::CSimGhn::Entry;

const CMACAddress kGhn(0x02, 0x47, 0x48, 0x00, 0x00, 0x01);
const CMACAddress kGhnRemote(0x02, 0x47, 0x48, 0x00, 0x00, 0x02);
const uint16_t kEtherGhn = 0x22E3;
const uint16_t kWriteRequest = 0x162, kWriteConfirm = 0x163, kReadRequest = 0x160, kReadConfirm = 0x161;

inline uint16_t GhnOpcode(const Bytes& frame) {
    if (sim::Get16Be(frame, 12) != kEtherGhn)
        return 0;
    return static_cast<uint16_t>((sim::Get8(frame, 15) >> 4) | (sim::Get8(frame, 16) << 4));
}

inline std::vector<Sent> GhnFrames(const CTaskBench& bench, uint16_t opcode) {
    std::vector<Sent> frames;
    for (const Sent& s : bench.sent)
        if (GhnOpcode(s.frame) == opcode)
            frames.push_back(s);
    return frames;
}

inline std::vector<uint64_t> GhnTimes(const CTaskBench& bench, uint16_t opcode) {
    std::vector<uint64_t> times;
    for (const Sent& s : GhnFrames(bench, opcode))
        times.push_back(s.at);
    return times;
}

// The parameter list of a request, deciphered with the key; empty when it does not read.
inline std::vector<GhnEntry> RequestEntries(const Bytes& request, const Bytes& key) {
    const size_t length = sim::Get8(request, 14) | ((sim::Get8(request, 15) & 0x0F) << 8);
    std::vector<GhnEntry> entries;
    if (length < 11 || !sim::CSimGhn::ReadList(sim::GetRange(request, 33, length - 11),
                                               sim::Get16(request, 29), key, entries))
        entries.clear();
    return entries;
}

// A configuration-layer confirm from `from` to the bench's host with the given entries.
inline Bytes GhnConfirm(const CMACAddress& from, uint16_t opcode, uint16_t transaction,
                        const std::vector<GhnEntry>& entries, const Bytes& key) {
    const Bytes list = sim::CSimGhn::BuildList(entries, key);
    const size_t plain = key.size() == 32 ? sim::CSimGhn::BuildList(entries, Bytes()).size() : list.size();
    Bytes payload;
    sim::Put8(payload, 0, 3);
    sim::Put16(payload, 1, static_cast<uint16_t>(plain));
    sim::Put16(payload, 3, transaction);
    sim::PutBytes(payload, 5, list);
    return sim::CSimGhn::Frames(kHost, from, opcode, 0, payload).front();
}

// A write confirm entry: the name with a status (0 success).
inline GhnEntry WriteStatus(const std::string& name, uint8_t status = 0) {
    return GhnEntry{0x22, name, 2, 5, Bytes{status, 0, 0, 0}};
}
inline GhnEntry End() {
    return GhnEntry{0x26, "", 0, 0, {}};
}

} // namespace tasktest
