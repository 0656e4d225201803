#pragma once

#include <cstdint>
#include <string>

// Counts the newcomers that a full table refuses and writes their count in at most one line
// per window: the first refusal after a quiet window at once, later ones when the window
// has passed (at the next refusal or the owner's next `Flush`). The table's own churn, not
// the rate of newcomers, then decides how much it logs. Not thread-safe: the table's owner
// calls it under the table's lock. Times are milliseconds of a monotonic clock.
class CRefusalLog {
public:
    static const uint64_t cWindowMs = 10000;

    // `table` names the table in the line, with its module tag: "[faq] device table".
    explicit CRefusalLog(std::string table, uint64_t windowMs = cWindowMs);

    // Counts one refused newcomer.
    void Refused(uint64_t now);
    // Writes the count held back once its window has passed.
    void Flush(uint64_t now);

    // Refusals counted in all.
    uint64_t Total() const { return m_total; }

private:
    void Write(uint64_t now);

    std::string m_table;
    uint64_t m_window;
    unsigned m_pending = 0; // refused since the last line
    bool m_written = false;
    uint64_t m_lastLine = 0;
    uint64_t m_total = 0;
};
