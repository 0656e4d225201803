#include "log/CLogStream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// "[YYYY-mm-dd HH:MM:SS.mmm] "
const size_t cPrefixLength = 26;

// The line a thread is building from several calls: held back as a whole when its first
// call was, else gathered and written whole by the call that ends it. A line the thread
// never ends is written when the thread ends.
struct ThreadLine {
    enum { eNone, eGathering, eHolding } state = eNone;
    std::string text;

    ~ThreadLine() {
        if (state == eGathering && !text.empty())
            CLogStream::Instance().WriteUnfinished(text);
    }
    void Reset() {
        state = eNone;
        text.clear();
    }
};
thread_local ThreadLine t_line;

// Appends one call's formatted text; returns its length (negative on a format error).
int AppendFormatted(std::string& out, const char* format, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    const int count = std::vsnprintf(small, sizeof small, format, args);
    if (count > 0 && count < static_cast<int>(sizeof small)) {
        out.append(small, static_cast<size_t>(count));
    } else if (count > 0) {
        const size_t start = out.size();
        out.resize(start + static_cast<size_t>(count) + 1);
        std::vsnprintf(&out[start], static_cast<size_t>(count) + 1, format, again);
        out.resize(start + static_cast<size_t>(count));
    }
    va_end(again);
    return count;
}

size_t FormatPrefix(char (&prefix)[48]) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    int length =
        std::snprintf(prefix, sizeof prefix, "[%s.%03d] ", stamp, static_cast<int>(now.tv_usec / 1000));
    return length > 0 ? std::min(static_cast<size_t>(length), sizeof prefix - 1) : 0;
}

uint64_t FileSize(FILE* stream) {
    struct stat status {};
    return stream && fstat(fileno(stream), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

} // namespace

CLogStream& CLogStream::Instance() {
    // Never destroyed: threads and destructors of other static objects may log until the
    // process is gone.
    static CLogStream* instance = new CLogStream();
    return *instance;
}

CLogStream::CLogStream()
    : m_rateLimit(m_limits.outsideLines, m_limits.sourceLines, m_limits.outsideWindowMs) {}

uint64_t CLogStream::MonotonicNow() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int CLogStream::Write(const char* format, va_list args, Origin origin) {
    ThreadLine& line = t_line;
    const bool ends = std::strchr(format, '\n') != nullptr;
    if (line.state == ThreadLine::eHolding) {
        if (ends)
            line.Reset();
        return 0;
    }
    if (line.state == ThreadLine::eNone) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!StartLine(format, origin)) {
            if (!ends)
                line.state = ThreadLine::eHolding;
            return 0;
        }
        if (ends) {
            // A line of one call, the most common: no gathering.
            const int count = AppendFormatted(line.text, format, args);
            if (count > 0)
                WriteText(line.text.data(), line.text.size(), true);
            line.Reset();
            return count;
        }
    }
    const int count = AppendFormatted(line.text, format, args);
    if (!ends) {
        line.state = ThreadLine::eGathering;
        return count;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_df && !line.text.empty())
        WriteText(line.text.data(), line.text.size(), true);
    line.Reset();
    return count;
}

unsigned CLogStream::Admits(const char* format, Origin origin, unsigned lines) {
    ThreadLine& line = t_line;
    if (line.state == ThreadLine::eGathering)
        return lines; // they continue a line being written
    if (line.state == ThreadLine::eHolding) {
        if (std::strchr(format, '\n'))
            line.Reset(); // the held line ends with the call left out
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    const unsigned admitted = StartLines(format, origin, lines);
    if (admitted == 0 && !std::strchr(format, '\n'))
        line.state = ThreadLine::eHolding; // the calls that continue it follow
    return admitted;
}

unsigned CLogStream::StartLines(const char* format, Origin origin, unsigned lines) {
    if (!m_df)
        return 0;
    const uint64_t now = origin.limited || m_rateLimit.Pending() ? Now() : 0;
    if (m_dnl && m_rateLimit.Due(now))
        WriteSummaries(now, false);
    return origin.limited ? m_rateLimit.Admit(format, origin.source, now, lines) : lines;
}

void CLogStream::WriteUnfinished(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_df)
        return;
    WriteText(text.data(), text.size(), false);
    WriteText("\n", 1, true);
}

void CLogStream::WriteLine(const char* format, ...) {
    if (!m_df)
        return;
    char text[1024]; // room for a summary with the longest escaped format text
    va_list args;
    va_start(args, format);
    int count = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (count > 0)
        WriteText(text, std::min(static_cast<size_t>(count), sizeof text - 1), true);
}

