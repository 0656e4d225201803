#pragma once

#include "SimBytes.h"

#include <map>
#include <string>

namespace sim {

// An owned file descriptor.
class CSimFd {
public:
    explicit CSimFd(int fd = -1) : m_fd(fd) {}
    ~CSimFd();
    CSimFd(CSimFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CSimFd& operator=(CSimFd&& other) noexcept;
    CSimFd(const CSimFd&) = delete;
    CSimFd& operator=(const CSimFd&) = delete;
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// A raw Ethernet socket on one interface (AF_PACKET), non-blocking. Frames this socket
// sent itself are not read back.
class CSimRawSocket {
public:
    bool Open(const std::string& interface, std::string& error);
    int Fd() const { return m_fd.Get(); }
    // One frame, or false when none is waiting.
    bool Read(Bytes& frame);
    // Pads to the Ethernet minimum of 60 bytes.
    bool Send(const Bytes& frame);

private:
    CSimFd m_fd;
    int m_ifindex = 0;
};

// The control socket: a local stream socket; a client writes its lines, closes its
// sending side and reads the reply.
class CSimControlServer {
public:
    bool Open(const std::string& path, std::string& error);
    ~CSimControlServer();
    int ListenFd() const { return m_listen.Get(); }
    void Accept();
    // Descriptors of clients that are still sending.
    std::vector<int> ClientFds() const;
    // Reads what a client sent; when it has finished, calls handle(text) and writes
    // the reply back.
    template <typename Handler>
    void Read(int fd, Handler handle);

private:
    bool ReadSome(int fd, bool& finished);
    void Reply(int fd, const std::string& reply);

    std::string m_path;
    CSimFd m_listen;
    std::map<int, std::pair<CSimFd, std::string>> m_clients;
};

// Client side of the control socket: sends the lines, ends its sending side and reads the
// reply (each read waits at most `timeoutSeconds`; 0: no limit). False, with a message in
// `reply`, when the socket cannot be reached or the lines not sent.
bool SendControl(const std::string& path, const std::string& lines, std::string& reply, int timeoutSeconds);

template <typename Handler>
void CSimControlServer::Read(int fd, Handler handle) {
    bool finished = false;
    if (!ReadSome(fd, finished))
        return;
    if (finished)
        Reply(fd, handle(m_clients[fd].second));
}

} // namespace sim
