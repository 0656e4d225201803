#include "monitor/CSendQueue.h"

#include <limits>
#include <utility>

namespace {

const uint64_t cGroupKey = 0;
const uint64_t cUnrankedKey = std::numeric_limits<uint64_t>::max();

} // namespace

void CSendQueue::Push(const CMACAddress& destination, uint64_t rank, std::unique_ptr<IPacket> frame) {
    const uint64_t key = destination.IsMulticast() ? cGroupKey : rank == 0 ? cUnrankedKey : rank;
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
