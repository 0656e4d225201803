#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace vxtest {

// A millisecond clock that moves only when the test says so. Components that take a
// clock function get AsFunction(); the function reads the clock by reference, so the
// clock must outlive them.
class FakeClock {
public:
    explicit FakeClock(uint64_t start = 1000000) : m_now(start) {}

    uint64_t Now() const { return m_now.load(); }
    void Advance(uint64_t ms) { m_now += ms; }
    void Set(uint64_t ms) { m_now = ms; }
    std::function<uint64_t()> AsFunction() const {
        return [this] { return Now(); };
    }

private:
    std::atomic<uint64_t> m_now;
};

} // namespace vxtest
