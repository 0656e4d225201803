#pragma once

#include "packet/CMACAddress.h"
#include "util/CByteBudget.h"

#include <cstdint>
#include <functional>
#include <memory>

// What the parameter-block cache tasks of one network layer share: the pause between an
// adapter's reads, the byte budget that their blocks and reads in flight draw on (part of
// it held back for one refresh in flight), and the log of the blocks that found no room:
// one line per window, with the count of those since the line before.
class CPibCachePolicy {
public:
    using Clock = std::function<uint64_t()>;
    static const unsigned long cDefaultPause = 60000;
    static const uint64_t cDefaultLogWindow = 10000;

    // `clock` in milliseconds (empty: the monotonic clock).
    explicit CPibCachePolicy(uint64_t budget, unsigned long pauseMs = cDefaultPause, Clock clock = Clock(),
                             uint64_t logWindowMs = cDefaultLogWindow);

    unsigned long Pause() const { return m_pause; }
    const std::shared_ptr<util::CByteBudget>& Budget() const { return m_budget; }

    // The room a budget holds back from new blocks so that cached adapters go on being
    // refreshed: the longest block a read takes, at most half the budget.
    static uint64_t RefreshRoom(uint64_t budget);

    // The adapter's block found no room: a newcomer's is not cached (its next read follows
    // after the pause), a cached adapter keeps the block it has.
    void NoRoom(const CMACAddress& device, const CMACAddress& host, bool cached);

private:
    const unsigned long m_pause;
    const std::shared_ptr<util::CByteBudget> m_budget;
    const Clock m_clock;
    const uint64_t m_window;
    bool m_logged = false;
    uint64_t m_lastLine = 0;
    uint64_t m_count = 0; // since the last line
};
