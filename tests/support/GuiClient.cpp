/*
 * Plays the client end of a framed loopback connection, with a time limit on the reads. Outgoing
 * bodies get a header with their size in hex; incoming frames are read in two steps, the header
 * first and then as many bytes as it announces. The reading methods share one stream position, so
 * a read that times out halfway loses the bytes it took and leaves the stream out of step. Reads
 * that find the peer gone set m_closed, which is never cleared.
 */
#include "support/GuiClient.h"
#include "support/NetNamespace.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vxtest {

// Takes over the descriptor: the destructor closes it, whether or not the connection came about.
GuiClient::GuiClient(uint16_t port, int fd)
    : m_fd(fd >= 0 ? fd : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (m_fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Each try uses a fresh client, and the failed one closes its socket when it goes out of scope.
// The time is checked after the try, so there is at least one even with a limit of zero.
std::unique_ptr<GuiClient> GuiClient::ConnectInside(const NetNamespace& ns, uint16_t port,
                                                    std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto client = std::make_unique<GuiClient>(port, ns.Socket(AF_INET, SOCK_STREAM, 0));
        if (client->Connected() || std::chrono::steady_clock::now() > deadline)
            return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

GuiClient::~GuiClient() {
    if (m_fd >= 0)
        close(m_fd);
}

bool GuiClient::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return where SIGPIPE would end the test program.
        ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string GuiClient::Header(size_t size) {
    char header[32];
    // Eight digits are a minimum width, so the header has its 15 bytes for sizes up to 0xFFFFFFFF.
    // A body of 300 bytes gives "MSGSOCK0000012c".
    std::snprintf(header, sizeof header, "MSGSOCK%08zx", size);
    return header;
}

bool GuiClient::SendBody(const std::string& body) {
    return Send(Header(body.size()) + body);
}

bool GuiClient::WaitReadable(std::chrono::steady_clock::time_point deadline) const {
    for (;;) {
        // Recomputed in each round, so an interrupted poll does not extend the deadline. Less than
        // a full millisecond left counts as time up.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) > 0)
            return true;
    }
}

bool GuiClient::ReadExactly(std::string& out, size_t n, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    out.clear();
    char block[65536];
    while (out.size() < n) {
        if (!WaitReadable(deadline))
            return false;
        // Never asks for more than is missing, because further bytes belong to the next frame.
        // With n = 0 the loop is skipped and the call succeeds without touching the socket.
        ssize_t got = recv(m_fd, block, std::min(sizeof block, n - out.size()), 0);
        if (got <= 0) {
            // errno has a meaning only when recv returned a negative value; for 0, an orderly
            // close, it is not looked at.
            m_closed = m_closed || got == 0 || errno == ECONNRESET;
            return false;
        }
        out.append(block, static_cast<size_t>(got));
    }
    return true;
}

bool GuiClient::ReadHeader(size_t& size, std::chrono::milliseconds limit) {
    std::string header;
    if (!ReadExactly(header, 15, limit) || header.compare(0, 7, "MSGSOCK") != 0)
        return false;
    auto parsed = std::from_chars(header.data() + 7, header.data() + 15, size, 16);
    // Parsing stops at the first character that is not a hex digit, so the end pointer proves that
    // all eight were: "0000012c" gives 300, "000001x2" is refused.
    return parsed.ec == std::errc() && parsed.ptr == header.data() + 15;
}

bool GuiClient::ReadFrame(std::string& body, std::chrono::milliseconds limit) {
    auto start = std::chrono::steady_clock::now();
    size_t size = 0;
    if (!ReadHeader(size, limit))
        return false;
    // The body gets only what the header left of the limit: after 1000 of 3000 ms, 2000 remain.
    auto used =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return ReadExactly(body, size, limit - used);
}

bool GuiClient::ReadFrame(std::string& body, std::chrono::milliseconds headerLimit,
                          std::chrono::milliseconds bodyLimit) {
    size_t size = 0;
    return ReadHeader(size, headerLimit) && ReadExactly(body, size, bodyLimit);
}

// Frames of other types are read and dropped, all within one common limit. `*body` is written only
// on a match.
bool GuiClient::WaitFor(const std::string& type, std::string* body, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string frame;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadFrame(frame, left))
            return false;
        if (TypeOf(frame) == type) {
            if (body)
                *body = frame;
            return true;
        }
    }
}

bool GuiClient::WaitClosed(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    char block[65536];
    for (;;) {
        if (!WaitReadable(deadline))
            return false;
        ssize_t got = recv(m_fd, block, sizeof block, 0);
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            m_closed = true;
            return true;
        }
        // Any other receive error returns false, since it does not show that the peer closed.
        if (got < 0)
            return false;
    }
}

// A plain text search for the first pair of tags, not an XML parse. In
// "<MessageType>Foo</MessageType>" the value starts at 13 and ends before 16; a missing tag gives
// an empty string.
std::string GuiClient::TypeOf(const std::string& body) {
    const std::string open = "<MessageType>", close = "</MessageType>";
    size_t start = body.find(open);
    if (start == std::string::npos)
        return "";
    start += open.size();
    size_t end = body.find(close, start);
    return end == std::string::npos ? "" : body.substr(start, end - start);
}

} // namespace vxtest
