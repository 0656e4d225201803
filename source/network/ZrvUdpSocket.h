#pragma once

#include "platform/CFileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {
class CUdpSockets;
}

// The UDP socket of the TV/satellite adapter commands: IPv4, broadcasting on, bound to
// any local address. Addresses are in network order. A copy is a closed socket; the
// destructor closes an open one.
class ZrvUdpSocket {
public:
    // `system` makes the calls (null: the real ones).
    explicit ZrvUdpSocket(std::shared_ptr<platform::CUdpSockets> system = nullptr);
    ZrvUdpSocket(const ZrvUdpSocket& other);
    ZrvUdpSocket& operator=(const ZrvUdpSocket& other);
    virtual ~ZrvUdpSocket();

    // Closes any open socket, then opens one bound to the local port (0: a free one).
    // False (the failing call reported on standard error) leaves it closed.
    bool Open(uint16_t localPort);
    void Close();
    bool IsOpen() const { return m_fd.IsOpen(); }

    // One datagram; false when the socket is closed or nothing was sent.
    bool Send(const void* bytes, size_t length, uint32_t address, uint16_t port);
    // Waits up to `waitMs` for one datagram and returns its length (cut to `size`), with
    // its sender; 0 when the socket is closed, nothing came in time, or the receive
    // failed.
    size_t ReceiveFrom(void* buffer, size_t size, uint32_t& senderAddress, uint16_t& senderPort,
                       unsigned long waitMs);
    size_t Receive(void* buffer, size_t size, unsigned long waitMs);

private:
    std::shared_ptr<platform::CUdpSockets> m_system;
    platform::CFileDescriptor m_fd;
    uint32_t m_localAddress = 0; // as bound; zero while closed
    uint16_t m_localPort = 0;
};
