#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

// A map of messages being reassembled, bounded in entries. Each entry remembers when it
// was (re)started; when the map is full, a new key pushes out the entry started longest
// ago, whatever its key. A sender cannot keep its own entries by choosing low or high keys.
template <class Key, class Value>
class TBoundedArrivalMap {
public:
    explicit TBoundedArrivalMap(std::size_t limit) : m_limit(limit > 0 ? limit : 1) {}

    std::size_t Size() const { return m_entries.size(); }

    // The entry of `key`, or null.
    Value* Find(const Key& key) {
        auto found = m_entries.find(key);
        return found == m_entries.end() ? nullptr : &found->second.value;
    }

    // (Re)starts the entry of `key` with an empty value; it becomes the newest. `evicted`
    // tells whether the oldest entry was dropped to make room.
    Value& Start(const Key& key, bool& evicted) {
        evicted = false;
        auto found = m_entries.find(key);
        if (found != m_entries.end()) {
            m_byArrival.erase(found->second.arrival);
        } else {
            if (m_entries.size() >= m_limit) {
                m_entries.erase(m_byArrival.begin()->second);
                m_byArrival.erase(m_byArrival.begin());
                evicted = true;
            }
            found = m_entries.emplace(key, Entry()).first;
        }
        found->second.value = Value();
        found->second.arrival = ++m_arrivals;
        m_byArrival.emplace(found->second.arrival, found);
        return found->second.value;
    }

    // Removes the entry of `key` and hands its value over.
    Value Take(const Key& key) {
        Value value;
        auto found = m_entries.find(key);
        if (found != m_entries.end()) {
            value = std::move(found->second.value);
            m_byArrival.erase(found->second.arrival);
            m_entries.erase(found);
        }
        return value;
    }

    void Erase(const Key& key) { Take(key); }

private:
    struct Entry {
        Value value;
        uint64_t arrival = 0;
    };
    using Entries = std::map<Key, Entry>;

    std::size_t m_limit;
    Entries m_entries;
    std::map<uint64_t, typename Entries::iterator> m_byArrival; // oldest first
    uint64_t m_arrivals = 0;
};
