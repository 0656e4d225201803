#pragma once

#include "util/TRankRegister.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

// The entries of a capped table that stations on the Ethernet segment fill, each with its
// rank and the period in which it was last heard. The ranks come from a register that
// outlives the table (a rescan, a refresh, a new network layer): a smaller rank was admitted
// earlier, by this table or one before it. The table holds each entry's key in the register
// while it keeps the entry, and lets it go when the entry leaves or the table goes. A full
// table refuses newcomers but for one of an older rank, which takes the place of the newest
// entry: the order is total, so no two stations can push each other out in turn, and the
// network that keeps answering keeps its place however many others come. Every operation
// takes logarithmic time, but for the walks.
template <class Key>
class TSeniority {
public:
    using Register = util::TRankRegister<Key>;

    struct Entry {
        uint64_t rank;
        int64_t heard;
    };

    explicit TSeniority(Register& ranks) : m_ranks(&ranks) {}
    ~TSeniority() { Clear(); }
    TSeniority(TSeniority&& other) noexcept
        : m_ranks(other.m_ranks), m_entries(std::exchange(other.m_entries, {})),
          m_byRank(std::exchange(other.m_byRank, {})) {}
    TSeniority& operator=(TSeniority&& other) noexcept {
        if (this != &other) {
            Clear();
            m_ranks = other.m_ranks;
            m_entries = std::exchange(other.m_entries, {});
            m_byRank = std::exchange(other.m_byRank, {});
        }
        return *this;
    }
    TSeniority(const TSeniority&) = delete;
    TSeniority& operator=(const TSeniority&) = delete;

    const Entry* Find(const Key& key) const {
        auto found = m_entries.find(key);
        return found == m_entries.end() ? nullptr : &found->second;
    }
    bool Contains(const Key& key) const { return m_entries.count(key) != 0; }
    // 0 for a key that is not admitted.
    uint64_t Rank(const Key& key) const {
        const Entry* entry = Find(key);
        return entry ? entry->rank : 0;
    }
    std::size_t Size() const { return m_entries.size(); }

    // Admits `key` with the rank the register holds for it, a new one when it has none;
    // returns the rank. A key admitted already keeps its entry.
    uint64_t Admit(const Key& key, int64_t now) {
        if (const Entry* entry = Find(key))
            return entry->rank;
        const uint64_t rank = m_ranks->Hold(key);
        m_entries.emplace(key, Entry{rank, now});
        m_byRank.emplace(rank, key);
        return rank;
    }
    void Hear(const Key& key, int64_t now) {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        found->second.heard = now;
        m_ranks->Hear(key);
    }
    void Erase(const Key& key) {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        m_byRank.erase(found->second.rank);
        m_entries.erase(found);
        m_ranks->Release(key);
    }
    void Clear() {
        for (const auto& entry : m_entries)
            m_ranks->Release(entry.first);
        m_entries.clear();
        m_byRank.clear();
    }

    // The entry that a full table gives up for `newcomer`: the newest one other than
    // `keep`, when the newcomer's rank is older than that entry's. Null when the newcomer
    // has no rank or none is newer.
    const Key* GivingWayTo(const Key& newcomer, const Key& keep) const {
        const uint64_t rank = m_ranks->Find(newcomer);
        if (rank == 0)
            return nullptr;
        for (auto it = m_byRank.rbegin(); it != m_byRank.rend() && it->first > rank; ++it)
            if (!(it->second == keep))
                return &it->second;
        return nullptr;
    }

    // Calls `visit(key, entry)` for every entry, in key order.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (const auto& entry : m_entries)
            visit(entry.first, entry.second);
    }

private:
    Register* m_ranks;
    std::map<Key, Entry> m_entries;
    std::map<uint64_t, Key> m_byRank;
};
