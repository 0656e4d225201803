/*
 * Accepts connections on one background thread and handles them one after another: read the
 * request, record it, run the behaviour, close. The thread and the test share the request list,
 * guarded by m_mutex, and the atomic m_stop. Waits in the server's own loops are polls of 50 ms,
 * so a set m_stop is soon noticed. A behaviour gets the same flag and has to return once it is
 * set, because the destructor joins the thread.
 */
#include "support/TestHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vxtest {
namespace {

std::string ReadRequest(int fd, const std::atomic<bool>& stop) {
    std::string request;
    // The largest size_t stands for "length not known yet", which keeps the loop reading until the
    // headers are complete.
    size_t need = std::string::npos;
    char buffer[65536];
    while (!stop && request.size() < need) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0)
            continue;
        ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<size_t>(got));
        size_t end = request.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
            // With the empty line found at offset 60 and a Content-Length of 10, need becomes 60 +
            // 4 + 10 = 74 bytes. Without that header the request ends at 64.
            need = end + 4;
            std::string headers = request.substr(0, end);
            // Header names are case-insensitive, so the search runs on a lowered copy; the
            // recorded request keeps its spelling.
            for (auto& c : headers)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            size_t length = headers.find("\r\ncontent-length:");
            // 17 is the length of the searched text, including its leading line break.
            if (length != std::string::npos)
                need += std::stoul(headers.substr(length + 17));
        }
    }
    return request;
}

// Reads and drops what the client still sends until it closes.
void WaitForClose(int fd, const std::atomic<bool>& stop) {
    char buffer[4096];
    while (!stop) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 50) > 0 && recv(fd, buffer, sizeof(buffer), 0) <= 0)
            return;
    }
}

} // namespace

CTestHttpServer::CTestHttpServer(Behaviour behaviour, const std::string& listenAddress, unsigned short port)
    : m_behaviour(std::move(behaviour)), m_address(listenAddress) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("test server address is no IPv4 address: " + m_address);
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A fixed port may still hold connections of an earlier server in TIME_WAIT.
    const int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    socklen_t length = sizeof(address);
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("test server cannot listen");
    m_port = ntohs(address.sin_port);
    // Started last, since Serve uses the listener at once.
    m_thread = std::thread([this] { Serve(); });
}

CTestHttpServer::~CTestHttpServer() {
    // The order matters: the flag lets Serve leave its loop, and the listener may be closed only
    // when the thread no longer polls it.
    m_stop = true;
    m_thread.join();
    close(m_listener);
}

std::string CTestHttpServer::Url(const std::string& path) const {
    return "http://" + m_address + ":" + std::to_string(m_port) + path;
}

std::vector<std::string> CTestHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool CTestHttpServer::SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return instead of a SIGPIPE that would end the test process.
        ssize_t sent = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

CTestHttpServer::Behaviour CTestHttpServer::Reply(const std::string& response) {
    // The response is captured by value, because the behaviour outlives this call.
    return [response](int fd, const std::string&, const std::atomic<bool>&) { SendAll(fd, response); };
}

CTestHttpServer::Behaviour CTestHttpServer::HeaderFlood(uint64_t bytes) {
    return [bytes](int fd, const std::string&, const std::atomic<bool>& stop) {
        std::string lines;
        // Each line has 6 bytes, so the block ends at 65538, the first multiple of 6 that reaches
        // 65536.
        while (lines.size() < 65536)
            lines += "X: 1\r\n";
        if (!SendAll(fd, "HTTP/1.0 200 OK\r\n"))
            return;
        // For bytes = 100000 the first round sends 65538 and the second the remaining 34462; the
        // last block may be cut in mid-line. The status line is not counted, and no empty line
        // follows, so the client's header section stays unfinished.
        for (uint64_t sent = 0; !stop && (bytes == 0 || sent < bytes); sent += lines.size())
            if (!SendAll(fd, bytes == 0 ? lines
                                        : lines.substr(0, std::min<uint64_t>(lines.size(), bytes - sent))))
                return;
        WaitForClose(fd, stop);
    };
}

void CTestHttpServer::Serve() {
    while (!m_stop) {
        pollfd entry{m_listener, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0)
            continue;
        int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::string request = ReadRequest(fd, m_stop);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Recorded before the behaviour runs, so a test that has seen the answer also finds
            // the request in Requests().
            m_requests.push_back(request);
        }
        m_behaviour(fd, request, m_stop);
        close(fd);
    }
}

std::string CTestHttpServer::BodyOf(const std::string& request) {
    size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? "" : request.substr(end + 4);
}

} // namespace vxtest
