#include "platform/CWakePipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

CWakePipe::CWakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read = ends[0];
        m_write = ends[1];
    }
}

CWakePipe::~CWakePipe() {
    if (m_read >= 0)
        close(m_read);
    if (m_write >= 0)
        close(m_write);
}

void CWakePipe::Wake() const {
    if (m_write < 0)
        return;
    int saved = errno;
    char byte = 1;
    // A full pipe already wakes the reader: the lost byte does not matter.
    ssize_t ignored = write(m_write, &byte, 1);
    (void)ignored;
    errno = saved;
}

} // namespace platform
