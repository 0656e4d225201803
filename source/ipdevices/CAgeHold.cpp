/*
 * Splits the passed ticks into held and ageing ones against a bounded budget.
 */
#include "ipdevices/CAgeHold.h"

#include <algorithm>

CAgeHold::Step CAgeHold::Pass(uint64_t ticks, bool held, uint64_t age) {
    Step step;
    step.ageing = ticks;
    if (!held || ticks == 0)
        return step;
    const uint64_t bound = 2 * age;
    // With age 10, 15 ticks already held and 8 passing, room is 5: 5 are held, 3 age.
    const uint64_t room = bound - std::min(m_held, bound);
    const uint64_t taken = std::min(ticks, room);
    m_held += taken;
    step.ageing = ticks - taken;
    step.held = taken > 0;
    step.ended = taken < ticks && !m_ended;
    m_ended |= step.ended;
    return step;
}
