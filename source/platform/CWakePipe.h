#pragma once

#include "platform/CFileDescriptor.h"

#include <atomic>

namespace platform {

// A self-pipe that wakes a thread waiting on its read end. Wake may be called from any
// thread and from a signal handler: it is async-signal-safe and never blocks. The read
// end stays readable from the first Wake until Drain empties it. Drain makes no system
// call while no wake-up is pending, so that it is cheap enough to ask after every
// packet.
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
    // Bytes written and not yet read, counted up before each write and down after each
    // read, so that it is never below the bytes in the pipe: at 0 the pipe is empty.
    mutable std::atomic<long> m_pending{0};
    static_assert(std::atomic<long>::is_always_lock_free, "Wake must stay async-signal-safe");
};

} // namespace platform
