#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The product names the updater has seen, each with the UTC time it was last seen. The
// names come from text of devices on the LAN, so the set is bounded: a name that could not
// be one word of a line is refused, and when the set is full the name seen longest ago
// gives way (of names seen at the same time, the one added first).
//
// The product file holds one product a line, in the order the names were added: the name,
// a tab and the time in whole seconds since 1970-01-01 UTC.
class CProductsSeen {
public:
    using Time = boost::posix_time::ptime;
    static constexpr size_t kMaxProducts = 1024;
    static constexpr size_t kMaxNameLength = 256;

    enum Outcome {
        eRefused,  // not a product name
        eKnown,    // seen before; its time is now the given one
        eAdded,    // new
        eReplaced, // new, in place of the name seen longest ago
    };

    // Records that the product was seen at `now` (whole seconds).
    Outcome Note(const std::string& name, Time now);

    // 1 to 256 bytes, none of them white space or a control character.
    static bool IsProductName(const std::string& name);

    std::set<std::string> Names() const;
    // The names in the order they were added, with their times.
    std::vector<std::pair<std::string, Time>> Entries() const;
    size_t Size() const { return m_byName.size(); }

    // The product file's text.
    std::string Format() const;
    // Adds the products of a product file's text in line order. A line of a name only (the
    // file's older form) takes `now`, as does a time later than `now`. Returns the number
    // of lines that hold no product and are not empty.
    size_t Parse(const std::string& text, Time now);

private:
    struct Entry {
        Time seen;
        uint64_t order; // when the name was added
    };
    using Age = std::pair<Time, uint64_t>; // oldest first

    std::map<std::string, Entry> m_byName;
    std::map<Age, std::string> m_byAge;
    uint64_t m_nextOrder = 0;
};
