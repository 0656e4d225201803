#pragma once

#include "platform/CFileDescriptor.h"

namespace platform {

// A self-pipe that wakes a thread waiting on its read end. Wake may be called from any
// thread and from a signal handler: it is async-signal-safe and never blocks. The read
// end stays readable from the first Wake until Drain empties it.
class CWakePipe {
public:
    CWakePipe(); // both ends close-on-exec and non-blocking; not open when the pipe failed

    bool IsOpen() const { return m_read.IsOpen(); }
    int ReadFd() const { return m_read.Get(); }
    void Wake() const;
    // Empties the pipe; true when any wake-up was pending. Several wake-ups before a
    // drain count as one.
    bool Drain();

private:
    CFileDescriptor m_read;
    CFileDescriptor m_write;
};

} // namespace platform
