#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

// The order in which the entries of a capped table were last seen. When the table is full,
// the entry seen longest ago gives way to a newcomer: whoever filled the table first cannot
// keep others out for good. Every operation takes logarithmic time.
template <class Key>
class TSeenOrder {
public:
    // `key` becomes the entry seen last.
    void Touch(const Key& key) {
        auto found = m_stamps.find(key);
        if (found == m_stamps.end()) {
            found = m_stamps.emplace(key, ++m_clock).first;
            m_byStamp.emplace(m_clock, key);
            return;
        }
        // The entry moves to the end of the order without a new allocation.
        auto entry = m_byStamp.extract(found->second);
        found->second = entry.key() = ++m_clock;
        m_byStamp.insert(m_byStamp.end(), std::move(entry));
    }

    void Erase(const Key& key) {
        auto found = m_stamps.find(key);
        if (found == m_stamps.end())
            return;
        m_byStamp.erase(found->second);
        m_stamps.erase(found);
    }

    void Clear() {
        m_stamps.clear();
        m_byStamp.clear();
    }

    // The entry seen longest ago other than `except`; null when there is none.
    const Key* Oldest(const Key& except) const {
        for (auto it = m_byStamp.begin(); it != m_byStamp.end(); ++it)
            if (!(it->second == except))
                return &it->second;
        return nullptr;
    }

    // When `key` was seen last: a later touch gives a greater value; 0 for an unknown key.
    uint64_t Stamp(const Key& key) const {
        auto found = m_stamps.find(key);
        return found == m_stamps.end() ? 0 : found->second;
    }

    bool Contains(const Key& key) const { return m_stamps.count(key) != 0; }
    std::size_t Size() const { return m_stamps.size(); }

private:
    std::map<Key, uint64_t> m_stamps;
    std::map<uint64_t, Key> m_byStamp; // seen longest ago first
    uint64_t m_clock = 0;
};
