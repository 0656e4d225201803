/*
 * Sends and receives whole Ethernet frames on one interface of a network namespace. The
 * constructor opens and binds the socket or throws; after that Send writes a frame, Receive waits
 * for an incoming one, and ReceiveType repeats Receive until the ethertype fits or the time is up.
 * An empty vector means that nothing suitable arrived.
 */
#pragma once

#include "support/NetNamespace.h"

#include <arpa/inet.h>
#include <chrono>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vxtest {

// A plain raw socket on an interface of a test namespace: the far end of a veth pair,
// standing in for a device on the wire.
class RawPeer {
public:
    RawPeer(const NetNamespace& ns, const std::string& interface) {
        // A socket belongs to the namespace it was created in, and interface names are looked up
        // there too, so both calls run inside. Afterwards the descriptor works from outside.
        ns.Run([&] {
            m_fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
            m_index = static_cast<int>(if_nametoindex(interface.c_str()));
        });
        if (m_fd < 0 || m_index == 0)
            throw std::runtime_error("cannot open a raw socket on " + interface);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        // Binding to the index limits the socket to this interface; unbound, it would see frames
        // from all interfaces of the namespace.
        address.sll_ifindex = m_index;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error("cannot bind the raw socket");
        int size = 4 * 1024 * 1024;
        // Exceeding the system limit needs a privilege. The result is ignored, since a refusal
        // only leaves a smaller buffer.
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
    }
    ~RawPeer() { close(m_fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool Send(const std::vector<unsigned char>& frame) const {
        return write(m_fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
    }

    // The next frame that came in (not one this socket sent), or empty after the time.
    std::vector<unsigned char> Receive(int milliseconds = 2000) const {
        // Fixed once, so skipped outgoing frames do not prolong the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{m_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                return {};
            std::vector<unsigned char> frame(65536);
            sockaddr_ll from{};
            socklen_t length = sizeof(from);
            ssize_t got =
                recvfrom(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0)
                return {};
            if (from.sll_pkttype == PACKET_OUTGOING)
                continue;
            frame.resize(static_cast<std::size_t>(got));
            return frame;
        }
    }

    // Frames of one ethertype only (the kernel's own traffic, such as IPv6 router
    // solicitations, is skipped).
    std::vector<unsigned char> ReceiveType(uint16_t type, int milliseconds = 2000) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The remaining time is rounded down, and 0 would make Receive return at once; one
            // extra millisecond avoids spinning at the end.
            std::vector<unsigned char> frame = Receive(static_cast<int>(left.count()) + 1);
            // The ethertype is big-endian: bytes 0x88 and 0xE1 give 0x88E1. Frames that do not
            // match are dropped, so a later Receive will not return them.
            if (frame.size() >= 14 && (frame[12] << 8 | frame[13]) == type)
                return frame;
        }
        return {};
    }

private:
    int m_fd = -1;
    int m_index = 0;
};

} // namespace vxtest
