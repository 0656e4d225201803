#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Limits log lines of each kind (one format text) to `lines` in any window of `windowMs`
// milliseconds, and counts the lines it holds back. A kind's count becomes due for its
// summary one window after its first held-back line. Not thread-safe: the log stream
// calls it under its lock. Times are milliseconds of a monotonic clock.
class CLogRateLimit {
public:
    // The table holds this many kinds; further kinds (only a format that is not a
    // literal makes them) share one entry.
    static const size_t cMaxKinds = 512;
    // Longer format texts are told apart by this many leading bytes.
    static const size_t cMaxTextLength = 200;

    CLogRateLimit(unsigned lines, uint64_t windowMs);

    // Whether a line of the kind `format` may be written at `now`; a line that may not is
    // counted for the kind's summary.
    bool Admit(const char* format, uint64_t now);

    // Whether some kind holds back lines, and whether one is due for its summary at `now`.
    bool Pending() const { return m_pending > 0; }
    bool Due(uint64_t now) const { return m_pending > 0 && now >= m_nextDue; }

    // Hands each due kind's count and its format text (escaped to stay on one line) to
    // `summary`, and starts counting afresh; with `all`, every kind with a count is due.
    using Summary = std::function<void(unsigned count, const std::string& format)>;
    void TakeDue(uint64_t now, bool all, const Summary& summary);

private:
    struct Kind {
        std::string text;
        std::vector<uint64_t> times; // of the last admitted lines, a ring of at most `lines`
        size_t oldest = 0;           // index of the oldest time once the ring is full
        unsigned suppressed = 0;
        uint64_t summaryDue = 0;
    };

    Kind& Find(const char* format);
    bool AdmitInto(Kind& kind, uint64_t now) const;
    static std::string Escaped(const std::string& text);

    unsigned m_lines;
    uint64_t m_window;
    std::unordered_map<std::string_view, std::unique_ptr<Kind>> m_kinds; // keys view Kind::text
    Kind m_others;
    size_t m_pending = 0; // kinds with a count
    uint64_t m_nextDue = 0;
};
