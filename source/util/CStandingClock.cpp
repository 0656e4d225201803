/*
 * Adds up the stretches during which at least one CRun holds the clock. The first Start notes the
 * source's time, the last Stop folds the stretch into m_counted, and both share one mutex with
 * Now.
 */
#include "util/CStandingClock.h"

#include "util/OsTime.h"

#include <utility>

namespace util {

CStandingClock::CStandingClock(Source source) : m_source(source ? std::move(source) : osGetTickCount) {}

uint64_t CStandingClock::Now() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return NowLocked();
}

uint64_t CStandingClock::NowLocked() const {
    if (m_runs == 0)
        return m_counted;
    const uint64_t source = m_source();
    // A source reading behind the start counts as 0; the unsigned difference would otherwise wrap.
    return m_counted + (source > m_started ? source - m_started : 0);
}

void CStandingClock::Start() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_runs++ == 0)
        m_started = m_source();
}

void CStandingClock::Stop() {
    std::lock_guard<std::mutex> lock(m_lock);
    // This must precede the decrement: with no runs left, NowLocked would leave out the current
    // stretch.
    if (m_runs == 1)
        m_counted = NowLocked();
    if (m_runs > 0)
        --m_runs;
}

CStandingClock::CRun::CRun(std::shared_ptr<CStandingClock> clock) : m_clock(std::move(clock)) {
    if (m_clock)
        m_clock->Start();
}

CStandingClock::CRun::~CRun() {
    End();
}

CStandingClock::CRun& CStandingClock::CRun::operator=(CRun&& other) noexcept {
    if (this != &other) {
        End();
        m_clock = std::move(other.m_clock);
    }
    return *this;
}

void CStandingClock::CRun::End() {
    if (m_clock)
        m_clock->Stop();
    m_clock.reset();
}

} // namespace util
