/*
 * Turns a Release file into a map from name to MD5 and an optional Valid-Until text, and converts
 * such date texts to UTC. The constructor runs scan over the stream; dataBlock takes the two
 * fields from a stanza and hands each MD5Sum line to addCheckSum, which fills the map that
 * getCheckSum searches. parseDate is static and touches no parser state: it splits the text into
 * words and gives them to strict helpers, so one bad word fails the whole date.
 */
#include "update/CReleaseParser.h"

#include "util/ParseDecimal.h"

#include <algorithm>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// A field of exactly `width` decimal digits, at most `maximum`.
bool ReadField(const std::string& text, size_t width, uint64_t maximum, uint64_t& value) {
    return text.size() == width && util::ParseDecimal(text, value) && value <= maximum;
}

// "Jan" .. "Dec" -> 1 .. 12; 0 for anything else.
int MonthNumber(const std::string& name) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto found = std::find(std::begin(kMonths), std::end(kMonths), name);
    return found == std::end(kMonths) ? 0 : static_cast<int>(found - std::begin(kMonths)) + 1;
}

bool IsWeekday(const std::string& word) {
    static const char* const kDays[] = {"Mon,", "Tue,", "Wed,", "Thu,", "Fri,", "Sat,", "Sun,"};
    return std::find(std::begin(kDays), std::end(kDays), word) != std::end(kDays);
}

// "HH:MM:SS" -> seconds of the day (a leap second 60 is allowed).
bool ReadTimeOfDay(const std::string& text, long& seconds) {
    uint64_t hours = 0, minutes = 0, secs = 0;
    // The length is tested first, which keeps the fixed positions and the substr calls inside the
    // text.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !ReadField(text.substr(0, 2), 2, 23, hours) ||
        !ReadField(text.substr(3, 2), 2, 59, minutes) || !ReadField(text.substr(6, 2), 2, 60, secs))
        return false;
    // 23:59:60 gives 86400, which parseDate carries into the next day.
    seconds = static_cast<long>(hours * 3600 + minutes * 60 + secs);
    return true;
}

// The zone's offset east of UTC in seconds.
bool ReadZone(const std::string& text, long& offset) {
    if (text == "UTC" || text == "GMT" || text == "Z") {
        offset = 0;
        return true;
    }
    uint64_t hours = 0, minutes = 0;
    if (text.size() != 5 || (text[0] != '+' && text[0] != '-') ||
        !ReadField(text.substr(1, 2), 2, 23, hours) || !ReadField(text.substr(3, 2), 2, 59, minutes))
        return false;
    // "-0530" gives -(5 * 3600 + 30 * 60) = -19800.
    offset = static_cast<long>(hours * 3600 + minutes * 60) * (text[0] == '-' ? -1 : 1);
    return true;
}

} // namespace

CReleaseParser::CReleaseParser(std::istream& in) {
    scan(in);
}

std::string CReleaseParser::getCheckSum(const std::string& name) const {
    auto it = m_checkSums.find(name);
    return it == m_checkSums.end() ? std::string() : it->second;
}

void CReleaseParser::addCheckSum(const std::string& line) {
    std::istringstream words(line);
    std::string md5;
    std::string size;
    std::string name;
    words >> md5 >> size >> name;
    // A line with fewer than three words leaves name empty and is skipped; a repeated name keeps
    // the last MD5.
    if (!name.empty() && !md5.empty())
        m_checkSums[name] = md5;
}

int CReleaseParser::dataBlock(const Stanza& stanza) {
    if (stanza.count("Valid-Until") != 0)
        m_validUntil = getEntryString(stanza, "Valid-Until");
    // Valid-Until is already stored at this point, so a stanza without MD5Sum still supplies it
    // although -1 is returned.
    auto it = stanza.find("MD5Sum");
    if (it == stanza.end())
        return -1;
    for (const auto& line : it->second)
        addCheckSum(line);
    return 0;
}

bool CReleaseParser::parseDate(const std::string& text, boost::posix_time::ptime& time) {
    std::istringstream in(text);
    std::vector<std::string> words{std::istream_iterator<std::string>(in),
                                   std::istream_iterator<std::string>()};
    if (words.size() == 6 && IsWeekday(words.front()))
        words.erase(words.begin());
    uint64_t day = 0, year = 0;
    long seconds = 0, offset = 0;
    // The day's own length is passed as the width, so "1" and "01" both pass; zero needs its own
    // test because ReadField has only an upper limit.
    if (words.size() != 5 || words[0].size() > 2 || !ReadField(words[0], words[0].size(), 31, day) ||
        day == 0)
        return false;
    const int month = MonthNumber(words[1]);
    if (month == 0 || !ReadField(words[2], 4, 9999, year) || !ReadTimeOfDay(words[3], seconds) ||
        !ReadZone(words[4], offset))
        return false;
    try {
        const boost::gregorian::date date(static_cast<unsigned short>(year),
                                          static_cast<unsigned short>(month),
                                          static_cast<unsigned short>(day));
        // A zone east of UTC is ahead of it, so the offset is subtracted: 01:00:00 +0200 is 3600 -
        // 7200 = -3600 seconds, 23:00 of the day before. time is assigned only here, so a failed
        // parse leaves it as it was.
        time = boost::posix_time::ptime(date, boost::posix_time::seconds(seconds - offset));
        return true;
    } catch (const std::exception&) {
        return false; // no such day (31 Feb) or a year before the calendar's range
    }
}
