#pragma once

#include "util/CStandingClock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace util {

// The standing of the keys (stations, devices, records) that capped tables fed from outside
// admit, in milliseconds of a CStandingClock. A key earns standing only while a table
// publishes it (lists it in the network model) and it is heard: each hearing while it is
// published earns up to the age after which it would vanish, and a key published by several
// tables earns once. When no table publishes it any more (it vanished, gave way, or its
// tables went with a refresh), what its hearings earned runs out, and from then on it is
// away: it keeps its standing for a grace time (the age after which it would expire), then
// loses it millisecond by millisecond, down to none. So a key published without a break
// since before another was first heard stands above it, keys published alike gain alike, a
// refresh that hears a key again within its age costs it nothing, and a burst heard once
// earns no more than the time it was listed.
//
// The register outlives the tables (a rescan, a refresh, a new network layer). A key is held
// while a table keeps an entry for it, and a held key is never forgotten; past `bound` keys
// the register forgets those no table holds, the lowest standing first (among equals, the one
// let go longest ago). Any thread.
template <class Key>
class TStandingRegister {
public:
    TStandingRegister(size_t bound, std::shared_ptr<CStandingClock> clock)
        : m_bound(bound), m_clock(std::move(clock)) {}
    TStandingRegister(const TStandingRegister&) = delete;
    TStandingRegister& operator=(const TStandingRegister&) = delete;

    uint64_t Now() const { return m_clock->Now(); }

    // The key's standing at `now`; 0 for a key the register does not know.
    uint64_t Standing(const Key& key, uint64_t now) const {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        return found == m_entries.end() ? 0 : StandingAt(found->second, now);
    }
    uint64_t Standing(const Key& key) const { return Standing(key, Now()); }

    // When the key's standing of `now` began: `now` less its standing; `cNone` for a key
    // without standing that no table publishes. It stays put while the key is published and
    // heard, and never moves earlier but from `cNone`, so it orders keys by standing in a way
    // that growing standing does not change.
    static constexpr uint64_t cNone = UINT64_MAX;
    uint64_t Since(const Key& key, uint64_t now) const {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return cNone;
        const uint64_t standing = StandingAt(found->second, now);
        if (standing == 0 && found->second.publications == 0)
            return cNone;
        return now > standing ? now - standing : 0;
    }

    // Of the entries of `[first, last)` that `eligible` accepts, the one whose key
    // (`keyOf(*it)`) stands lowest at `now`, its standing in `standing`; among equals, the one
    // `later(a, b)` prefers. `last` when there is none.
    template <class It, class Eligible, class KeyOf, class Later>
    It Lowest(It first, It last, Eligible eligible, KeyOf keyOf, Later later, uint64_t now,
              uint64_t& standing) const {
        std::lock_guard<std::mutex> lock(m_lock);
        It lowest = last;
        for (It it = first; it != last; ++it) {
            if (!eligible(*it))
                continue;
            const Key& key = keyOf(*it);
            auto found = m_entries.find(key);
            const uint64_t value = found == m_entries.end() ? 0 : StandingAt(found->second, now);
            if (lowest == last || value < standing || (value == standing && later(*it, *lowest))) {
                lowest = it;
                standing = value;
            }
        }
        return lowest;
    }

    // A table admits the key (with no standing when it has none).
    void Hold(const Key& key) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end()) {
            m_entries.emplace(key, Entry{});
            Trim(m_clock->Now());
            return;
        }
        Entry& entry = found->second;
        if (entry.holds++ == 0)
            Unidle(entry);
    }

    // A table let the key go; once no table holds it, it may be forgotten.
    void Release(const Key& key) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end() || found->second.holds == 0)
            return;
        if (--found->second.holds == 0) {
            const uint64_t now = m_clock->Now();
            Idle(found, now);
            Trim(now);
        }
    }

    // A table publishes the key, heard now: it earns up to `age` from now. The table holds it.
    void Publish(const Key& key, uint64_t age) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        Entry& entry = found->second;
        const uint64_t now = Rebase(entry);
        entry.earnedBy = entry.publications++ == 0 ? now + age : std::max(entry.earnedBy, now + age);
    }

    // A published key was heard: it earns up to `age` from now. A key no table publishes
    // earns nothing.
    void Hear(const Key& key, uint64_t age) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end() || found->second.publications == 0)
            return;
        Entry& entry = found->second;
        const uint64_t now = Rebase(entry);
        entry.earnedBy = std::max(entry.earnedBy, now + age);
    }

    // A table stops publishing the key; once none does, what its hearings earned runs out,
    // then it is away and keeps its standing for `grace`.
    void Unpublish(const Key& key, uint64_t grace) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end() || found->second.publications == 0)
            return;
        Entry& entry = found->second;
        Rebase(entry);
        if (--entry.publications == 0)
            entry.grace = grace;
    }

    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entries.size();
    }
    size_t Bound() const { return m_bound; }

