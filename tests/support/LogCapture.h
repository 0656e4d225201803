#pragma once

#include "log/debug.h"
#include "support/FakeClock.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace vxtest {

// Sends the service log to a temporary file for the lifetime of the object.
class CLogCapture {
public:
    CLogCapture() : m_file(std::tmpfile()) { set_debug_file(m_file); }
    ~CLogCapture() { replace_debug_file(nullptr, m_file); }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    // Safe while other threads log: the file is read at offsets, so the position that
    // their writes use is never moved.
    std::string Text() const {
        std::fflush(m_file);
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = pread(fileno(m_file), buffer, sizeof(buffer), static_cast<off_t>(text.size()))) > 0)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }
    // The log without the "[date time] " stamp in front of each line.
    std::string TextWithoutTimes() const {
        static const size_t cStampLength = 26;
        const std::string text = Text();
        std::string plain;
        for (size_t pos = 0; pos < text.size();) {
            const size_t end = text.find('\n', pos);
            const std::string line =
                text.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
            plain += line.size() > cStampLength && line[0] == '[' ? line.substr(cStampLength) : line;
            pos = end == std::string::npos ? text.size() : end + 1;
        }
        return plain;
    }
    bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }
    // How often `part` occurs in the log.
    size_t Count(const std::string& part) const {
        const std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

private:
    FILE* m_file;
};

// Puts the log's rate limit on a fake clock with the given limits for the lifetime of the
// object; the service's defaults and the monotonic clock come back afterwards.
class CLogLimitsOnClock {
public:
    CLogLimitsOnClock(const FakeClock& clock, const CLogLimits& limits) {
        set_debug_clock(clock.AsFunction());
        set_debug_limits(limits);
    }
    ~CLogLimitsOnClock() {
        set_debug_clock(nullptr);
        set_debug_limits(CLogLimits());
    }
    CLogLimitsOnClock(const CLogLimitsOnClock&) = delete;
    CLogLimitsOnClock& operator=(const CLogLimitsOnClock&) = delete;
};

// Lets a whole window of the rate limit pass between any two lines, so that every line is
// built and written: fuzz targets, which discard their lines, still format each of them.
inline void HoldNoLinesBack() {
    set_debug_clock([] {
        static std::atomic<uint64_t> now{0};
        return now += 24ull * 3600 * 1000;
    });
}

} // namespace vxtest
