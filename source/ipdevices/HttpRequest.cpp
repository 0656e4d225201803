/*
 * Carries out one HTTP/1.0 request over a non-blocking socket while the calling thread waits. The
 * method, path, host, header lines and destination are checked first, so a refused request never
 * opens a socket. A loop then waits for readiness in short slices and passes each report to a
 * state machine, which sends the request, feeds the answer to a head reader and collects the body
 * until the server closes. Between slices the loop looks at the idle limit, the deadline and the
 * cancel flag. Only the final state counts as success; every other way out of the loop is a
 * failure.
 */
#include "ipdevices/HttpRequest.h"

#include "log/debug.h"
#include "platform/CFileDescriptor.h"
#include "update/CHttpHeadReader.h"
#include "update/HttpSocket.h"
#include "util/CSettings.h"
#include "util/OsTime.h"
#include "util/TextEscape.h"

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// The order matters: OnReady tests for "sending or earlier" with a numeric comparison.
enum State {
    connecting = 0,
    sending = 1,
    awaiting_status = 2,
    reading_headers = 3,
    reading_body = 4,
    done = 5
};

// Reading the characters as unsigned keeps bytes from 0x80 up out of the control range, so UTF-8
// text passes.
bool HasBlankOrControl(const std::string& text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return true;
    return false;
}

// Extra header lines: each a "Name: value" line ending in "\r\n". A line break or other
// control character inside a line would forge further headers or end the header block;
// a line starting with a blank would continue the line before it.
bool IsValidHeaderBlock(const std::string& headers) {
    size_t start = 0;
    while (start < headers.size()) {
        const size_t end = headers.find("\r\n", start);
        if (end == std::string::npos)
            return false;
        const std::string line = headers.substr(start, end - start);
        const size_t colon = line.find(':');
        // An empty line has no colon, so it is refused here before line[0] is looked at; otherwise
        // it would end the header block early.
        if (colon == 0 || colon == std::string::npos || line[0] == ' ' || line[0] == '\t')
            return false;
        for (unsigned char c : line)
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return false;
        start = end + 2;
    }
    return true;
}

// Both addresses are in host byte order, and the network must have its host bits clear. The prefix
// length must be 1 to 32, because 0 would shift a 32-bit value by 32, which is undefined. Length 4
// gives the mask 0xF0000000, so 0xEF000001 lies in 0xE0000000.
bool IsInNetwork(uint32_t address, uint32_t network, int prefixLength) {
    const uint32_t mask = ~uint32_t(0) << (32 - prefixLength);
    return (address & mask) == network;
}

bool CheckRequest(const std::string& method, const std::string& path, const std::string& host,
                  const std::string& headers) {
    if (!IsHttpMethodAllowed(method)) {
        debug_outside("[http] error: invalid method (%s)\n", util::EscapeForLog(method, 256).c_str());
        return false;
    }
    if (!IsHttpPathAllowed(path)) {
        debug_outside("[http] error: invalid path (%s)\n", util::EscapeForLog(path, 256).c_str());
        return false;
    }
    // The host goes into a header line: a line break there would forge further headers.
    if (HasBlankOrControl(host)) {
        debug_outside("[http] error: invalid host (%s)\n", util::EscapeForLog(host, 256).c_str());
        return false;
    }
    if (!IsValidHeaderBlock(headers)) {
        debug_outside("[http] error: invalid header lines (%s)\n", util::EscapeForLog(headers, 256).c_str());
        return false;
    }
    return true;
}

std::string BuildRequest(const std::string& method, const std::string& path, const std::string& host,
                         const std::string& headers, const std::string& body) {
    // The header lines go in unchanged, each bringing its own line end, which is why CheckRequest
    // has to run first.
    std::string request = method + " " + path + " HTTP/1.0\r\nHost: " + host + "\r\n" + headers;
    if (!body.empty())
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    request += body;
    return request;
}

// A finished connect shows as writable. While sending, input is watched too, because a device may
// answer before it has taken the whole request.
short EventsFor(int state) {
    switch (state) {
    case connecting:
        return POLLOUT | POLLPRI;
    case sending:
        return POLLOUT | POLLIN;
    default:
        return POLLIN;
    }
}

// One request in progress: the state machine over one socket.
class Exchange {
public:
    // The status and the caps are kept as references, so both must outlive the exchange.
    Exchange(int fd, std::string request, int& status, const HttpResponseCaps& caps)
        : m_fd(fd), m_request(std::move(request)), m_status(status), m_caps(caps),
          m_head(caps.header, "http") {}

