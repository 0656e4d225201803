#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

// The rate at which one local user's GUI connections are admitted: each user but root at
// most `admissions` in any window of `windowMs`; a connection beyond that is refused.
// Every admission costs all clients a frame and the network a refresh, so a program that
// connects and closes in a loop must not set the pace. Refusals are counted and written in
// at most one line per user and window: the first at once, later ones when the window has
// passed (at the next refusal or at Flush). Root is never refused. Times are milliseconds
// of a monotonic clock; not thread-safe.
class CAdmissionRate {
public:
    using Clock = std::function<uint64_t()>;

    CAdmissionRate(uint64_t admissions, uint64_t windowMs, Clock clock);

    // Whether a connection of `uid` is admitted now; an admission is counted.
    bool Admit(uint32_t uid);
    // Writes the counts held back whose window has passed.
    void Flush();
    // When the next held-back count is due; empty when none is held back.
    std::optional<uint64_t> NextFlush() const;

    // Users with admissions or refusals in the current window.
    size_t Users() const { return m_users.size(); }

private:
    struct User {
        std::deque<uint64_t> admitted; // times of the admissions within the window, oldest first
        unsigned refused = 0;          // since the last line
        std::optional<uint64_t> lastLine;
    };

    void Forget(uint64_t now);
    bool LineDue(const User& user, uint64_t now) const;
    void Write(uint32_t uid, User& user, uint64_t now);

    uint64_t m_admissions;
    uint64_t m_window;
    Clock m_clock;
    std::map<uint32_t, User> m_users;
};