private:
    struct Entry {
        uint64_t base = 0;     // the standing at `since`
        uint64_t since = 0;    // when `base` was taken
        uint64_t earnedBy = 0; // what the hearings while published earn up to
        uint64_t grace = 0;    // unpublished: how long it keeps its standing once away
        uint32_t publications = 0;
        uint32_t holds = 1;     // a new entry is held by the table that admits it
        uint64_t idleSince = 0; // not held: its place among the keys let go (from 1)
    };
    using Entries = std::map<Key, Entry>;

    static uint64_t StandingAt(const Entry& entry, uint64_t now) {
        now = std::max(now, entry.since);
        const uint64_t earnedUntil = std::max(entry.since, entry.earnedBy);
        const uint64_t standing = entry.base + std::min(now, earnedUntil) - entry.since;
        if (entry.publications > 0 || now <= earnedUntil + entry.grace)
            return standing;
        const uint64_t lost = now - earnedUntil - entry.grace;
        return lost >= standing ? 0 : standing - lost;
    }
    // The most a key no table publishes has, now or later.
    static uint64_t PeakOf(const Entry& entry, uint64_t now) {
        return StandingAt(entry, std::max(now, entry.earnedBy));
    }

    // Takes the standing so far as the base; returns now.
    uint64_t Rebase(Entry& entry) {
        const uint64_t now = m_clock->Now();
        entry.base = StandingAt(entry, now);
        entry.since = std::max(now, entry.since);
        return now;
    }

    void Idle(typename Entries::iterator found, uint64_t now) {
        Entry& entry = found->second;
        entry.idleSince = ++m_idleCount;
        // A key no table holds is published by none: once its hearings ran out its standing
        // only falls, so one without standing at its peak never has any.
        (PeakOf(entry, now) == 0 ? m_idleWithout : m_idleWith).emplace(entry.idleSince, found);
    }
    void Unidle(Entry& entry) {
        m_idleWithout.erase(entry.idleSince);
        m_idleWith.erase(entry.idleSince);
        entry.idleSince = 0;
    }

    // Forgets keys no table holds while there are more than the bound: first those without
    // standing, let go longest ago, then the lowest standing.
    void Trim(uint64_t now) {
        while (m_entries.size() > m_bound && !(m_idleWithout.empty() && m_idleWith.empty())) {
            auto& idle = m_idleWithout.empty() ? m_idleWith : m_idleWithout;
            auto forget = idle.begin();
            if (&idle == &m_idleWith) {
                uint64_t lowest = UINT64_MAX;
                for (auto it = idle.begin(); it != idle.end(); ++it) {
                    const uint64_t value = StandingAt(it->second->second, now);
                    if (value < lowest) {
                        lowest = value;
                        forget = it;
                    }
                }
            }
            m_entries.erase(forget->second);
            idle.erase(forget);
        }
    }

    mutable std::mutex m_lock;
    const size_t m_bound;
    const std::shared_ptr<CStandingClock> m_clock;
    Entries m_entries;
    uint64_t m_idleCount = 0;
    // The keys no table holds, by when they were let go: those without standing, and the rest.
    std::map<uint64_t, typename Entries::iterator> m_idleWithout;
    std::map<uint64_t, typename Entries::iterator> m_idleWith;
};

} // namespace util
