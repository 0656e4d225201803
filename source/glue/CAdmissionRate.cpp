/*
 * Keeps a sliding window of admission times per user and gathers refusals into log lines. Admit
 * lets Forget drop expired times first, then counts what is left. NextFlush and LineDue work from
 * the same last line and window, so a Flush at the time given finds the line due.
 */
#include "glue/CAdmissionRate.h"

#include "log/debug.h"

#include <utility>

CAdmissionRate::CAdmissionRate(uint64_t admissions, uint64_t windowMs, Clock clock)
    : m_admissions(admissions), m_window(windowMs), m_clock(std::move(clock)) {}

bool CAdmissionRate::Admit(uint32_t uid) {
    if (uid == 0)
        return true;
    const uint64_t now = m_clock();
    Forget(now);
    User& user = m_users[uid];
    // With 2 admissions per 1000 ms, admissions at 0 and 400 make one at 900 refused; at 1000 the
    // first has expired and the next is admitted.
    if (user.admitted.size() < m_admissions) {
        user.admitted.push_back(now);
        return true;
    }
    ++user.refused;
    if (LineDue(user, now))
        Write(uid, user, now);
    return false;
}

void CAdmissionRate::Flush() {
    const uint64_t now = m_clock();
    for (auto& entry : m_users)
        if (entry.second.refused > 0 && LineDue(entry.second, now))
            Write(entry.first, entry.second, now);
    Forget(now);
}

std::optional<uint64_t> CAdmissionRate::NextFlush() const {
    std::optional<uint64_t> next;
    for (const auto& entry : m_users) {
        const User& user = entry.second;
        if (user.refused > 0 && user.lastLine && (!next || *user.lastLine + m_window < *next))
            next = *user.lastLine + m_window;
    }
    return next;
}

void CAdmissionRate::Forget(uint64_t now) {
    // Admissions older than the window no longer count; a user with nothing left to count
    // or to write leaves the table.
    for (auto it = m_users.begin(); it != m_users.end();) {
        User& user = it->second;
        while (!user.admitted.empty() && now - user.admitted.front() >= m_window)
            user.admitted.pop_front();
        // LineDue keeps a user whose last line is recent; a fresh entry would have no lastLine,
        // and its next refusal would be written at once.
        if (user.admitted.empty() && user.refused == 0 && LineDue(user, now))
            it = m_users.erase(it);
        else
            ++it;
    }
}

bool CAdmissionRate::LineDue(const User& user, uint64_t now) const {
    return !user.lastLine || now - *user.lastLine >= m_window;
}

void CAdmissionRate::Write(uint32_t uid, User& user, uint64_t now) {
    debug("[glue] user %u is over its %lu admissions per %lu ms: %u connections refused\n",
          static_cast<unsigned>(uid), static_cast<unsigned long>(m_admissions),
          static_cast<unsigned long>(m_window), user.refused);
    user.refused = 0;
    user.lastLine = now;
}
