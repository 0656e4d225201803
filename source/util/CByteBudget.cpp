/*
 * Keeps the books for claims on a shared number of bytes. Ordinary claims are summed in m_used,
 * while the held-back part has a single holder whose bytes are counted apart from that sum. Resize
 * sends growth in the ordinary room to Grow, which may empty junior newcomers. The two sets hold
 * raw pointers sorted by rank, so a claim must leave them before it moves, changes rank or ends.
 */
#include "util/CByteBudget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace util {

// Capping the held-back part keeps the subtraction in Grow from wrapping: a limit of 100 with 150
// held back gives 100 held back and an ordinary room of 0.
CByteBudget::CByteBudget(uint64_t limit, uint64_t heldBack)
    : m_limit(limit), m_heldBack(std::min(heldBack, limit)) {}

uint64_t CByteBudget::Used() const {
    return m_used + (m_heldBackBy != nullptr ? m_heldBackBy->m_bytes : 0);
}

bool CByteBudget::Grow(Claim& claim, uint64_t bytes) {
    const uint64_t room = m_limit - m_heldBack;
    // The claim's own bytes don't count against it. With a room of 80 and 70 used, 20 of them by
    // this claim, the others hold 50 and it may grow to 30. Comparing with the difference also
    // avoids an overflow for a huge request.
    const uint64_t others = m_used - claim.m_bytes;
    if (bytes <= room - others) {
        m_used = others + bytes;
        claim.m_bytes = bytes;
        m_waiting.erase(&claim); // what it waited for the held-back part for fits now
        return true;
    }
    if (m_newcomers.count(&claim) == 0)
        return false;
    // The newcomers junior to this one give way, the most junior first, but only when
    // together they make enough room.
    std::vector<Claim*> juniors;
    uint64_t freed = 0;
    // Walks from the most junior newcomer and stops at this claim, as those beyond it are senior.
    // With a room of 80, others at 70 and 30 wanted, juniors of 10 and 15 bytes both have to go:
    // 80 - (70 - 25) = 35.
    for (auto it = m_newcomers.rbegin();
         it != m_newcomers.rend() && *it != &claim && bytes > room - (others - freed); ++it) {
        juniors.push_back(*it);
        freed += (*it)->m_bytes;
    }
    if (bytes > room - (others - freed))
        return false;
    // Nothing was changed before this point, so a refused request leaves all claims as they were.
    for (Claim* junior : juniors) {
        m_used -= junior->m_bytes;
        junior->m_bytes = 0;
        junior->m_yielded = true;
        m_newcomers.erase(junior);
    }
    m_used = m_used - claim.m_bytes + bytes;
    claim.m_bytes = bytes;
    m_waiting.erase(&claim);
    // What the juniors hold goes now, not at their next turn: the room is counted as free.
    for (Claim* junior : juniors)
        if (junior->m_onYield)
            junior->m_onYield();
    return true;
}

CByteBudget::Claim::~Claim() {
    // The bytes go back first, while the budget still knows whether this claim holds the held-back
    // part. After Detach they would be taken from m_used, which never counted them.
    Resize(0);
    Detach(nullptr);
}

CByteBudget::Claim::Claim(Claim&& other) noexcept {
    TakeFrom(other);
}

CByteBudget::Claim& CByteBudget::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        Resize(0);
        Detach(nullptr);
        TakeFrom(other);
    }
    return *this;
}

void CByteBudget::Claim::TakeFrom(Claim& other) {
    m_budget = other.m_budget;
    m_rank = other.m_rank;
    m_bytes = other.m_bytes;
    m_yielded = other.m_yielded;
    m_onYield = nullptr; // it would free what the other holder held
    // Rank must be copied by now, because the new holder is sorted into the sets by it, and the
    // budget pointer of the old one must still be set.
    other.Detach(this);
    other.m_budget.reset();
    other.m_bytes = 0;
    other.m_yielded = false;
    other.m_onYield = nullptr;
}

void CByteBudget::Claim::Detach(Claim* to) {
    if (m_budget && m_budget->m_heldBackBy == this)
        m_budget->m_heldBackBy = to;
    Requeue(to, [] {});
}

template <class Change>
void CByteBudget::Claim::Requeue(Claim* to, Change change) {
    if (!m_budget) {
        change();
        return;
    }
    CByteBudget& budget = *m_budget;
    // The sets are ordered by rank, so the claim is taken out before the change; a rank altered in
    // place would break their order and later lookups.
    const bool newcomer = budget.m_newcomers.erase(this) != 0;
    const bool waiting = budget.m_waiting.erase(this) != 0;
    change();
    if (to == nullptr)
        return;
    if (newcomer)
        budget.m_newcomers.insert(to);
    if (waiting)
        budget.m_waiting.insert(to);
}

bool CByteBudget::Claim::Resize(uint64_t bytes) {
    if (!m_budget) {
        m_bytes = bytes;
        return true;
    }
    CByteBudget& budget = *m_budget;
    if (HoldsHeldBack()) {
        if (bytes > budget.m_heldBack)
            return false;
        m_bytes = bytes;
        if (bytes == 0)
            budget.m_heldBackBy = nullptr;
        return true;
    }
    if (bytes == 0) {
        // An empty claim waits for nothing and has no room a senior newcomer could take.
        budget.m_waiting.erase(this);
        budget.m_newcomers.erase(this);
    }
    if (bytes <= m_bytes) {
        budget.m_used -= m_bytes - bytes;
        m_bytes = bytes;
        return true;
    }
    return budget.Grow(*this, bytes);
}

void CByteBudget::Claim::SetNewcomer(bool newcomer) {
    if (!m_budget)
        return;
    if (newcomer && !HoldsHeldBack())
        m_budget->m_newcomers.insert(this);
    else
        m_budget->m_newcomers.erase(this);
}

void CByteBudget::Claim::SetRank(Rank rank) {
    Requeue(this, [&] { m_rank = rank; });
}

bool CByteBudget::Claim::TakeHeldBack(uint64_t bytes) {
    if (!m_budget) {
        m_bytes = bytes;
        return true;
    }
    CByteBudget& budget = *m_budget;
    // A request that could not be met even with the part free fails without joining the wait.
    if (HoldsHeldBack() || m_bytes != 0 || bytes > budget.m_heldBack)
        return false;
    // Nobody is told when the part becomes free; a waiting claim has to call again.
    if (budget.m_heldBackBy != nullptr || (!budget.m_waiting.empty() && *budget.m_waiting.begin() != this)) {
        budget.m_waiting.insert(this);
        return false;
    }
    budget.m_waiting.erase(this);
    // The holder must not stay a newcomer, or Grow could take its bytes out of m_used, where they
    // aren't counted.
    SetNewcomer(false);
    budget.m_heldBackBy = this;
    m_bytes = bytes;
    return true;
}

} // namespace util
