/*
 * Creates and accepts stream sockets, setting their flags in the creating call and repeating an
 * accept that a signal interrupted.
 */
#include "platform/CTcpSocket.h"

#include <cerrno>
#include <sys/socket.h>

namespace platform {

int CTcpSocket::OpenV4() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

int CTcpSocket::Accept(int listener) {
    int fd = -1;
    do {
        fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace platform
