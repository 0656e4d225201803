#include "util/CSecureBytes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <type_traits>
#include <utility>

namespace {

// What the checking allocator saw of the blocks given back to it.
struct Ledger {
    int freed = 0;
    int dirty = 0; // blocks that still held a non-zero byte when they were given back
};

// Looks at every block before freeing it (while it is still allocated), so the test never
// reads freed memory.
template <class T>
struct CheckingAllocator {
    using value_type = T;
    Ledger* ledger;

    explicit CheckingAllocator(Ledger* l) : ledger(l) {}
    template <class U>
    CheckingAllocator(const CheckingAllocator<U>& other) : ledger(other.ledger) {}

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* block, std::size_t n) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block);
        ++ledger->freed;
        if (std::any_of(bytes, bytes + n * sizeof(T), [](unsigned char b) { return b != 0; }))
            ++ledger->dirty;
        std::allocator<T>().deallocate(block, n);
    }
    friend bool operator==(const CheckingAllocator& a, const CheckingAllocator& b) {
        return a.ledger == b.ledger;
    }
    friend bool operator!=(const CheckingAllocator& a, const CheckingAllocator& b) { return !(a == b); }
};

template <class Allocator>
void UseLikeASecret(Ledger& ledger) {
    using Bytes = std::vector<unsigned char, Allocator>;
    Allocator allocator{CheckingAllocator<unsigned char>(&ledger)};
    Bytes secret(16, 0xA5, allocator);
    for (int i = 0; i < 100; ++i) // grows through several blocks
        secret.push_back(static_cast<unsigned char>(i | 1));
    Bytes copy(secret, allocator);
    Bytes moved(std::move(copy));
    moved.resize(4);
    moved.shrink_to_fit();
    secret.clear();
}

} // namespace

TEST(CSecureBytes, EveryFreedBlockIsWiped) {
    using Wiping = util::CWipingAllocator<unsigned char, CheckingAllocator<unsigned char>>;
    Ledger wiped;
    UseLikeASecret<Wiping>(wiped);
    EXPECT_GE(wiped.freed, 5) << "the reallocations, the copy, the shrink and the ends";
    EXPECT_EQ(wiped.dirty, 0);

    // The check itself: the same use without wiping leaves the bytes behind.
    Ledger plain;
    UseLikeASecret<CheckingAllocator<unsigned char>>(plain);
    EXPECT_EQ(plain.freed, wiped.freed);
    EXPECT_EQ(plain.dirty, plain.freed);

    static_assert(std::is_same<std::allocator_traits<Wiping>::rebind_alloc<int>,
                               util::CWipingAllocator<int, CheckingAllocator<int>>>::value,
                  "rebinding keeps the upstream allocator");
}
