#include "util/CByteBudget.h"

#include <utility>

namespace util {

CByteBudget::Claim::Claim(Claim&& other) noexcept
    : m_budget(std::move(other.m_budget)), m_bytes(std::exchange(other.m_bytes, 0)) {}

CByteBudget::Claim& CByteBudget::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        Resize(0);
        m_budget = std::move(other.m_budget);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

bool CByteBudget::Claim::Resize(uint64_t bytes) {
    if (m_budget) {
        const uint64_t others = m_budget->m_used - m_bytes;
        if (bytes > m_bytes && bytes > m_budget->m_limit - others)
            return false;
        m_budget->m_used = others + bytes;
    }
    m_bytes = bytes;
    return true;
}

} // namespace util
