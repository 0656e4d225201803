#pragma once

#include "util/CLowestMemo.h"
#include "util/TStandingRegister.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

// The entries of a capped table that stations on the Ethernet segment fill, each with the
// period in which it was last heard. Their standing lives in a register that outlives the
// table (a rescan, a refresh, a new network layer): the table holds each entry's key there
// while it keeps the entry, and tells the register which entries it publishes in the network
// model, which is what earns standing. A full table refuses newcomers but one whose standing
// is greater than its lowest entry's, which takes that entry's place; equal standing keeps
// the entry, and a newcomer without standing is always refused. Keys published alike gain
// alike, so two stations never push each other out in turn, and the network that keeps
// answering keeps its place however many others come.
template <class Key>
class TStandingTable {
public:
    using Register = util::TStandingRegister<Key>;

    struct Entry {
        int64_t heard;          // the period it was last heard in, on the owner's clock
        uint64_t admitted = 0;  // the table's count of admissions: among equals, later gives way
        bool published = false; // earns standing while heard
    };

    // `grace`: how long an entry this table stops publishing keeps its standing.
    TStandingTable(Register& standings, uint64_t grace) : m_standings(&standings), m_grace(grace) {}
    ~TStandingTable() { Clear(); }
    TStandingTable(TStandingTable&& other) noexcept
        : m_standings(other.m_standings), m_grace(other.m_grace),
          m_entries(std::exchange(other.m_entries, {})), m_admissions(other.m_admissions) {
        ++other.m_version;
    }
    TStandingTable& operator=(TStandingTable&& other) noexcept {
        if (this != &other) {
            Clear();
            m_standings = other.m_standings;
            m_grace = other.m_grace;
            m_entries = std::exchange(other.m_entries, {});
            m_admissions = other.m_admissions;
            ++m_version;
            ++other.m_version;
        }
        return *this;
    }
    TStandingTable(const TStandingTable&) = delete;
    TStandingTable& operator=(const TStandingTable&) = delete;

    const Entry* Find(const Key& key) const {
        auto found = m_entries.find(key);
        return found == m_entries.end() ? nullptr : &found->second;
    }
    bool Contains(const Key& key) const { return m_entries.count(key) != 0; }
    std::size_t Size() const { return m_entries.size(); }
    // The key's standing at `now` (of the register's clock), whether this table holds it or not.
    uint64_t Standing(const Key& key, uint64_t now) const { return m_standings->Standing(key, now); }
    uint64_t Standing(const Key& key) const { return m_standings->Standing(key); }

    // Admits `key`, heard in period `heard`; a key admitted already keeps its entry.
    void Admit(const Key& key, int64_t heard) {
        if (Contains(key))
            return;
        m_standings->Hold(key);
        m_entries.emplace(key, Entry{heard, ++m_admissions, false});
        ++m_version;
    }
    // The entry was heard in period `heard`; a published one earns up to `age` from now.
    void Hear(const Key& key, int64_t heard, uint64_t age) {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        found->second.heard = heard;
        if (found->second.published)
            m_standings->Hear(key, age);
    }
    // Every published entry earns up to `age` from now, as if heard: in a time whose frames
    // the kernel dropped, its answers may have been lost.
    void HearPublished(uint64_t age) {
        for (const auto& entry : m_entries)
            if (entry.second.published)
                m_standings->Hear(entry.first, age);
    }
    // The entry is published in the network model, heard now: it earns up to `age` from now.
    void Publish(const Key& key, uint64_t age) {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        if (found->second.published) {
            m_standings->Hear(key, age);
            return;
        }
        found->second.published = true;
        m_standings->Publish(key, age);
    }
    // The entry stays, but is no longer published.
    void Unpublish(const Key& key) {
        auto found = m_entries.find(key);
        if (found == m_entries.end() || !found->second.published)
            return;
        found->second.published = false;
        m_standings->Unpublish(key, m_grace);
    }
    void Erase(const Key& key) {
        Unpublish(key);
        if (m_entries.erase(key) == 0)
            return;
        m_standings->Release(key);
        ++m_version;
    }
    void Clear() {
        for (const auto& entry : m_entries) {
            if (entry.second.published)
                m_standings->Unpublish(entry.first, m_grace);
            m_standings->Release(entry.first);
        }
        m_entries.clear();
        ++m_version;
    }

    // The entry that a full table gives up for `newcomer`: its lowest other than `keep`, when
    // the newcomer stands higher. Null otherwise (a newcomer without standing included).
    const Key* GivingWayTo(const Key& newcomer, const Key& keep) const {
        const uint64_t now = m_standings->Now();
        const uint64_t standing = m_standings->Standing(newcomer, now);
        if (standing == 0 || m_lowest.Refuses(standing, now, m_version))
            return nullptr;
        uint64_t lowestStanding = 0;
        auto lowest = FindLowest(nullptr, now, lowestStanding);
        m_lowest.Note(lowestStanding, now, m_version);
        if (lowest != m_entries.end() && Same(lowest->first, keep))
            lowest = FindLowest(&keep, now, lowestStanding);
        if (lowest == m_entries.end() || lowestStanding >= standing)
            return nullptr;
        return &lowest->first;
    }

    // Calls `visit(key, entry)` for every entry, in key order.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (const auto& entry : m_entries)
            visit(entry.first, entry.second);
    }

private:
    using Entries = std::map<Key, Entry>;
    static bool Same(const Key& a, const Key& b) { return !(a < b) && !(b < a); }

    // The lowest entry other than `skip` (null: none skipped); among equals, the one admitted
    // later.
    typename Entries::const_iterator FindLowest(const Key* skip, uint64_t now, uint64_t& standing) const {
        return m_standings->Lowest(
            m_entries.begin(), m_entries.end(),
            [skip](const auto& entry) { return !skip || !Same(entry.first, *skip); },
            [](const auto& entry) -> const Key& { return entry.first; },
            [](const auto& a, const auto& b) { return a.second.admitted > b.second.admitted; }, now,
            standing);
    }

    Register* m_standings;
    uint64_t m_grace;
    Entries m_entries;
    uint64_t m_admissions = 0;
    uint64_t m_version = 0;             // of the entries: a change makes the lowest found stale
    mutable util::CLowestMemo m_lowest; // newcomers refused in a flood need no walk
};
