#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace util {

// Overwrites `length` bytes with zeros in a way the compiler cannot leave out.
void SecureWipe(void* data, std::size_t length);

// An allocator that wipes every block before it hands it back to `Upstream`: whatever a
// container held is gone from memory once the container lets the block go, at its end and
// whenever it grows into a new block.
template <class T, class Upstream = std::allocator<T>>
class CWipingAllocator {
    using Traits = std::allocator_traits<Upstream>;

public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = CWipingAllocator<U, typename Traits::template rebind_alloc<U>>;
    };

    CWipingAllocator() = default;
    explicit CWipingAllocator(const Upstream& upstream) : m_upstream(upstream) {}
    template <class U, class V>
    CWipingAllocator(const CWipingAllocator<U, V>& other) : m_upstream(other.upstream()) {}

    T* allocate(std::size_t n) { return Traits::allocate(m_upstream, n); }
    void deallocate(T* block, std::size_t n) noexcept {
        SecureWipe(block, n * sizeof(T));
        Traits::deallocate(m_upstream, block, n);
    }

    const Upstream& upstream() const { return m_upstream; }

    friend bool operator==(const CWipingAllocator& a, const CWipingAllocator& b) {
        return a.m_upstream == b.m_upstream;
    }
    friend bool operator!=(const CWipingAllocator& a, const CWipingAllocator& b) { return !(a == b); }

private:
    Upstream m_upstream;
};

// The byte type of every secret: keys, key material, deciphered lists and cipher scratch.
// It is a vector whose blocks are wiped when they are freed, also when it reallocates, so
// no copy stays behind in freed memory. Move it rather than copy it; a copy is a second
// secret (wiped in turn). Never turn it into a std::string or plain std::vector: their
// blocks are freed unwiped (and a short std::string keeps its bytes inside the object).
using CSecureBytes = std::vector<unsigned char, CWipingAllocator<unsigned char>>;

} // namespace util
