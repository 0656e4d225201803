#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacket.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

// The requests queued on one NIC, in the order they go out: those to every station first
// (broadcasts), then by the standing of the station they ask, the greatest first, then those
// to stations without standing; requests of one standing in the order they came. So under a
// flood of invented stations, whose details are asked in thousands, the stations of the
// network that has long been listed are asked first, whatever their addresses.
class CSendQueue {
public:
    // `standing`: the destination's, 0 when it has none (a group address needs none).
    void Push(const CMACAddress& destination, uint64_t standing, std::unique_ptr<IPacket> frame);
    // The first frame, taken off the queue; null when it is empty.
    std::unique_ptr<IPacket> Pop();
    std::size_t Size() const { return m_frames.size(); }
    bool Empty() const { return m_frames.empty(); }
    void Clear() { m_frames.clear(); }

private:
    // By order key; a new frame goes behind those of the same key.
    std::multimap<uint64_t, std::unique_ptr<IPacket>> m_frames;
};
