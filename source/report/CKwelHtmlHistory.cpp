/*
 * Turns the text of adapter history files into HTML table rows by comparing each block of adapters
 * with the one before it. The reading loop sends a line that starts with the word "snapshot" to
 * the header step and other non-blank lines to the device step, which fills the current map. The
 * comparison runs when the next header arrives, because a block is known to be complete only then.
 * Both maps and the time are members, so a block begun in one stream is finished by the next call.
 */
#include "report/CKwelHtmlHistory.h"

#include "report/ReportText.h"

namespace {

const char* const kBlanks = " \t\r\v\f";

} // namespace

CKwelHtmlHistory::CKwelHtmlHistory(std::ostream& out) : m_out(out) {}

void CKwelHtmlHistory::parseHistoryStream(std::istream& in) {
    std::string line;
    bool tooLong = false;
    while (ReadLine(in, line, tooLong)) {
        if (tooLong)
            continue;
        const size_t start = line.find_first_not_of(kBlanks);
        if (start == std::string::npos)
            continue;
        // A word that ends the line has no blank after it, so the search gives npos; the minimum
        // turns that into the line length, and the later substr(end) yields an empty string
        // instead of throwing.
        const size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
        if (line.compare(start, end - start, "snapshot") == 0) {
            if (!Header(line.substr(end)))
                return;
        } else {
            DeviceLine(line, start);
        }
    }
}

bool CKwelHtmlHistory::ReadLine(std::istream& in, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good())
        return false;
    // Reading the buffer directly sets no stream flags, so the end is marked by hand. A last line
    // without a newline is still returned as a line; the call after it reports the end.
    int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
        in.setstate(std::ios::eofbit);
        return false;
    }
    // The rest of an overlong line is consumed but not stored, which bounds memory and lets the
    // next call begin at a real line start. A line of exactly 4096 bytes is still accepted.
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = buffer->sbumpc()) {
        if (line.size() < cMaxLine)
            line += static_cast<char>(c);
        else
            tooLong = true;
    }
    return true;
}

// When the header of block C arrives, m_current holds B and m_previous holds A. With A = {1, 2}
// and B = {2, 3} this writes 3 as new and 1 as gone, stamped with B's time, since m_time changes
// after the comparison.
bool CKwelHtmlHistory::Header(const std::string& rest) {
    for (const auto& entry : m_current)
        if (m_previous.count(entry.first) == 0)
            itemNew(entry);
    for (const auto& entry : m_previous)
        if (m_current.count(entry.first) == 0)
            itemDel(entry);
    m_previous.swap(m_current);
    m_current.clear();
    std::time_t time = 0;
    if (!ReportText::ParseHistoryTime(rest, time))
        return false;
    m_time = time;
    return true;
}

void CKwelHtmlHistory::DeviceLine(const std::string& line, size_t macStart) {
    const size_t macEnd = std::min(line.find_first_of(kBlanks, macStart), line.size());
    const std::string mac = line.substr(macStart, macEnd - macStart);
    DeviceInfo info;
    // The MT value is the next word on the line (with an empty MT entry that is the first
    // word of the name); the name is the rest of the line with the blank before it.
    const size_t mtStart = line.find_first_not_of(kBlanks, macEnd);
    if (mtStart != std::string::npos) {
        const size_t mtEnd = std::min(line.find_first_of(kBlanks, mtStart), line.size());
        info.mt = line.substr(mtStart, mtEnd - mtStart);
        info.name = line.substr(mtEnd);
    }
    // A full block still takes a line for a MAC it already holds, and that later line replaces the
    // entry.
    if (m_current.size() >= cMaxDevices && m_current.count(mac) == 0)
        return;
    m_current[mac] = info;
}

void CKwelHtmlHistory::itemNew(const DeviceMap::value_type& entry) {
    PrintHTMLLine(entry, "new");
}

void CKwelHtmlHistory::itemDel(const DeviceMap::value_type& entry) {
    PrintHTMLLine(entry, "gone");
}

void CKwelHtmlHistory::PrintHTMLLine(const DeviceMap::value_type& entry, const char* action) {
    // Adapters listed before the first readable header have no time, so their rows get an empty
    // time cell.
    const std::string time = m_time ? ReportText::HistoryTime(*m_time) : std::string();
    m_out << "<tr>"
          << "  <td>" << time << "</td>"
          << "  <td>" << action << "</td>"
          << "  <td>" << ReportText::EscapeMarkup(entry.first) << "</td>"
          << "  <td>" << ReportText::EscapeMarkup(entry.second.mt) << "</td>"
          << "  <td>" << ReportText::EscapeMarkup(entry.second.name) << "</td>"
          << "</tr>";
}
