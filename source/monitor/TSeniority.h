#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

// The entries of a capped table that stations on the Ethernet segment fill, each with its
// rank (when it was first admitted: a smaller rank was admitted earlier) and the period in
// which it was last heard. A full table refuses newcomers and entries leave only when their
// own ageing says so: whoever answers keeps its place, however many others come. Every
// operation takes logarithmic time, but for the walks.
template <class Key>
class TSeniority {
public:
    struct Entry {
        uint64_t rank;
        int64_t heard;
    };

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

    // Admits `key` (not yet admitted) with `rank`, a rank no other entry holds.
    void Admit(const Key& key, uint64_t rank, int64_t now) {
        m_entries.emplace(key, Entry{rank, now});
        m_byRank.emplace(rank, key);
    }
    void Hear(const Key& key, int64_t now) {
        auto found = m_entries.find(key);
        if (found != m_entries.end())
            found->second.heard = now;
    }
    void Erase(const Key& key) {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        m_byRank.erase(found->second.rank);
        m_entries.erase(found);
    }
    void Clear() {
        m_entries.clear();
        m_byRank.clear();
    }

    // The entry admitted last other than `except`; null when there is none.
    const Key* Newest(const Key& except) const {
        for (auto it = m_byRank.rbegin(); it != m_byRank.rend(); ++it)
            if (!(it->second == except))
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
    std::map<Key, Entry> m_entries;
    std::map<uint64_t, Key> m_byRank;
};
