#pragma once

#include "messages/CIPAddress.h"
#include "platform/CUdpSockets.h"
#include "support/FakeClock.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <vector>

namespace vxtest {

// An interface that is up, with `address` (dotted) on its /24 network and that network's
// broadcast address.
inline platform::Ipv4Interface UpInterface(const char* name, unsigned index, const char* address) {
    platform::Ipv4Interface ifc;
    ifc.name = name;
    ifc.index = index;
    ifc.address = static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress(address)));
    ifc.netmask = static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress("255.255.255.0")));
    ifc.broadcast = (ifc.address & ifc.netmask) | ~ifc.netmask;
    ifc.up = true;
    return ifc;
}

// A scripted stand-in for the UDP calls, in simulated time: a wait with nothing queued
// moves the fake clock on by its whole time and returns at once. Sockets are real
// (eventfd) descriptors so that closing them is harmless; their options, binds,
// sends and waits are recorded.
class FakeUdpSockets : public platform::CUdpSockets {
public:
    struct Sent {
        int fd;
        std::string data;
        uint32_t address;
        uint16_t port;
    };
    struct Queued {
        std::string data;
        platform::DatagramInfo info;
        int error; // 0: a datagram; otherwise Receive fails with this errno
    };

    explicit FakeUdpSockets(FakeClock& clock) : m_clock(clock) {}

    // The interface list that ListIpv4Interfaces gives (listFails: it fails).
    std::vector<platform::Ipv4Interface> interfaces;
    bool listFails = false;
    // How many more Open calls fail (each failing one returns no descriptor).
    int failOpens = 0;
    // Waits take real time (see WaitReadableOrWake).
    bool realWaits = false;
    // Called for every send, without the lock: a scripted peer may answer with Queue.
    std::function<void(const Sent&)> onSend;

