/*
 * Counts log lines per format text and source and holds back those beyond the limit. Admit finds
 * or creates the kind, asks AdmitInto line by line and counts the refused ones; TakeDue later
 * reports those counts and clears them. Both keep m_pending and m_nextDue current for the caller's
 * checks.
 */
#include "log/CLogRateLimit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// At least 1 line, because AdmitInto indexes the ring and divides by its size.
CLogRateLimit::CLogRateLimit(unsigned lines, unsigned sourceLines, uint64_t windowMs)
    : m_lines(std::max(lines, 1u)), m_sourceLines(std::max(sourceLines, 1u)), m_window(windowMs) {
    m_others.text = "(kinds beyond the table)";
    m_others.lines = m_lines;
}

unsigned CLogRateLimit::Admit(const char* format, uint64_t source, uint64_t now, unsigned lines) {
    Kind& kind = Find(format, source);
    unsigned admitted = 0;
    while (admitted < lines && AdmitInto(kind, now))
        ++admitted;
    if (admitted == lines)
        return admitted;
    if (kind.suppressed == 0) {
        kind.summaryDue = now + m_window;
        // With nothing pending m_nextDue is stale, so the first kind sets it rather than taking
        // the minimum.
        m_nextDue = m_pending++ == 0 ? kind.summaryDue : std::min(m_nextDue, kind.summaryDue);
    }
    kind.suppressed += lines - admitted;
    return admitted;
}

// The ring holds the times of the last admitted lines: a line is admitted when fewer than
// `lines` were, or when the oldest of them has left the window.
bool CLogRateLimit::AdmitInto(Kind& kind, uint64_t now) const {
    if (kind.times.size() < kind.lines) {
        kind.times.push_back(now);
        return true;
    }
    // With 2 lines per 1000 ms and times 0 and 400, a line at 900 is refused; one at 1000 replaces
    // time 0, and 400 becomes the oldest.
    uint64_t& oldest = kind.times[kind.oldest];
    if (now >= oldest && now - oldest < m_window)
        return false;
    oldest = now;
    kind.oldest = (kind.oldest + 1) % kind.times.size();
    return true;
}

CLogRateLimit::Kind& CLogRateLimit::Find(const char* format, uint64_t source) {
    const std::string_view text(format, strnlen(format, cMaxTextLength));
    auto found = m_kinds.find(Key{text, source});
    if (found != m_kinds.end())
        return *found->second;
    if (m_kinds.size() >= cMaxKinds)
        return m_others;
    auto kind = std::make_unique<Kind>();
    kind->text.assign(text);
    kind->source = source;
    kind->lines = source != 0 ? m_sourceLines : m_lines;
    Kind& added = *kind;
    // The key must view the kind's own copy, as the caller's format may not last; the Kind stays
    // put on the heap when the table rehashes.
    m_kinds.emplace(Key{std::string_view(added.text), source}, std::move(kind));
    return added;
}

void CLogRateLimit::TakeDue(uint64_t now, bool all, const Summary& summary) {
    // Counted anew during the walk, in which summary must not call Admit, since an insertion could
    // rehash the table.
    m_pending = 0;
    auto visit = [&](Kind& kind) {
        if (kind.suppressed == 0)
            return;
        if (all || now >= kind.summaryDue) {
            summary(kind.suppressed, Escaped(kind.text), kind.source);
            kind.suppressed = 0;
        } else {
            m_nextDue = m_pending++ == 0 ? kind.summaryDue : std::min(m_nextDue, kind.summaryDue);
        }
    };
    for (auto& entry : m_kinds)
        visit(*entry.second);
    visit(m_others);
}

// Line feeds and other control characters written as escapes, so that the text stays on
// the summary's line; a backslash doubled so that the escapes stay readable.
std::string CLogRateLimit::Escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            // A tab becomes \x09; bytes from 0x80 up pass unchanged.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
