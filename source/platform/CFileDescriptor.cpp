#include "platform/CFileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

CFileDescriptor& CFileDescriptor::operator=(CFileDescriptor&& other) noexcept {
    if (this != &other) {
        Reset(other.m_fd);
        other.m_fd = -1;
    }
    return *this;
}

void CFileDescriptor::Reset(int fd) {
    if (m_fd >= 0) {
        int saved = errno; // callers report the error of the call that failed, not of close
        close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

} // namespace platform
