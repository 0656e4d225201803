#pragma once

namespace platform {

// A pipe whose write end may be poked from a signal handler: Wake is async-signal-safe
// and never blocks. The read end becomes readable after the first Wake.
class CWakePipe {
public:
    CWakePipe(); // both ends close-on-exec and non-blocking; -1 when the pipe failed
    ~CWakePipe();
    CWakePipe(const CWakePipe&) = delete;
    CWakePipe& operator=(const CWakePipe&) = delete;

    int ReadFd() const { return m_read; }
    void Wake() const;

private:
    int m_read = -1;
    int m_write = -1;
};

} // namespace platform
