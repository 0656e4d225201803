#pragma once

#include "log/CLogRateLimit.h"
#include "log/debug.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

// The one log stream behind `debug` and `CLogFile`: the stream, the line-start flag, the
// log file with its rotation by size, and the rate limit of lines caused by outside input,
// all under one lock so that a write can rotate the file it writes to. Each thread gathers
// the calls of a line and writes the line whole.
class CLogStream {
public:
    // Where a line comes from: the service itself (never held back), outside input (limited
    // per kind), or frames of one source (limited per kind and source).
    struct Origin {
        bool limited;
        uint64_t source;
    };
    static constexpr Origin cPlain{false, 0};
    static constexpr Origin cOutside{true, 0};
    static Origin Source(uint64_t source) { return Origin{true, source}; }

    static CLogStream& Instance();

    // One `debug` call. The first call of a line decides, by its origin and format, whether
    // the line is written or held back.
    int Write(const char* format, va_list args, Origin origin);
    // How many of `lines` lines of `format` from `origin`, starting now, are written: the
    // limit asked before the caller makes their arguments; those held back are counted so.
    // A line of several calls held back holds back the thread's calls up to its end.
    unsigned Admits(const char* format, Origin origin, unsigned lines);
    // Writes what a thread gathered of a line it never ended (the thread is ending).
    void WriteUnfinished(const std::string& text);

    // Makes `stream` the log stream and closes `previous` unless it is that stream.
    void Replace(FILE* stream, FILE* previous);

    // Opens `current` for appending as the log file and log stream; with `previous` set,
    // a write that would take the file past the rotation size first rotates it there.
    void OpenFile(const std::string& current, const std::string& previous);
    // current -> previous (replacing it), then a new current file.
    void RotateFile(const std::string& current, const std::string& previous);

    // New limits, or a new clock (empty: the monotonic clock). Held-back lines are
    // summarised first, then counting starts afresh.
    void SetLimits(const CLogLimits& limits);
    void SetClock(std::function<uint64_t()> clock);

private:
    CLogStream();

    // At the first call of a line: due summaries, then whether the line may be written (how
    // many of `lines` such lines).
    bool StartLine(const char* format, Origin origin) { return StartLines(format, origin, 1) == 1; }
    unsigned StartLines(const char* format, Origin origin, unsigned lines);
    void WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteText(const char* text, size_t length, bool newlineInFormat);
    bool MakeRoom(size_t length);
    void RotateLocked();
    void WriteSummaries(uint64_t now, bool all);
    void Restart(const CLogLimits& limits);
    uint64_t Now() const { return m_clock ? m_clock() : MonotonicNow(); }
    static uint64_t MonotonicNow();
    static FILE* OpenForAppend(const std::string& path);

    std::mutex m_lock;
    FILE* m_df = nullptr; // the log stream; null: log nothing
    int m_dnl = 1;        // the next call starts a line
    // The log file as CLogFile opened it last, its paths and the bytes it holds.
    FILE* m_logfile = nullptr;
    std::string m_current;
    std::string m_previous; // empty: no rotation by size
    uint64_t m_written = 0;
    bool m_rotationFailed = false; // lines that do not fit are dropped until the next rotation
    CLogLimits m_limits;
    std::function<uint64_t()> m_clock;
    CLogRateLimit m_rateLimit;
};
