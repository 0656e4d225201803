#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace util {

// A number of bytes shared out among several holders, each through a claim that it
// resizes as what it reserves grows or shrinks and that gives its bytes back when it ends.
// Claims keep the budget alive. One thread at a time.
//
// Part of the budget can be held back from ordinary claims: one claim at a time may take
// it (TakeHeldBack), the most senior of those waiting for it first. Claims of newcomers
// draw on the ordinary room in order of rank: one that does not fit takes the bytes of
// newcomer claims junior to it, which are then left empty and marked as having yielded.
class CByteBudget {
public:
    // Seniority: the lower rank (lower level, then earlier in the list) comes first.
    struct Rank {
        Rank() : level(0), order(0) {}
        Rank(uint64_t level, uint64_t order) : level(level), order(order) {}
        uint64_t level;
        uint64_t order;
        friend bool operator<(const Rank& a, const Rank& b) {
            return a.level != b.level ? a.level < b.level : a.order < b.order;
        }
    };

    // `heldBack` (at most the limit) is kept out of the ordinary room.
    explicit CByteBudget(uint64_t limit, uint64_t heldBack = 0);
    CByteBudget(const CByteBudget&) = delete;
    CByteBudget& operator=(const CByteBudget&) = delete;

    uint64_t Limit() const { return m_limit; }
    uint64_t HeldBack() const { return m_heldBack; }
    // The bytes claimed now, by all claims together (the held-back part included).
    uint64_t Used() const;

    class Claim {
    public:
        // A claim on no budget: every size is granted.
        Claim() = default;
        explicit Claim(std::shared_ptr<CByteBudget> budget, Rank rank = Rank())
            : m_budget(std::move(budget)), m_rank(rank) {}
        ~Claim();
        // A moved claim keeps its bytes and its places; its new holder sets its own OnYield.
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        // Makes the claim `bytes` large; false, with the claim unchanged, when the room
        // cannot give that much besides what the other claims hold. A claim that holds the
        // held-back part resizes within it, and gives it back at 0. Shrinking is always
        // granted; 0 also ends a wait for the held-back part and a newcomer's standing.
        bool Resize(uint64_t bytes);
        uint64_t Size() const { return m_bytes; }

        // Makes the claim a newcomer's: see the class comment.
        void SetNewcomer(bool newcomer);
        // Whether a more senior newcomer took this claim's bytes.
        bool Yielded() const { return m_yielded; }
        // Called at once when a more senior newcomer takes this claim's bytes, so that the
        // holder frees what it held with them; it must not resize claims of this budget.
        void OnYield(std::function<void()> onYield) { m_onYield = std::move(onYield); }
        void SetRank(Rank rank);

        // Takes `bytes` of the held-back part for an empty claim: false while another
        // claim holds it or a more senior one waits for it (this one then waits too,
        // until it takes it, is resized to 0 or ends), or when `bytes` is more than the
        // part.
        bool TakeHeldBack(uint64_t bytes);
        bool HoldsHeldBack() const { return m_budget && m_budget->m_heldBackBy == this; }

    private:
        friend class CByteBudget;
        // Takes over what `other` holds and its places; `other` is left empty, on no budget.
        void TakeFrom(Claim& other);
        // Leaves every list of the budget and the held-back part, or hands its places in
        // them to `to`.
        void Detach(Claim* to);
        // Takes the claim out of the budget's lists, calls `change`, and puts `to` in its
        // places (none when null).
        template <class Change>
        void Requeue(Claim* to, Change change);

        std::shared_ptr<CByteBudget> m_budget;
        Rank m_rank;
        uint64_t m_bytes = 0;
        bool m_yielded = false;
        std::function<void()> m_onYield;
    };

private:
    struct BySeniority {
        bool operator()(const Claim* a, const Claim* b) const {
            return a->m_rank < b->m_rank || (!(b->m_rank < a->m_rank) && a < b);
        }
    };
    using ClaimSet = std::set<Claim*, BySeniority>;

    // Grows `claim` in the ordinary room, taking what junior newcomers hold if it is one.
    bool Grow(Claim& claim, uint64_t bytes);

    const uint64_t m_limit;
    const uint64_t m_heldBack;
    uint64_t m_used = 0; // by the claims in the ordinary room
    Claim* m_heldBackBy = nullptr;
    ClaimSet m_newcomers; // newcomer claims, by seniority
    ClaimSet m_waiting;   // claims waiting for the held-back part, by seniority
};

} // namespace util
