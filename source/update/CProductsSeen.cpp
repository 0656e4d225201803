/*
 * Keeps two maps in step: one finds a product by name, the other, keyed by time and then order
 * number, has the entry to evict at its front. Note is the only code here that changes them, and
 * Parse feeds file lines through it, so loaded names meet the same checks and limit as live ones.
 * Format writes by order number, so reading the text back keeps the names' relative order.
 */
#include "update/CProductsSeen.h"

#include "util/ParseDecimal.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <sstream>

namespace {

using Time = CProductsSeen::Time;

const Time kEpoch(boost::gregorian::date(1970, 1, 1));
// 9999-12-31 23:59:59, the last second the calendar holds.
const uint64_t kLastSecond = 253402300799;

// Drops the fraction, so 12:00:00.2 and 12:00:00.9 tie and the order number decides which is
// older.
Time WholeSeconds(Time time) {
    return Time(time.date(), boost::posix_time::seconds(time.time_of_day().total_seconds()));
}

std::string Trimmed(const std::string& line) {
    const char* const blanks = " \r"; // a tab separates the fields
    const size_t first = line.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

} // namespace

bool CProductsSeen::IsProductName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7F;
    });
}

CProductsSeen::Outcome CProductsSeen::Note(const std::string& name, Time now) {
    if (!IsProductName(name) || now.is_special())
        return eRefused;
    now = WholeSeconds(now);
    auto known = m_byName.find(name);
    if (known != m_byName.end()) {
        Entry& entry = known->second;
        // The age key is built from the old time, so it must go before entry.seen changes. The
        // order number is kept: a name seen again holds its place in the file.
        m_byAge.erase(Age(entry.seen, entry.order));
        entry.seen = now;
        m_byAge.emplace(Age(now, entry.order), name);
        return eKnown;
    }
    Outcome outcome = eAdded;
    if (m_byName.size() >= kMaxProducts) {
        auto oldest = m_byAge.begin();
        // The name is read through the age entry, so that entry is erased last.
        m_byName.erase(oldest->second);
        m_byAge.erase(oldest);
        outcome = eReplaced;
    }
    // Never reused, so two names seen in the same second still have distinct age keys.
    const uint64_t order = m_nextOrder++;
    m_byName.emplace(name, Entry{now, order});
    m_byAge.emplace(Age(now, order), name);
    return outcome;
}

std::set<std::string> CProductsSeen::Names() const {
    std::set<std::string> names;
    for (const auto& product : m_byName)
        names.insert(product.first);
    return names;
}

std::vector<std::pair<std::string, Time>> CProductsSeen::Entries() const {
    // m_byName is sorted by name; this map sorts by order number instead.
    std::map<uint64_t, std::pair<std::string, Time>> byOrder;
    for (const auto& product : m_byName)
        byOrder.emplace(product.second.order, std::make_pair(product.first, product.second.seen));
    std::vector<std::pair<std::string, Time>> entries;
    for (auto& entry : byOrder)
        entries.push_back(std::move(entry.second));
    return entries;
}

std::string CProductsSeen::Format() const {
    std::string text;
    for (const auto& entry : Entries()) {
        const long seconds = (entry.second - kEpoch).total_seconds();
        // A time before 1970 is written as 0.
        text += entry.first + "\t" + std::to_string(std::max(seconds, 0L)) + "\n";
    }
    return text;
}

size_t CProductsSeen::Parse(const std::string& text, Time now) {
    size_t skipped = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.empty())
            continue;
        const size_t tab = line.find('\t');
        Time seen = now;
        uint64_t seconds = 0;
        if (tab != std::string::npos) {
            // The upper bound keeps the sum below within the calendar.
            if (!util::ParseDecimal(line.substr(tab + 1), seconds) || seconds > kLastSecond) {
                ++skipped;
                continue;
            }
            seen = std::min(now, kEpoch + boost::posix_time::seconds(static_cast<long>(seconds)));
        }
        // Without a tab, substr(0, npos) gives the whole line. A repeated name is not skipped: it
        // takes the later line's time, even an earlier one.
        if (Note(line.substr(0, tab), seen) == eRefused)
            ++skipped;
    }
    return skipped;
}
