#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxtest {

// A scripted HTTP server on 127.0.0.1, or another IPv4 address of the namespace it is
// made in (an ephemeral port unless one is given), for client tests. Each connection has its request read
// (headers, then a Content-Length body) and is then handed to the behaviour; the
// connection closes when the behaviour returns.
class CTestHttpServer {
public:
    using Behaviour = std::function<void(int fd, const std::string& request, const std::atomic<bool>& stop)>;

    explicit CTestHttpServer(Behaviour behaviour, const std::string& listenAddress = "127.0.0.1",
                             unsigned short port = 0);
    ~CTestHttpServer();
    CTestHttpServer(const CTestHttpServer&) = delete;
    CTestHttpServer& operator=(const CTestHttpServer&) = delete;

    unsigned short Port() const { return m_port; }
    std::string Url(const std::string& path) const;
    std::vector<std::string> Requests() const;

    // Sends all bytes; false when the peer is gone.
    static bool SendAll(int fd, const std::string& data);
    // A behaviour that answers with fixed bytes.
    static Behaviour Reply(const std::string& response);
    // A behaviour that answers "HTTP/1.0 200 OK" and then short header lines as fast as the
    // client takes them, `bytes` of them (0: until the client goes), and then holds the
    // connection open until the client closes it.
    static Behaviour HeaderFlood(uint64_t bytes = 0);
    // The body of a recorded request: everything after its empty line ("" without one).
    static std::string BodyOf(const std::string& request);

private:
    void Serve();

    Behaviour m_behaviour;
    std::string m_address;
    int m_listener = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

} // namespace vxtest
