/*
 * Stores turns by key in a map: Keep puts a copy in and evicts when full, Take hands it out and
 * removes it.
 */
#include "ipdevices/CQueryTurnRegister.h"

#include <algorithm>

void CQueryTurnRegister::Keep(const std::string& key, const CQueryTurn& turn) {
    if (!turn.Asked() || m_capacity == 0)
        return;
    // Erased before the size check, so that renewing a key in a full register evicts no other
    // turn.
    m_turns.erase(key);
    if (m_turns.size() >= m_capacity) {
        const auto oldest =
            std::min_element(m_turns.begin(), m_turns.end(), [](const auto& a, const auto& b) {
                return a.second.LastSlot() < b.second.LastSlot();
            });
        m_turns.erase(oldest);
    }
    CQueryTurn& kept = m_turns[key];
    kept = turn;
    kept.LeaveQueue();
}

CQueryTurn CQueryTurnRegister::Take(const std::string& key) {
    const auto found = m_turns.find(key);
    if (found == m_turns.end())
        return CQueryTurn();
    const CQueryTurn turn = found->second;
    m_turns.erase(found);
    return turn;
}
