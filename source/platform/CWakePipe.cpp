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
    // A full pipe already wakes the reader: the lost byte does not matter.
    ssize_t ignored = write(m_write.Get(), &byte, 1);
    (void)ignored;
    errno = saved;
}

bool CWakePipe::Drain() {
    bool any = false;
    char scratch[64];
    while (m_read.IsOpen() && read(m_read.Get(), scratch, sizeof(scratch)) > 0)
        any = true;
    return any;
}

} // namespace platform
