#pragma once

#include <cstdint>
#include <memory>

namespace util {

// A number of bytes shared out among several holders, each through a claim that it
// resizes as what it holds grows or shrinks and that gives its bytes back when it ends.
// Claims keep the budget alive. One thread at a time.
class CByteBudget {
public:
    explicit CByteBudget(uint64_t limit) : m_limit(limit) {}
    CByteBudget(const CByteBudget&) = delete;
    CByteBudget& operator=(const CByteBudget&) = delete;

    uint64_t Limit() const { return m_limit; }
    // The bytes claimed now, by all claims together.
    uint64_t Used() const { return m_used; }

    class Claim {
    public:
        // A claim on no budget: every size is granted.
        Claim() = default;
        explicit Claim(std::shared_ptr<CByteBudget> budget) : m_budget(std::move(budget)) {}
        ~Claim() { Resize(0); }
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        // Makes the claim `bytes` large; false, with the claim unchanged, when the budget
        // cannot give that much besides what the other claims hold.
        bool Resize(uint64_t bytes);
        uint64_t Size() const { return m_bytes; }

    private:
        std::shared_ptr<CByteBudget> m_budget;
        uint64_t m_bytes = 0;
    };

private:
    const uint64_t m_limit;
    uint64_t m_used = 0;
};

} // namespace util
