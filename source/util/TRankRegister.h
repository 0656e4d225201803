#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace util {

// A new rank: greater than every rank given before in this process, by any register. A
// smaller rank was given earlier, so ranks of different registers compare too.
uint64_t NextRank();

// The ranks of the keys (stations, devices, records) that capped tables fed from outside
// admitted: the order of each key's first admission, kept while the tables themselves are
// made afresh (a rescan, a refresh, a new network layer). A table holds a key while it
// keeps an entry for it; a held key is never forgotten. Past `bound` keys the register
// forgets those no table holds, the one unheard longest first. Any thread.
template <class Key>
class TRankRegister {
public:
    explicit TRankRegister(size_t bound) : m_bound(bound) {}
    TRankRegister(const TRankRegister&) = delete;
    TRankRegister& operator=(const TRankRegister&) = delete;

    // The key's rank; 0 when it has none.
    uint64_t Find(const Key& key) const {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        return found == m_entries.end() ? 0 : found->second.rank;
    }

    // A table admits the key: its rank, a new one when it has none. The key counts as
    // heard, and stays until every Hold is matched by a Release.
    uint64_t Hold(const Key& key) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end()) {
            found = m_entries.emplace(key, Entry{NextRank(), ++m_clock, 1}).first;
            Trim();
            return found->second.rank;
        }
        Entry& entry = found->second;
        if (entry.holds++ == 0)
            m_idle.erase(entry.heard);
        entry.heard = ++m_clock;
        return entry.rank;
    }

    // A table let the key go; once no table holds it, it may be forgotten.
    void Release(const Key& key) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end() || found->second.holds == 0)
            return;
        if (--found->second.holds == 0) {
            m_idle.emplace(found->second.heard, key);
            Trim();
        }
    }

    // The key answered: it is forgotten after every key unheard longer. A key without a
    // rank gets none.
    void Hear(const Key& key) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        Entry& entry = found->second;
        if (entry.holds == 0) {
            m_idle.erase(entry.heard);
            m_idle.emplace(m_clock + 1, key);
        }
        entry.heard = ++m_clock;
    }

    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entries.size();
    }
    size_t Bound() const { return m_bound; }

private:
    struct Entry {
        uint64_t rank;
        uint64_t heard; // the register's own count of hearings: a later hearing is greater
        size_t holds;
    };

    // Forgets idle keys, unheard longest first, while there are more than the bound.
    void Trim() {
        while (m_entries.size() > m_bound && !m_idle.empty()) {
            auto oldest = m_idle.begin();
            m_entries.erase(oldest->second);
            m_idle.erase(oldest);
        }
    }

    mutable std::mutex m_lock;
    const size_t m_bound;
    uint64_t m_clock = 0;
    std::map<Key, Entry> m_entries;
    std::map<uint64_t, Key> m_idle; // the keys no table holds, by their last hearing
};

} // namespace util
