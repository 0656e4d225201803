#pragma once

#include <cstdint>

// Where one device's query stands in the line for a free slot, and how long a device
// whose last query failed waits before it is asked again. Devices not yet asked (or whose
// last query was answered) go first, in the order they were queued; devices whose last
// query failed or timed out follow, the one due first first, each only once its wait has
// passed. The wait doubles with each failure in a row, from the base to the ceiling, so
// that hosts that never answer hold the slots less and less often while real devices
// keep being asked at once.
class CQueryTurn {
public:
    struct Backoff {
        // A few seconds: a device whose server was briefly away (rebooting) is asked again
        // about as soon as its next "hello" comes (every 10 s).
        uint64_t baseMs = 5000;
        // About five minutes: even the 256 devices the engine keeps, each failing only at
        // the 10 s query deadline, then hold on average 256 * 10 / 320 = 8 of 16 slots;
        // a device whose server is broken for good is still asked every few minutes.
        uint64_t ceilingMs = 320000;
    };

    // Marks the query as waiting for a slot; `sequence` grows with every call of the
    // owner, so that the earlier queued goes first. A query already waiting keeps its place.
    void Queue(uint64_t sequence);
    // The query got its slot, or no longer waits for one.
    void LeaveQueue() { m_queued = 0; }
    bool Queued() const { return m_queued != 0; }

    // The query failed or timed out at `now`: the device waits its back-off from now on.
    void Failed(uint64_t now, const Backoff& backoff);
    // The query was answered: the device is asked at once again when it has news.
    void Succeeded();

    uint32_t Failures() const { return m_failures; }
    // When a device whose last query failed may be asked again (0 after an answer).
    uint64_t DueAt() const { return m_dueAt; }
    bool IsDue(uint64_t now) const { return m_failures == 0 || now >= m_dueAt; }
    // Whether this query gets a free slot before `other`.
    bool GoesBefore(const CQueryTurn& other) const;

private:
    uint32_t m_failures = 0;
    uint64_t m_dueAt = 0;
    uint64_t m_queued = 0; // the queue sequence, 0 while not waiting
};
