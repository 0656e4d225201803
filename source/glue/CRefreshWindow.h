#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// Coalesces the refreshes of the network layer that clients ask for: at most one runs in
// any window. A refresh asked while no window is open runs at once and opens one; all
// those asked while a window is open are held and run as one at its end, which opens the
// next window. So a lone ask is served at once, and any number of asks costs the network
// one refresh per window. Times are milliseconds of a monotonic clock; not thread-safe.
class CRefreshWindow {
public:
    using Clock = std::function<uint64_t()>;

    CRefreshWindow(uint64_t windowMs, Clock clock);

    // A refresh is asked for. True: the caller runs it now. False: it is held for the end of
    // the open window (see HeldUntil).
    bool Ask();
    // A refresh ran by other means (a new network layer): it opens a window and covers
    // what was held.
    void Ran();
    // When the held refresh is due; empty when none is held.
    std::optional<uint64_t> HeldUntil() const;
    // True when a held refresh is due: the caller runs it now, and the next window opens.
    bool TakeDue();

private:
    bool WindowOpen(uint64_t now) const;

    uint64_t m_window;
    Clock m_clock;
    std::optional<uint64_t> m_lastRun;
    bool m_held = false;
};
