#pragma once

#include <cstdint>

// How long a full receive queue may hold the ageing of one LAN entry (a "hello" device, a
// multicast DNS record). A tick in which the system dropped datagrams for a full queue does
// not count toward the age of what the socket feeds, since the entry's answers may have
// been lost in it; but a host that fills the queue for a moment in every tick must not keep
// an entry that left listed for good. So the ticks held count toward the entry's age again
// once they reach twice that age since it was last heard: an entry not heard leaves at the
// latest at three times its age, however often the queue fills.
class CAgeHold {
public:
    struct Step {
        uint64_t ageing = 0; // of the ticks passed, those that count toward the entry's age
        bool held = false;   // some of them were held: the entry counts as heard in them
        bool ended = false;  // the hold ran out in this step (once per hearing)
    };

    // The entry was heard: its hold starts afresh.
    void Heard() { *this = CAgeHold(); }
    // `ticks` passed, all of them held by a full queue when `held`, for an entry whose age
    // is `age` ticks.
    Step Pass(uint64_t ticks, bool held, uint64_t age);
    uint64_t HeldTicks() const { return m_held; }

private:
    uint64_t m_held = 0;  // ticks held since the entry was last heard
    bool m_ended = false; // the hold ran out since then
};
