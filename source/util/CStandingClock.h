#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace util {

// The time that standing is earned and lost on, in milliseconds from 0: a steady clock that
// runs only while at least one monitor runs, so that the gap of a refresh, or a network layer
// dropped for idleness, neither earns nor costs standing. Any thread.
class CStandingClock {
public:
    using Source = std::function<uint64_t()>;

    // `source`: milliseconds of a steady clock (the monotonic clock when empty).
    explicit CStandingClock(Source source = nullptr);
    CStandingClock(const CStandingClock&) = delete;
    CStandingClock& operator=(const CStandingClock&) = delete;

    uint64_t Now() const;

    // The clock runs while at least one of these lives.
    class CRun {
    public:
        explicit CRun(std::shared_ptr<CStandingClock> clock);
        ~CRun();
        CRun(CRun&& other) noexcept = default;
        CRun& operator=(CRun&& other) noexcept;
        CRun(const CRun&) = delete;
        CRun& operator=(const CRun&) = delete;

    private:
        void End();
        std::shared_ptr<CStandingClock> m_clock;
    };

private:
    void Start();
    void Stop();
    uint64_t NowLocked() const;

    mutable std::mutex m_lock;
    Source m_source;
    uint64_t m_counted = 0; // the time of the stretches that ended
    uint64_t m_started = 0; // the source's time at the start of the current stretch
    size_t m_runs = 0;
};

} // namespace util
