#pragma once

#include "ipdevices/CQueryTurn.h"

#include <algorithm>
#include <cstdint>

// Chooses the query that a free slot goes to, among those that wait: the first in the line
// of their turns (CQueryTurn) whose hosts may take a slot. While devices asked before
// wait (part 2 of the line), at least every fourth slot goes to the first of them whose
// hosts may take one, so that a steady stream of devices never asked cannot hold them back
// for good; the hosts' shares and the order within each part stay as they are. For each
// free slot the owner begins a choice, offers every query that waits, chooses, and says
// when the slot was given. `Query` names a query to its owner (a pointer, an iterator).
// One thread at a time.
template <class Query>
class TQueryLine {
public:
    // Slots in a row that may go to others while devices asked before wait.
    static constexpr unsigned kOthersInARow = 3;

    void Begin(uint64_t now) {
        m_now = now;
        m_first = Candidate();
        m_firstAskedBefore = Candidate();
        m_askedBeforeWait = false;
        m_atShare = false;
        m_chosenAskedBefore = false;
    }

    // A query that waits: its turn, whether its hosts hold less than their share, and the
    // slot they were last given (0: never).
    void Offer(const Query& query, const CQueryTurn& turn, bool mayTake, uint64_t served) {
        const bool askedBefore = turn.AskedBefore(m_now);
        m_askedBeforeWait |= askedBefore;
        if (!mayTake) {
            m_atShare = true;
            return;
        }
        m_first.Consider(query, turn, served, m_now);
        if (askedBefore)
            m_firstAskedBefore.Consider(query, turn, served, m_now);
    }

    // The query the slot goes to; null when none of those offered may take it.
    const Query* Choose() {
        const bool theirTurn = m_othersInARow >= kOthersInARow && m_firstAskedBefore.turn != nullptr;
        const Candidate& chosen = theirTurn ? m_firstAskedBefore : m_first;
        if (chosen.turn == nullptr)
            return nullptr;
        m_chosenAskedBefore = chosen.turn->AskedBefore(m_now);
        return &chosen.query;
    }

    // Whether a query that waits was passed over because its hosts hold their share.
    bool AtShare() const { return m_atShare; }

    // The slot went to the query chosen.
    void Given() {
        if (m_chosenAskedBefore || !m_askedBeforeWait)
            m_othersInARow = 0;
        else
            m_othersInARow = std::min(m_othersInARow + 1, kOthersInARow);
    }

private:
    struct Candidate {
        Query query{};
        const CQueryTurn* turn = nullptr;
        uint64_t served = 0;

        void Consider(const Query& other, const CQueryTurn& otherTurn, uint64_t otherServed, uint64_t now) {
            if (turn != nullptr && !otherTurn.GoesBefore(*turn, now, otherServed, served))
                return;
            query = other;
            turn = &otherTurn;
            served = otherServed;
        }
    };

    uint64_t m_now = 0;
    Candidate m_first;            // of all that may take the slot
    Candidate m_firstAskedBefore; // of those asked before that may take it
    bool m_askedBeforeWait = false;
    bool m_atShare = false;
    bool m_chosenAskedBefore = false;
    unsigned m_othersInARow = 0; // slots given to others while devices asked before waited
};
