#pragma once

#include "ipdevices/CQueryTurn.h"

#include <cstddef>
#include <map>
#include <string>

// The turns of devices that left a table (gone silent, or emptied by a refresh), so that a
// device that comes back keeps its place in the line for a slot, and its back-off, instead
// of passing for a device never asked. Holds at most `capacity` turns; when full, the turn
// whose slot lies furthest back gives way (its device would come back at the head of the
// devices asked before, next to where one never asked goes).
class CQueryTurnRegister {
public:
    explicit CQueryTurnRegister(size_t capacity) : m_capacity(capacity) {}

    // Only the turns of devices that were given a slot are kept; the wait for one is not.
    void Keep(const std::string& key, const CQueryTurn& turn);
    // The turn kept for `key`, which leaves the register; a new turn when none was kept.
    CQueryTurn Take(const std::string& key);
    size_t Size() const { return m_turns.size(); }

private:
    size_t m_capacity;
    std::map<std::string, CQueryTurn> m_turns;
};