    int State() const { return m_state; }
    std::string TakeBody() { return std::move(m_body); }

    // Handles one readiness report; false when the request has failed.
    bool OnReady(short revents) {
        if (m_state == connecting && (revents & (POLLPRI | POLLERR | POLLHUP))) {
            debug_outside("[http] error: connect() failed\n");
            return false;
        }
        // The first writable report means the connect succeeded, and sending starts in the same
        // call. Send may change the state, so the test below sees the new one and input from the
        // same report is handled at once.
        if ((revents & POLLOUT) && m_state <= sending && !Send())
            return false;
        // Errors and hang-ups are passed on to Receive, so bytes still waiting in the socket are
        // read before the close or error is seen.
        if (!(revents & (POLLIN | POLLERR | POLLHUP)) || m_state == connecting)
            return true;
        return Receive();
    }

private:
    bool Send() {
        // MSG_NOSIGNAL turns a connection closed by the device into an error return; without it
        // SIGPIPE could end the process.
        ssize_t sent = send(m_fd, m_request.data() + m_sent, m_request.size() - m_sent, MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            debug_outside("[http] error: send() failed (%d)\n", static_cast<int>(sent));
            return false;
        }
        if (sent > 0)
            m_sent += static_cast<size_t>(sent);
        // Covers a partial send and a full socket buffer alike: m_sent marks where the next
        // writable report goes on.
        if (m_sent < m_request.size()) {
            m_state = sending;
            return true;
        }
        m_state = awaiting_status;
        m_head.StartTakingLines();
        return Take(nullptr, 0); // lines that arrived while the request was being sent
    }

    // Reads a bounded number of chunks, so that the caller's loop looks at its cancel flag
    // and clock again soon however fast the device sends.
    bool Receive() {
        char chunk[kHttpChunkSize];
        ssize_t count = 0;
        bool wouldBlock = false;
        for (int i = 0; i < kHttpChunksPerPass; ++i) {
            count = sock_recv(m_fd, chunk, sizeof chunk, 0, wouldBlock);
            if (count <= 0)
                break;
            if (!Take(chunk, static_cast<size_t>(count)))
                return false;
        }
        if (count > 0)
            return true; // more in the next pass
        // The close is what marks the end of the body, so it is a success only once the header
        // block is complete. An empty body is fine.
        if (count == 0) {
            if (m_state == reading_body) {
                m_state = done;
                return true;
            }
            debug_outside("[http] error: unexpected close\n");
            return false;
        }
        // A drained socket is the normal end of a pass; any other negative result is a real error.
        if (!wouldBlock) {
            debug_outside("[http] error: recv() failed (%d)\n", static_cast<int>(count));
            return false;
        }
        return true;
    }

    // Received bytes go to the status line and headers until their end, then to the body.
    bool Take(const char* data, size_t size) {
        if (m_state == reading_body) {
            m_body.append(data, size);
            return WithinBodyCap();
        }
        const CHttpHeadReader::Result result = m_head.Feed(data, size);
        // The status reaches the caller as soon as it is parsed, so a request that fails later may
        // already have changed it.
        if (m_head.HasStatus()) {
            m_status = m_head.Status();
            m_state = reading_headers;
        }
        if (result == CHttpHeadReader::kTooLarge)
            return TooLarge();
        if (result == CHttpHeadReader::kComplete) {
            m_state = reading_body;
            // The chunk that ended the headers may also hold the first body bytes. They count
            // towards the cap like the rest.
            m_body = m_head.TakeRest();
            return WithinBodyCap();
        }
        return true;
    }

    // Checked after appending, so the body can pass the cap by at most one chunk before the
    // request fails. A body of exactly the cap is accepted.
    bool WithinBodyCap() { return m_body.size() <= m_caps.body || TooLarge(); }

    bool TooLarge() {
        debug_outside("[http] error: response too large\n");
        return false;
    }

    // Borrowed: the descriptor holder in HttpRequest owns the socket.
    int m_fd;
    int m_state = connecting;
    std::string m_request;
    size_t m_sent = 0;
    std::string m_body;
    int& m_status;
    const HttpResponseCaps& m_caps;
    CHttpHeadReader m_head;
};

