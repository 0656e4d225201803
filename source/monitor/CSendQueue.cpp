#include "monitor/CSendQueue.h"

#include <algorithm>
#include <utility>

namespace {

const uint64_t cGroupKey = 0;

} // namespace

void CSendQueue::Push(const CMACAddress& destination, uint64_t since, std::unique_ptr<IPacket> frame) {
    if (destination.IsMulticast()) {
        m_frames.emplace(cGroupKey, Queued{destination, std::move(frame)});
        return;
    }
    // After the group key; none sorts last. A station that gained standing while frames of
    // it wait keeps their place for the new one.
    uint64_t key = since == cNone ? cNone : std::min(since, cNone - 2) + 1;
    auto tail = m_tails.find(destination);
    if (tail == m_tails.end())
        tail = m_tails.emplace(destination, Tail{key, 0}).first;
    key = std::max(key, tail->second.key);
    tail->second = Tail{key, tail->second.frames + 1};
    m_frames.emplace(key, Queued{destination, std::move(frame)});
}

std::unique_ptr<IPacket> CSendQueue::Pop() {
    if (m_frames.empty())
        return nullptr;
    auto first = m_frames.begin();
    std::unique_ptr<IPacket> frame = std::move(first->second.frame);
    auto tail = m_tails.find(first->second.destination);
    if (tail != m_tails.end() && --tail->second.frames == 0)
        m_tails.erase(tail);
    m_frames.erase(first);
    return frame;
}

void CSendQueue::Clear() {
    m_frames.clear();
    m_tails.clear();
}
