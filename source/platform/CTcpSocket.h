#pragma once

namespace platform {

// TCP sockets created close-on-exec in the same call, so that no program the service
// starts, from whatever thread, inherits one. Both return -1 with errno on failure.
class CTcpSocket {
public:
    // A new IPv4 stream socket, non-blocking.
    static int OpenV4();
    // The next connection waiting on the listening socket, non-blocking; EAGAIN when
    // none waits.
    static int Accept(int listener);
};

} // namespace platform