// A limit of 0 never expires.
bool Expired(uint64_t since, unsigned long limitMs) {
    return limitMs != 0 && util::osGetTickCount() - since >= limitMs;
}

} // namespace

bool IsHttpDestinationAllowed(unsigned long address, const CIPNetwork* hostInterface) {
    // Converted to host order so that the network prefix sits in the high bits, as IsInNetwork
    // needs.
    const uint32_t host = ntohl(static_cast<uint32_t>(address));
    if (IsInNetwork(host, 0x00000000, 8) || IsInNetwork(host, 0x7F000000, 8) ||
        IsInNetwork(host, 0xE0000000, 4) || host == 0xFFFFFFFF)
        return false;
    if (hostInterface == nullptr)
        return true;
    // Networks of two addresses or fewer (/31, /32) have no broadcast address.
    const uint32_t hostBits =
        ~ntohl(static_cast<uint32_t>(static_cast<unsigned long>(hostInterface->Netmask())));
    const uint32_t network =
        ntohl(static_cast<uint32_t>(static_cast<unsigned long>(hostInterface->Network())));
    return hostBits < 3 || host != (network | hostBits);
}

bool IsHttpMethodAllowed(const std::string& method) {
    return method == "GET" || method == "POST" || method == "PUT";
}

bool IsHttpPathAllowed(const std::string& path) {
    return !path.empty() && path[0] == '/' && !HasBlankOrControl(path);
}

HttpResponseCaps HttpResponseCaps::FromSettings() {
    const util::CSettings& settings = util::CSettings::Get();
    return HttpResponseCaps{settings.HttpHeaderCap(), settings.HttpResponseCap()};
}

int sock_nb_tcp_connect(unsigned long address, unsigned short port) {
    // No per-socket broken-pipe option here: every send passes MSG_NOSIGNAL instead.
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // The address is already in network order; only the port needs converting.
    peer.sin_addr.s_addr = static_cast<in_addr_t>(address);
    return sock_nb_connect(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, 0, "http");
}

bool HttpRequest(unsigned long address, unsigned short port, const std::string& method,
                 const std::string& path, const std::string& host, const std::string& headers,
                 const std::string& body, int& status, std::string& response, unsigned long idleLimitMs,
                 const std::atomic<bool>* cancel, unsigned long deadlineMs) {
    return HttpRequest(address, port, method, path, host, headers, body, status, response, idleLimitMs,
                       cancel, deadlineMs, HttpResponseCaps::FromSettings());
}

bool HttpRequest(unsigned long address, unsigned short port, const std::string& method,
                 const std::string& path, const std::string& host, const std::string& headers,
                 const std::string& body, int& status, std::string& response, unsigned long idleLimitMs,
                 const std::atomic<bool>* cancel, unsigned long deadlineMs, const HttpResponseCaps& caps,
                 const CIPNetwork* hostInterface) {
    if (!CheckRequest(method, path, host, headers))
        return false;
    if (!IsHttpDestinationAllowed(address, hostInterface)) {
        debug_outside("[http] error: refused destination (%s)\n", CIPAddress(address).ToString().c_str());
        return false;
    }
    uint64_t started = util::osGetTickCount();
    // The idle clock starts with the connect, so a device that never answers runs into the idle
    // limit too.
    uint64_t lastActivity = started;
    platform::CFileDescriptor sock(sock_nb_tcp_connect(address, port));
    if (sock.Get() < 0)
        return false;
    Exchange exchange(sock.Get(), BuildRequest(method, path, host, headers, body), status, caps);
    while (exchange.State() != done && !Expired(lastActivity, idleLimitMs) && !Expired(started, deadlineMs) &&
           !(cancel && cancel->load())) {
        short revents = 0;
        int ready = sock_wait_slice(sock.Get(), EventsFor(exchange.State()), revents);
        if (ready < 0) {
            debug("[http] error: select() failed\n");
            break;
        }
        // An empty slice is not activity: lastActivity stays, and the loop condition looks at the
        // limits and the cancel flag again.
        if (ready == 0)
            continue;
        // Any readiness restarts the idle limit, so a device that keeps trickling bytes is stopped
        // only by the deadline, the caps or the cancel flag.
        lastActivity = util::osGetTickCount();
        if (!exchange.OnReady(revents))
            break;
    }
    // Expiry, cancel and errors all arrive here short of done, and a partly received body is
    // dropped with the exchange.
    if (exchange.State() != done)
        return false;
    response = exchange.TakeBody();
    return true;
}
