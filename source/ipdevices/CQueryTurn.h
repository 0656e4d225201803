#pragma once

#include <cstdint>

// Where one device's query stands in the line for a free slot, and how long a device
// whose last query failed is held back. The line, first to last:
//  1. devices never given a slot;
//  2. devices given one before;
//  3. devices whose last query failed and whose back-off has not passed.
// Within each part, the devices whose hosts were served least recently go first (the
// owner knows the hosts, see CHostTurns); among those served alike, in part 1 the one
// queued first, in part 2 the one whose last slot lies furthest back, in part 3 the one due
// first. A free slot goes to the first in the line whose hosts may take one, so the
// back-off only holds a device behind others that wait: with a slot free it is asked at
// once (its owner may hold it back for the few seconds of MayRetry, so that a datagram
// does not buy a query). A host that keeps a slot busy with every answer it gives
// therefore waits behind everyone else each time, a host that announces many devices goes
// behind the devices of hosts served less recently, and a device that appears is asked as
// soon as one slot comes free. While devices of part 2 wait, their owner gives at least
// every fourth free slot to the first of them (TQueryLine), so that a steady stream of new
// devices cannot hold them back for good. The back-off doubles with each failure in a row,
// from the base to the ceiling.
class CQueryTurn {
public:
    struct Backoff {
        // A few seconds: a device whose server was briefly away (rebooting) soon goes back
        // to its place among the devices asked before.
        uint64_t baseMs = 5000;
        // About five minutes: while the slots are full, a device whose server is broken for
        // good is still asked every few minutes.
        uint64_t ceilingMs = 320000;
        // While a slot is free, a device whose last query failed may be asked again this
        // long after the failure, whatever its back-off: a host that sends its "hello" many
        // times a second gets one try per this time, not one per datagram. Real devices say
        // "hello" every 10 s.
        uint64_t retryMs = 5000;
    };

    // Marks the query as waiting for a slot; `sequence` comes from the owner's counter,
    // which also numbers the slots (TakeSlot), so that the earlier queued goes first. A
    // query already waiting keeps its place.
    void Queue(uint64_t sequence);
    // The query no longer waits (it has nothing to ask any more).
    void LeaveQueue() { m_queued = 0; }
    bool Queued() const { return m_queued != 0; }
    // The query got a slot, numbered `sequence` from the owner's counter; it leaves the queue.
    void TakeSlot(uint64_t sequence);
    // Whether the device was ever given a slot, and the number of its last one.
    bool Asked() const { return m_slot != 0; }
    uint64_t LastSlot() const { return m_slot; }

    // The query failed or timed out at `now`: while others wait, the device waits its
    // back-off from now on.
    void Failed(uint64_t now, const Backoff& backoff);
    // The query was answered: the back-off ends.
    void Succeeded();

    uint32_t Failures() const { return m_failures; }
    // When the back-off of a device whose last query failed passes (0 after an answer).
    uint64_t DueAt() const { return m_dueAt; }
    bool IsDue(uint64_t now) const { return m_failures == 0 || now >= m_dueAt; }
    // Whether the device may be asked again at `now`, with a slot free.
    bool MayRetry(uint64_t now) const { return m_failures == 0 || now >= m_retryAt; }
    // Whether the device stands among those asked before at `now` (part 2 of the line).
    bool AskedBefore(uint64_t now) const { return PlaceAt(now).line == 2; }
    // Whether this query gets a free slot before `other` at `now`, when the hosts of this
    // one were last served with slot `served` and those of `other` with `otherServed` (0:
    // never).
    bool GoesBefore(const CQueryTurn& other, uint64_t now, uint64_t served = 0,
                    uint64_t otherServed = 0) const;

private:
    struct Place {
        int line;       // 1 to 3 above
        uint64_t first; // then by this
        uint64_t then;  // and by this
    };
    Place PlaceAt(uint64_t now) const;

    uint32_t m_failures = 0;
    uint64_t m_dueAt = 0;
    uint64_t m_retryAt = 0;
    uint64_t m_queued = 0; // the queue sequence, 0 while not waiting
    uint64_t m_slot = 0;   // the number of the last slot, 0 while never given one
};
