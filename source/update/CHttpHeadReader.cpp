/*
 * Collects response bytes in one buffer and cuts complete lines off its front. Feed appends,
 * TakeLines advances m_lineStart past each line, OverCap measures what was taken plus the
 * unfinished line, and DropTakenLines reclaims the space. Once the block is complete, TakeRest
 * hands over what lies behind it.
 */
#include "update/CHttpHeadReader.h"

#include "log/debug.h"
#include "update/HttpSocket.h"
#include "util/TextEscape.h"

CHttpHeadReader::CHttpHeadReader(uint64_t cap, const char* tag) : m_cap(cap), m_tag(tag) {}

CHttpHeadReader::Result CHttpHeadReader::Feed(const char* data, size_t size) {
    // Bytes fed after completion are not stored, so the caller must handle later body data itself.
    if (m_bComplete)
        return kComplete;
    m_buffer.append(data, size);
    const Result result = m_bTaking ? TakeLines() : kMore;
    if (result == kTooLarge || OverCap())
        return kTooLarge;
    DropTakenLines();
    return result;
}

std::string CHttpHeadReader::TakeRest() {
    std::string rest = m_buffer.substr(m_lineStart);
    m_buffer.clear();
    m_lineStart = m_scanned = 0;
    return rest;
}

CHttpHeadReader::Result CHttpHeadReader::TakeLines() {
    for (;;) {
        const size_t feed = m_buffer.find('\n', m_scanned);
        if (feed == std::string::npos) {
            m_scanned = m_buffer.size();
            return kMore;
        }
        const size_t start = m_lineStart;
        // Testing feed > start keeps a bare line feed from looking at the byte before its line,
        // which does not exist at index 0.
        const size_t end = feed > start && m_buffer[feed - 1] == '\r' ? feed - 1 : feed;
        m_takenBytes += feed + 1 - start;
        m_lineStart = m_scanned = feed + 1;
        if (m_takenBytes > m_cap)
            return kTooLarge;
        if (!m_bStatus) {
            const std::string line = m_buffer.substr(start, end - start);
            if (!ParseHttpStatusLine(line, m_status)) {
                debug_outside("[%s] error: malformed response (%s)\n", m_tag,
                              util::EscapeForLog(line, 256).c_str());
                return kMore;
            }
            m_bStatus = true;
        } else if (end == start) {
            m_bComplete = true;
            return kComplete;
        }
    }
}

// An unfinished line counts too: with a cap of 100, 90 taken bytes and 11 pending ones are
// refused, so a line that never ends cannot grow the buffer.
bool CHttpHeadReader::OverCap() const {
    // Once complete, what follows the header block is body.
    return !m_bComplete && m_takenBytes + (m_buffer.size() - m_lineStart) > m_cap;
}

void CHttpHeadReader::DropTakenLines() {
    // Only when the taken lines are at least as long as what stays, so every byte is
    // moved at most once on average.
    if (m_bComplete || m_lineStart == 0 || m_lineStart < m_buffer.size() - m_lineStart)
        return;
    m_buffer.erase(0, m_lineStart);
    m_scanned -= m_lineStart;
    m_lineStart = 0;
}
