#pragma once

#include "support/NetNamespace.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Helpers for tests that run the discovery engines on veth pairs between namespaces.
namespace iptest {

// A UDP socket made inside a namespace of the test, bound to an address and port there.
class UdpPeer {
public:
    UdpPeer(const vxtest::NetNamespace& ns, const std::string& address, uint16_t port) {
        m_fd = ns.Socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        const sockaddr_in local = Address(address, port);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("test peer cannot bind " + address);
    }
    ~UdpPeer() { close(m_fd); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    // Joins the multicast DNS group on the interface with this address and sends there.
    void JoinMdns(const std::string& interfaceAddress) {
        ip_mreq request{};
        inet_pton(AF_INET, "224.0.0.251", &request.imr_multiaddr);
        inet_pton(AF_INET, interfaceAddress.c_str(), &request.imr_interface);
        in_addr outgoing = request.imr_interface;
        int off = 0;
        if (setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0 ||
            setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) != 0 ||
            setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off) != 0)
            throw std::runtime_error("test peer cannot join the group");
    }

    void SendTo(const std::string& data, const std::string& address, uint16_t port) const {
        const sockaddr_in peer = Address(address, port);
        sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    }

    // One datagram within the time; false when none came.
    bool Receive(std::string& data, std::string& from, uint16_t& fromPort, int timeoutMs) const {
        pollfd entry{m_fd, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) <= 0)
            return false;
        char buffer[65536];
        sockaddr_in source{};
        socklen_t length = sizeof source;
        const ssize_t got =
            recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source), &length);
        if (got < 0)
            return false;
        data.assign(buffer, static_cast<size_t>(got));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
        from = text;
        fromPort = ntohs(source.sin_port);
        return true;
    }

private:
    static sockaddr_in Address(const std::string& address, uint16_t port) {
        sockaddr_in result{};
        result.sin_family = AF_INET;
        result.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &result.sin_addr);
        return result;
    }

    int m_fd = -1;
};

// Text fields joined by NUL bytes, with no NUL after the last.
inline std::string Fields(const std::vector<std::string>& fields) {
    std::string datagram;
    for (size_t i = 0; i < fields.size(); ++i)
        datagram += (i > 0 ? std::string(1, '\0') : "") + fields[i];
    return datagram;
}

// A "hello" as devices send it: type, MAC, address, netmask, status URL or object, version.
inline std::string Hello(const std::string& mac, const std::string& address, const std::string& status = "",
                         const std::string& version = "", const std::string& type = "plug") {
    return Fields({"hello", type, mac, address, "255.255.255.0", status, version, ""});
}

// Devices that answer "whoisthere": a UDP socket on the FAQ port of a namespace of the
// test that answers every "whoisthere" with the hellos it is given, from its own address
// (or sends them itself, from anywhere it is bound). Given `answerFrom`, the answers leave
// from a socket of that address instead, `delay` after each question.
class HelloResponder {
public:
    HelloResponder(const vxtest::NetNamespace& ns, const std::string& address)
        : m_socket(ns, address, 19375), m_thread([this] { Serve(); }) {}
    HelloResponder(const vxtest::NetNamespace& ns, const std::string& address, const std::string& answerFrom,
                   std::chrono::milliseconds delay)
        : m_socket(ns, address, 19375), m_sender(std::make_unique<UdpPeer>(ns, answerFrom, 0)),
          m_delay(delay), m_thread([this] { Serve(); }) {}
    ~HelloResponder() {
        m_stop = true;
        m_thread.join();
    }

    void Answer(std::vector<std::string> hellos) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hellos = std::move(hellos);
    }
    int Questions() const { return m_questions; }
    // The port the last "whoisthere" came from (0 before the first).
    const std::atomic<uint16_t>& AskingPort() const { return m_askingPort; }

private:
    void Serve() {
        const UdpPeer& sender = m_sender ? *m_sender : m_socket;
        while (!m_stop) {
            std::string data, from;
            uint16_t port = 0;
            if (!m_socket.Receive(data, from, port, 50) ||
                data.compare(0, 11, std::string("whoisthere\0", 11)) != 0)
                continue;
            ++m_questions;
            m_askingPort = port;
            std::this_thread::sleep_for(m_delay);
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const std::string& hello : m_hellos)
                sender.SendTo(hello, from, port);
        }
    }

    UdpPeer m_socket;
    std::unique_ptr<UdpPeer> m_sender; // null: answers leave from m_socket
    std::chrono::milliseconds m_delay{0};
    std::mutex m_mutex;
    std::vector<std::string> m_hellos;
    std::atomic<int> m_questions{0};
    std::atomic<uint16_t> m_askingPort{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs a discovery engine (CSimpleMdnsSD or CFaqEngine) inside a namespace on a thread
// of its own, in short WaitForUpdate calls, and keeps a copy of every device list it
// produced for the test to look at.
template <typename Engine, typename Device>
class EngineRunner {
public:
    using Snapshot = std::vector<Device>;

    EngineRunner(const vxtest::NetNamespace& ns, std::function<std::unique_ptr<Engine>()> make) {
        m_thread = std::thread([this, &ns, make] {
            ns.Run([this, make] {
                std::unique_ptr<Engine> engine = make();
                while (!m_stop) {
                    if (engine->WaitForUpdate(50)) {
                        {
                            std::lock_guard<std::mutex> lock(m_mutex);
                            m_history.emplace_back(engine->DeviceList().begin(), engine->DeviceList().end());
                        }
                        m_changed.notify_all();
                    }
                }
            });
        });
    }
    ~EngineRunner() {
        m_stop = true;
        m_thread.join();
    }

    Snapshot Current() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_history.empty() ? Snapshot() : m_history.back();
    }
    std::vector<Snapshot> History() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_history;
    }
    // Waits until the current list passes the test; false when the time ran out.
    bool WaitFor(const std::function<bool(const Snapshot&)>& test, int timeoutMs) const {
        return Await([&] { return test(m_history.empty() ? Snapshot() : m_history.back()); }, timeoutMs);
    }
    // Waits until some list since the start passed the test, however briefly it held.
    bool WaitForEver(const std::function<bool(const Snapshot&)>& test, int timeoutMs) const {
        size_t tested = 0; // lists already found wanting
        return Await(
            [&] {
                for (; tested < m_history.size(); ++tested)
                    if (test(m_history[tested]))
                        return true;
                return false;
            },
            timeoutMs);
    }

private:
    // Tests the history under the lock each time the engine adds a list to it.
    bool Await(const std::function<bool()>& done, int timeoutMs) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }

    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Snapshot> m_history;
    std::thread m_thread;
};

} // namespace iptest
