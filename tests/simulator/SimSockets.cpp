/*
 * Connects the simulator to the outside through a raw packet socket for Ethernet frames and a
 * local stream socket for control scripts. A control client is accepted, its text gathered over
 * several reads, and once it ends its sending side it gets one reply and is closed. Descriptors
 * are owned by CSimFd, so erasing a client from the map also closes its connection. SendControl is
 * the other end of that exchange.
 */
#include "SimSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

CSimFd::~CSimFd() {
    if (m_fd >= 0)
        close(m_fd);
}

CSimFd& CSimFd::operator=(CSimFd&& other) noexcept {
    // Without this check a self-assignment would close the descriptor and then lose it.
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool CSimRawSocket::Open(const std::string& interface, std::string& error) {
    m_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
    if (m_ifindex == 0) {
        error = "no interface " + interface;
        return false;
    }
    m_fd = CSimFd(socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL)));
    if (!m_fd.Valid()) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Binding limits the socket to this interface; an unbound packet socket receives from all of
    // them.
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(ETH_P_ALL);
    addr.sll_ifindex = m_ifindex;
    if (bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = std::string("bind: ") + std::strerror(errno);
        return false;
    }
    // What other programs send from this end (a flood played beside the simulator) is not
    // for the adapters: the kernel keeps it out of the socket's buffer, where at line rate it
    // would crowd out the requests they must answer. Read drops what an older kernel delivers.
    const int ignore = 1;
    setsockopt(m_fd.Get(), SOL_PACKET, PACKET_IGNORE_OUTGOING, &ignore, sizeof ignore);
    return true;
}

// After false the frame still has its full buffer size, so callers must go by the result and not
// by the frame.
bool CSimRawSocket::Read(Bytes& frame) {
    frame.assign(65536, 0);
    sockaddr_ll from{};
    socklen_t len = sizeof from;
    for (;;) {
        ssize_t n =
            recvfrom(m_fd.Get(), frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return false;
        // Goes on to the next waiting frame; the loop ends because the non-blocking socket fails
        // once its queue is empty.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        frame.resize(static_cast<size_t>(n));
        return true;
    }
}

bool CSimRawSocket::Send(const Bytes& frame) {
    Bytes padded = frame;
    if (padded.size() < 60)
        padded.resize(60, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = m_ifindex;
    to.sll_halen = 6;
    // The link-layer address is taken from the frame's own first six bytes, its destination.
    std::memcpy(to.sll_addr, padded.data(), 6);
    return sendto(m_fd.Get(), padded.data(), padded.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(padded.size());
}

bool CSimControlServer::Open(const std::string& path, std::string& error) {
    sockaddr_un addr{};
    // Equal length is refused too, which keeps room for the closing zero: Linux has 108 bytes
    // here, so a path may have 107.
    if (path.size() >= sizeof addr.sun_path) {
        error = "control path too long";
        return false;
    }
    m_listen = CSimFd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(path.c_str());
    if (!m_listen.Valid() || bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listen.Get(), 8) != 0) {
        error = "control socket " + path + ": " + std::strerror(errno);
        return false;
    }
    // Set only after success, so the destructor removes nothing when Open failed.
    m_path = path;
    return true;
}

CSimControlServer::~CSimControlServer() {
    if (!m_path.empty())
        unlink(m_path.c_str());
}

void CSimControlServer::Accept() {
    int fd = accept4(m_listen.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The descriptor is both the key and, inside CSimFd, the owned value, so the entry's life is
    // the connection's life.
    if (fd >= 0)
        m_clients[fd] = std::make_pair(CSimFd(fd), std::string());
}

std::vector<int> CSimControlServer::ClientFds() const {
    std::vector<int> fds;
    for (auto& c : m_clients)
        fds.push_back(c.first);
    return fds;
}

// False means there is no such client any more, and Read must not touch its entry. True with
// `finished` unset means more text may come.
bool CSimControlServer::ReadSome(int fd, bool& finished) {
    auto it = m_clients.find(fd);
    if (it == m_clients.end())
        return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        it->second.second.append(buf, static_cast<size_t>(n));
        if (it->second.second.size() > (1u << 20)) {
            // Erasing closes the connection, so this client gets no reply.
            m_clients.erase(it); // a script this long is no control script
            return false;
        }
        return true;
    }
    // Nothing to read just now or an interrupted call is not the end; the client stays for a later
    // read.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    // Zero bytes mean the client closed its sending side. Other read errors end here as well, so
    // the text so far is then handled.
    finished = true;
    return true;
}

void CSimControlServer::Reply(int fd, const std::string& reply) {
    auto it = m_clients.find(fd);
    if (it == m_clients.end())
        return;
    // Blocking mode lets a reply larger than the socket buffer go out in full, while the limit of
    // 2 seconds for each send keeps a client that does not read from holding up the simulator.
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    size_t sent = 0;
    while (sent < reply.size()) {
        // Without MSG_NOSIGNAL a client that has already gone would raise SIGPIPE, which by
        // default ends the process.
        ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    // Closes the connection, which is how the client knows that the reply is complete.
    m_clients.erase(it);
}

bool SendControl(const std::string& path, const std::string& lines, std::string& reply, int timeoutSeconds) {
    reply.clear();
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        reply = "control path too long";
        return false;
    }
    CSimFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    if (!fd.Valid() || connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        reply = "cannot connect to " + path + ": " + std::strerror(errno);
        return false;
    }
    // A stream socket may take only part of the text, so the loop goes on from what was sent.
    for (size_t sent = 0; sent < lines.size();) {
        ssize_t n = send(fd.Get(), lines.data() + sent, lines.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            reply = "cannot send to " + path;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    // The server handles the text only when it sees this end; without it both sides would wait for
    // each other.
    shutdown(fd.Get(), SHUT_WR);
    timeval limit{timeoutSeconds, 0};
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[4096];
    ssize_t n;
    // Stops at the server's close, a timeout or an error alike, so `reply` may be short or empty
    // although the result is true.
    while ((n = read(fd.Get(), buf, sizeof buf)) > 0)
        reply.append(buf, static_cast<size_t>(n));
    return true;
}

} // namespace sim