    bool ListIpv4Interfaces(std::vector<platform::Ipv4Interface>& out) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        out = interfaces;
        if (listFails)
            errno = EIO;
        return !listFails;
    }
    unsigned InterfaceIndex(const std::string&) override { return 0; }

    platform::CFileDescriptor Open() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (failOpens > 0) {
            --failOpens;
            errno = EMFILE;
            return platform::CFileDescriptor();
        }
        platform::CFileDescriptor fd(eventfd(0, EFD_CLOEXEC));
        m_opened.push_back(fd.Get());
        m_queued.erase(fd.Get()); // left over from a closed socket of the same number
        m_drops.erase(fd.Get());
        m_full.erase(fd.Get());
        return fd;
    }
    bool SetOption(int, Option, bool) override { return true; }
    bool Bind(int fd, uint32_t address, uint16_t port) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bound[fd] = {address, port};
        return true;
    }
    bool SetMulticastInterface(int fd, uint32_t address) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_multicastIf[fd] = address;
        return true;
    }
    bool JoinGroup(int fd, uint32_t, uint32_t address) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_joined[fd] = address;
        return true;
    }
    long SendTo(int fd, const void* data, std::size_t size, uint32_t address, uint16_t port) override {
        const Sent sent{fd, std::string(static_cast<const char*>(data), size), address, port};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.push_back(sent);
        }
        if (onSend)
            onSend(sent);
        return static_cast<long>(size);
    }
    long Receive(int fd, void* buffer, std::size_t size, platform::DatagramInfo& info) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_full.erase(fd); // the reader makes room
        auto& queue = m_queued[fd];
        if (queue.empty()) {
            errno = EAGAIN;
            return -1;
        }
        Queued next = queue.front();
        queue.pop_front();
        if (next.error != 0) {
            errno = next.error;
            return -1;
        }
        info = next.info;
        const size_t taken = std::min(size, next.data.size());
        std::memcpy(buffer, next.data.data(), taken);
        info.truncated = taken < next.data.size();
        return static_cast<long>(taken);
    }
    bool DropCount(int fd, platform::DropFigures& figures) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        figures.drops = m_drops[fd];
        figures.capacity = kQueueCapacity;
        figures.queued = m_full.count(fd) ? kQueueCapacity - 1024 : 0;
        return true;
    }
    std::vector<int> WaitReadable(const std::vector<int>& fds, unsigned long ms) override {
        return WaitReadableOrWake(fds, -1, ms);
    }
    // The wake descriptor is real: a pending wake-up ends the wait without moving the clock.
    // With realWaits, a wait for nothing queued takes real time instead of moving the
    // clock, and only a wake-up ends it early.
    std::vector<int> WaitReadableOrWake(const std::vector<int>& fds, int wakeFd, unsigned long ms) override {
        std::vector<int> ready;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waitedOn.insert(fds.begin(), fds.end());
            ++m_waits;
            for (int fd : fds)
                if (!m_queued[fd].empty())
                    ready.push_back(fd);
            if (!ready.empty())
                return ready;
            if (!realWaits && !Readable(wakeFd, 0))
                m_clock.Advance(ms);
        }
        if (Readable(wakeFd, realWaits ? static_cast<int>(ms) : 0))
            ready.push_back(wakeFd);
        return ready;
    }

    // Test side.
    void Queue(int fd, const std::string& data, platform::DatagramInfo info = {}) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queued[fd].push_back({data, info, 0});
    }
    // The socket's receive queue fills up and the system drops `count` more datagrams on it;
    // the queue stays full until the socket is read.
    void Overflow(int fd, uint32_t count) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_drops[fd] += count;
        m_full.insert(fd);
    }
    // The system drops `count` more datagrams on the socket while its queue has room, as
    // it does when their UDP checksums fail.
    void DropBadChecksums(int fd, uint32_t count) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_drops[fd] += count;
    }

    void QueueError(int fd, int error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queued[fd].push_back({"", {}, error});
    }
    std::vector<Sent> TakeSent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Sent> sent;
        sent.swap(m_sent);
        return sent;
    }
    // The socket bound to that address and port (-1: none).
    int BoundTo(uint32_t address, uint16_t port) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_bound)
            if (entry.second.first == address && entry.second.second == port && IsOpen(entry.first))
                return entry.first;
        return -1;
    }
    // The receive socket joined to the group on that interface address (-1: none).
    int JoinedOn(uint32_t address) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_joined)
            if (entry.second == address && IsOpen(entry.first))
                return entry.first;
        return -1;
    }
    int SendSocketOf(uint32_t address) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_multicastIf)
            if (entry.second == address && IsOpen(entry.first))
                return entry.first;
        return -1;
    }
    std::set<int> WaitedOn() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waitedOn;
    }
    // How many waits there were: without datagrams, one per tick.
    int Waits() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waits;
    }
    size_t Opened() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened.size();
    }

private:
    // Descriptor numbers are reused once closed: only a descriptor that is still open
    // counts (fcntl fails on a closed one).
    static bool IsOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }
    static bool Readable(int fd, int timeoutMs) {
        pollfd entry{fd, POLLIN, 0};
        return fd >= 0 && poll(&entry, 1, timeoutMs) == 1 && (entry.revents & POLLIN);
    }

    static constexpr uint32_t kQueueCapacity = 212992; // the system's default receive buffer

    FakeClock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<int> m_opened;
    std::map<int, std::pair<uint32_t, uint16_t>> m_bound;
    std::map<int, uint32_t> m_multicastIf;
    std::map<int, uint32_t> m_joined;
    std::map<int, std::deque<Queued>> m_queued;
    std::map<int, uint32_t> m_drops;
    std::set<int> m_full; // receive queues that are full
    std::vector<Sent> m_sent;
    std::set<int> m_waitedOn;
    int m_waits = 0;
};

// Runs an engine on fake sockets for `ms` of simulated time, whatever it reports in between.
template <typename Engine>
void RunFor(Engine& engine, const FakeClock& clock, uint64_t ms) {
    const uint64_t from = clock.Now();
    while (clock.Now() - from < ms)
        engine.WaitForUpdate(static_cast<unsigned long>(ms - (clock.Now() - from)));
}

} // namespace vxtest
