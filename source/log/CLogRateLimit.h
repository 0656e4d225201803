#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Limits log lines of each kind (one format text, from one source) to `lines` in any window
// of `windowMs` milliseconds (`sourceLines` for a kind of a source other than 0), and counts
// the lines it holds back. A kind's count becomes due for its summary one window after its
// first held-back line. Not thread-safe: the log stream calls it under its lock. Times are
// milliseconds of a monotonic clock.
class CLogRateLimit {
public:
    // The table holds this many kinds; further kinds (only a format that is not a
    // literal makes them) share one entry.
    static const size_t cMaxKinds = 2048;
    // Longer format texts are told apart by this many leading bytes.
    static const size_t cMaxTextLength = 200;

    CLogRateLimit(unsigned lines, uint64_t windowMs) : CLogRateLimit(lines, lines, windowMs) {}
    CLogRateLimit(unsigned lines, unsigned sourceLines, uint64_t windowMs);

    // Whether a line of the kind `format` from `source` may be written at `now`; a line that
    // may not is counted for the kind's summary.
    bool Admit(const char* format, uint64_t now) { return Admit(format, 0, now); }
    bool Admit(const char* format, uint64_t source, uint64_t now) {
        return Admit(format, source, now, 1) == 1;
    }
    // The same for `lines` lines at once: how many may be written, the others counted.
    unsigned Admit(const char* format, uint64_t source, uint64_t now, unsigned lines);

    // Whether some kind holds back lines, and whether one is due for its summary at `now`.
    bool Pending() const { return m_pending > 0; }
    bool Due(uint64_t now) const { return m_pending > 0 && now >= m_nextDue; }

    // Hands each due kind's count, its format text (escaped to stay on one line) and its
    // source to `summary`, and starts counting afresh; with `all`, every kind with a count is
    // due.
    using Summary = std::function<void(unsigned count, const std::string& format, uint64_t source)>;
    void TakeDue(uint64_t now, bool all, const Summary& summary);

private:
    struct Key {
        std::string_view text;
        uint64_t source;
        bool operator==(const Key& other) const { return source == other.source && text == other.text; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return std::hash<std::string_view>()(key.text) ^ std::hash<uint64_t>()(key.source) * 31;
        }
    };
    struct Kind {
        std::string text;
        uint64_t source = 0;
        unsigned lines = 1;
        std::vector<uint64_t> times; // of the last admitted lines, a ring of at most `lines`
        size_t oldest = 0;           // index of the oldest time once the ring is full
        unsigned suppressed = 0;
        uint64_t summaryDue = 0;
    };

    Kind& Find(const char* format, uint64_t source);
    bool AdmitInto(Kind& kind, uint64_t now) const;
    static std::string Escaped(const std::string& text);

    unsigned m_lines;
    unsigned m_sourceLines;
    uint64_t m_window;
    std::unordered_map<Key, std::unique_ptr<Kind>, KeyHash> m_kinds; // keys view Kind::text
    Kind m_others;
    size_t m_pending = 0; // kinds with a count
    uint64_t m_nextDue = 0;
};
