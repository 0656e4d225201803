/*
 * Sends and receives single datagrams through a replaceable system interface, which all socket
 * calls go through. Open must succeed before Send or ReceiveFrom can do anything; on a closed
 * socket they log and return failure. The descriptor decides whether the socket is open, and the
 * stored local address and port follow it.
 */
#include "network/ZrvUdpSocket.h"

#include "log/debug.h"
#include "platform/CUdpSockets.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Must be called right after the failed call, before another one can change errno.
void ReportFailure(const char* call) {
    std::fprintf(stderr, "%s failed: %s\n", call, std::strerror(errno));
}

} // namespace

ZrvUdpSocket::ZrvUdpSocket(std::shared_ptr<platform::CUdpSockets> system)
    : m_system(system ? std::move(system) : platform::CUdpSockets::System()) {}

// Shares the system interface but not the descriptor, so two objects never use the same one.
ZrvUdpSocket::ZrvUdpSocket(const ZrvUdpSocket& other) : m_system(other.m_system) {}

ZrvUdpSocket& ZrvUdpSocket::operator=(const ZrvUdpSocket& other) {
    // Without this test, assigning a socket to itself would close it.
    if (this != &other) {
        Close();
        m_system = other.m_system;
    }
    return *this;
}

ZrvUdpSocket::~ZrvUdpSocket() {
    Close();
}

bool ZrvUdpSocket::Open(uint16_t localPort) {
    Close();
    platform::CFileDescriptor fd = m_system->Open();
    if (!fd.IsOpen()) {
        ReportFailure("socket()");
        return false;
    }
    // The system refuses to send to a broadcast address without this option.
    if (!m_system->SetOption(fd.Get(), platform::CUdpSockets::Option::Broadcast, true)) {
        ReportFailure("setsockopt()");
        return false;
    }
    if (!m_system->Bind(fd.Get(), 0, localPort)) {
        ReportFailure("bind()");
        return false;
    }
    // Stored only after every step has succeeded, so a failure above leaves the object closed.
    m_fd = std::move(fd);
    m_localAddress = 0;
    // Holds the port as requested: 0 stays 0 even though the system picked a free one.
    m_localPort = localPort;
    return true;
}

void ZrvUdpSocket::Close() {
    m_fd.Reset();
    m_localAddress = 0;
    m_localPort = 0;
}

bool ZrvUdpSocket::Send(const void* bytes, size_t length, uint32_t address, uint16_t port) {
    if (!IsOpen()) {
        debug("[kweltvsatlib] UDP socket not open\n");
        return false;
    }
    // A result of 0 counts as a failure too.
    if (m_system->SendTo(m_fd.Get(), bytes, length, address, port) <= 0) {
        ReportFailure("sendto()");
        return false;
    }
    return true;
}

size_t ZrvUdpSocket::ReceiveFrom(void* buffer, size_t size, uint32_t& senderAddress, uint16_t& senderPort,
                                 unsigned long waitMs) {
    if (!IsOpen()) {
        debug("[kweltvsatlib] UDP socket not open\n");
        return 0;
    }
    if (m_system->WaitReadable({m_fd.Get()}, waitMs).empty())
        return 0;
    platform::DatagramInfo info;
    const long got = m_system->Receive(m_fd.Get(), buffer, size, info);
    if (got < 0) {
        // The datagram can be gone between the wait and the read; that counts as nothing received
        // and is not reported.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            ReportFailure("recv()");
        return 0;
    }
    // The sender is written only here, so callers must not use it after a failed receive.
    senderAddress = info.source;
    senderPort = info.sourcePort;
    return static_cast<size_t>(got);
}

size_t ZrvUdpSocket::Receive(void* buffer, size_t size, unsigned long waitMs) {
    uint32_t address = 0;
    uint16_t port = 0;
    return ReceiveFrom(buffer, size, address, port, waitMs);
}
