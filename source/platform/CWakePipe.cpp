#include "platform/CWakePipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

CWakePipe::CWakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read.Reset(ends[0]);
        m_write.Reset(ends[1]);
    }
}

void CWakePipe::Wake() const {
    if (!m_write.IsOpen())
        return;
    int saved = errno;
    char byte = 's';
    m_pending.fetch_add(1);
    // A full pipe already wakes the reader: the lost byte does not matter.
    if (write(m_write.Get(), &byte, 1) != 1)
        m_pending.fetch_sub(1);
    errno = saved;
}

bool CWakePipe::Drain() {
    if (!m_read.IsOpen() || m_pending.load() <= 0)
        return false;
    long taken = 0;
    char scratch[64];
    for (ssize_t got; (got = read(m_read.Get(), scratch, sizeof(scratch))) > 0;)
        taken += got;
    // A byte counted but not written yet is read by a later Drain.
    m_pending.fetch_sub(taken);
    return taken > 0;
}

} // namespace platform
