/*
 * Gives the cache tasks of a network layer one shared byte budget and one rate-limited log. The
 * constructor sets part of the budget aside through RefreshRoom, and NoRoom counts refusals
 * between the lines it prints.
 */
#include "tasks/CPibCachePolicy.h"

#include "log/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"
#include "tasks/CReadParameterBlock.h"
#include "util/OsTime.h"

#include <algorithm>

const unsigned long CPibCachePolicy::cDefaultPause;
const uint64_t CPibCachePolicy::cDefaultLogWindow;

CPibCachePolicy::CPibCachePolicy(uint64_t budget, unsigned long pauseMs, Clock clock, uint64_t logWindowMs)
    : m_pause(pauseMs), m_budget(std::make_shared<util::CByteBudget>(budget, RefreshRoom(budget))),
      m_clock(clock ? std::move(clock) : Clock(util::osGetTickCount)), m_window(logWindowMs) {}

uint64_t CPibCachePolicy::RefreshRoom(uint64_t budget) {
    // The half keeps a small budget open to new blocks: a budget of 1000 holds back at most 500,
    // however long a Panther chain may be.
    return std::min(budget / 2, HomePlugAvTasks::CReadParameterBlock::LengthBound(CKwelDevice::eTypePanther));
}

void CPibCachePolicy::NoRoom(const CMACAddress& device, const CMACAddress& host, bool cached) {
    ++m_count;
    const uint64_t now = m_clock();
    // The first refusal is printed at once. With a window of 10000 and a line at 5000, one at
    // 14999 is only counted and one at 15000 is printed, itself included in the count.
    if (m_logged && now - m_lastLine < m_window)
        return;
    debug_outside("[network] no room in the parameter-block cache (%llu of %llu bytes held) for the block of "
                  "%s@%s: %s (%llu such since the last line)\n",
                  static_cast<unsigned long long>(m_budget->Used()),
                  static_cast<unsigned long long>(m_budget->Limit()),
                  HomePlugAvTasks::MacText(device).c_str(), HomePlugAvTasks::MacText(host).c_str(),
                  cached ? "the block read before is kept" : "not cached until a later read finds room",
                  static_cast<unsigned long long>(m_count));
    m_logged = true;
    m_lastLine = now;
    m_count = 0;
}