// One call's text with its prefix when it starts a line. The line-start flag follows the
// newline of the format, never one that came in through an argument.
void CLogStream::WriteText(const char* text, size_t length, bool newlineInFormat) {
    if (!MakeRoom(cPrefixLength + length))
        return;
    char prefix[48];
    size_t prefixLength = m_dnl ? FormatPrefix(prefix) : 0;
    m_dnl = newlineInFormat;
    size_t textLength = length;
    bool cutLine = false;
    if (m_df == m_logfile && !m_previous.empty()) {
        // A line longer than the whole rotation size: what the file has room for, ended
        // like the line was.
        const uint64_t room = m_limits.rotateSize > m_written ? m_limits.rotateSize - m_written : 0;
        prefixLength = std::min<uint64_t>(prefixLength, room);
        if (prefixLength + length > room) {
            textLength = room - prefixLength;
            cutLine = textLength > 0 && text[length - 1] == '\n';
        }
    }
    std::fwrite(prefix, 1, prefixLength, m_df);
    std::fwrite(text, 1, cutLine ? textLength - 1 : textLength, m_df);
    if (cutLine)
        std::fputc('\n', m_df);
    std::fflush(m_df);
    m_written += prefixLength + textLength;
}

// Rotates the log file before a write of `length` bytes would take it past the rotation
// size. False when the write must be dropped: the stream is gone, or the file is full and
// could not be rotated.
bool CLogStream::MakeRoom(size_t length) {
    if (m_df != m_logfile || m_previous.empty() || m_written + length <= m_limits.rotateSize)
        return true;
    if (m_rotationFailed)
        return false;
    if (m_written == 0)
        return true; // the new file takes what fits of it
    std::remove(m_previous.c_str());
    if (std::rename(m_current.c_str(), m_previous.c_str()) != 0) {
        m_rotationFailed = true;
        std::fprintf(stderr,
                     "vorlixnetsvc: cannot rotate the log file %s (%s); lines that do not fit are dropped\n",
                     m_current.c_str(), std::strerror(errno));
        return false;
    }
    RotateLocked();
    return m_df != nullptr;
}

void CLogStream::Replace(FILE* stream, FILE* previous) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_df = stream;
    if (previous && previous != stream) {
        if (previous == m_logfile)
            m_logfile = nullptr;
        std::fclose(previous);
    }
}

FILE* CLogStream::OpenForAppend(const std::string& path) {
    // The service runs as root: never follow a link planted at the log's path.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "a");
    if (!stream) {
        // From here on the service logs nothing, so this is the one place to say why.
        int error = errno;
        if (fd >= 0)
            close(fd);
        std::fprintf(stderr, "vorlixnetsvc: cannot open the log file %s (%s); logging stops\n", path.c_str(),
                     std::strerror(error));
    }
    return stream;
}

void CLogStream::OpenFile(const std::string& current, const std::string& previous) {
    std::lock_guard<std::mutex> lock(m_lock);
    FILE* old = m_logfile;
    m_logfile = OpenForAppend(current);
    m_current = current;
    m_previous = previous;
    m_written = FileSize(m_logfile);
    m_rotationFailed = false;
    m_df = m_logfile;
    if (old && old != m_logfile)
        std::fclose(old);
    WriteLine("--- vorlix Network Service %s logfile opened ---\n", ServiceVersion());
}

void CLogStream::RotateFile(const std::string& current, const std::string& previous) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A file opened without a previous name still rotates only when asked to.
    if (!m_previous.empty())
        m_previous = previous;
    m_current = current;
    m_rotationFailed = false;
    std::remove(previous.c_str());
    std::rename(current.c_str(), previous.c_str());
    RotateLocked();
}

// Opens the current name afresh after the old file was renamed (or could not be); the
// banner starts the first line of the new file.
void CLogStream::RotateLocked() {
    FILE* old = m_logfile;
    m_logfile = OpenForAppend(m_current);
    m_written = FileSize(m_logfile);
    m_df = m_logfile;
    if (old && old != m_logfile)
        std::fclose(old);
    m_dnl = 1;
    WriteLine("--- vorlix Network Service %s logfile rotated ---\n", ServiceVersion());
}

void CLogStream::WriteSummaries(uint64_t now, bool all) {
    m_rateLimit.TakeDue(now, all, [this](unsigned count, const std::string& format, uint64_t source) {
        if (source == 0)
            WriteLine("[log] %u similar lines suppressed: %s\n", count, format.c_str());
        else
            WriteLine("[log] %u similar lines suppressed on %012llX: %s\n", count,
                      static_cast<unsigned long long>(source), format.c_str());
    });
}

void CLogStream::SetLimits(const CLogLimits& limits) {
    std::lock_guard<std::mutex> lock(m_lock);
    Restart(limits);
}

void CLogStream::SetClock(std::function<uint64_t()> clock) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_clock = std::move(clock);
    Restart(m_limits);
}

void CLogStream::Restart(const CLogLimits& limits) {
    if (m_rateLimit.Pending())
        WriteSummaries(0, true);
    m_limits = limits;
    m_rateLimit = CLogRateLimit(limits.outsideLines, limits.sourceLines, limits.outsideWindowMs);
}
