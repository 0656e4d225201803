#include "monitor/CSendQueue.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

const uint64_t cGroupKey = 0;
const uint64_t cLast = std::numeric_limits<uint64_t>::max();

} // namespace

void CSendQueue::Push(const CMACAddress& destination, uint64_t standing, std::unique_ptr<IPacket> frame) {
    // The greater the standing, the smaller the key; none sorts last.
    const uint64_t key = destination.IsMulticast() ? cGroupKey : cLast - std::min(standing, cLast - 1);
    m_frames.emplace(key, std::move(frame));
}

std::unique_ptr<IPacket> CSendQueue::Pop() {
    if (m_frames.empty())
        return nullptr;
    auto first = m_frames.begin();
    std::unique_ptr<IPacket> frame = std::move(first->second);
    m_frames.erase(first);
    return frame;
}
