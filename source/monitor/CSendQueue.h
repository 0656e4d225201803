#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacket.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

// The requests queued on one NIC, in the order they go out: those to every station first
// (broadcasts), then by the standing of the station they ask, the greatest first, then those
// to stations without standing. A station's place is when its standing began, which stays
// put while it is published however its standing grows, so frames to one station leave in
// the order they were queued; so do frames of one place. So under a flood of invented
// stations, whose details are asked in thousands, the stations of the network that has long
// been listed are asked first, whatever their addresses.
class CSendQueue {
public:
    // `since`: when the destination's standing began (the earlier, the greater), cNone when
    // it has none; a group address needs none.
    static constexpr uint64_t cNone = UINT64_MAX;
    void Push(const CMACAddress& destination, uint64_t since, std::unique_ptr<IPacket> frame);
    // The first frame, taken off the queue; null when it is empty.
    std::unique_ptr<IPacket> Pop();
    std::size_t Size() const { return m_frames.size(); }
    bool Empty() const { return m_frames.empty(); }
    void Clear();

private:
    struct Queued {
        CMACAddress destination;
        std::unique_ptr<IPacket> frame;
    };
    // The last place of a station's frames in the queue, and how many it has there.
    struct Tail {
        uint64_t key;
        std::size_t frames;
    };

    // By order key; a new frame goes behind those of the same key.
    std::multimap<uint64_t, Queued> m_frames;
    // Of the stations with frames queued: a later frame never goes before an earlier one.
    std::map<CMACAddress, Tail> m_tails;
};
