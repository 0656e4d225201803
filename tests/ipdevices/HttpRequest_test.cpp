/*
 * Exercises HttpRequest over real TCP connections and IsHttpDestinationAllowed by direct calls. A
 * fixture joins a client namespace and a device namespace. Serve or ServeUnread starts a scripted
 * server on the device's address, and OnClient then runs the request from the other side. The
 * server has to exist first, because its port is known only once it listens. Tests judge a request
 * by its result, status, body and duration, by the captured log, and by the bytes the server
 * recorded. Several checks fix one contract: the status is stored once the status line is read,
 * while a failed request leaves the caller's body as it was.
 */
#include "ipdevices/HttpRequest.h"

#include "messages/CIPAddress.h"
#include "support/LogCapture.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "util/OsTime.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using vxtest::CTestHttpServer;

namespace {

// Every test has a home network of its own: the client in one namespace, the devices in
// another, joined by a veth pair.
const char kClientAddress[] = "10.66.0.1";
const char kDeviceAddress[] = "10.66.0.2";
const unsigned long kDevice = CIPAddress(kDeviceAddress);

// Waits for the server's stop flag in short naps.
void WaitForStop(const std::atomic<bool>& stop) {
    // The connection stays open and silent while a handler waits here, so a client can leave only
    // through its own idle limit, deadline or cancel flag.
    while (!stop)
        util::osSleep(10);
}

// Accepts one connection and runs `handler` on it before anything was read, so that the
// client may still be sending its request. Listens on an address of the namespace it is
// made in.
class CUnreadRequestServer {
public:
    // Must run inside the target namespace, since a socket belongs for good to the network
    // namespace of the thread that creates it. The thread serving it may run elsewhere afterwards.
    CUnreadRequestServer(const char* listenAddress, std::function<void(int fd)> handler) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        // The port stays 0 from the initialisation above, so bind picks a free one and getsockname
        // reads it back into the same structure.
        address.sin_family = AF_INET;
        socklen_t length = sizeof(address);
        if (m_listener < 0 || inet_pton(AF_INET, listenAddress, &address.sin_addr) != 1 ||
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_listener, 4) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "test server could not listen";
        m_port = ntohs(address.sin_port);
        // Started last, when the listener and port are set. The handler is copied into the thread,
        // so the caller's own may go away.
        m_thread = std::thread([this, handler] {
            pollfd entry{m_listener, POLLIN, 0};
            while (!m_stop) {
                // The 50 ms limit lets the loop look at the stop flag again when no client ever
                // connects, so the destructor waits about that long at most.
                if (poll(&entry, 1, 50) > 0) {
                    int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                    // The handler may return with request bytes still unread. On Linux, closing
                    // such a socket sends a reset instead of an orderly end.
                    handler(fd);
                    close(fd);
                    return;
                }
            }
        });
    }
    ~CUnreadRequestServer() {
        // The order matters: the flag ends the polling loop, the join waits for the thread, and
        // only then is the listener closed. Closing it earlier would leave the thread polling a
        // descriptor number that may already be reused.
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }
    unsigned short Port() const { return m_port; }

private:
    int m_listener = -1;
    // In host byte order, as HttpRequest takes it.
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Builds the test's network and captures its log.
class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        VX_REQUIRE_ROOT();
        m_client = std::make_unique<vxtest::NetNamespace>();
        m_devices = std::make_unique<vxtest::NetNamespace>();
        // The pair is handed plain pointers to both namespaces, so they are made before it.
        m_link = std::make_unique<vxtest::VethPair>(m_client.get(), m_devices.get());
        m_link->NearIp(std::string("addr add ") + kClientAddress + "/24 dev %s");
        m_link->FarIp(std::string("addr add ") + kDeviceAddress + "/24 dev %s");
    }

    std::string Log() const { return m_log.Text(); }

    // A scripted server on the device's address.
    std::unique_ptr<CTestHttpServer> Serve(CTestHttpServer::Behaviour behaviour) {
        std::unique_ptr<CTestHttpServer> server;
        // The server is built inside the device namespace so that its listening socket belongs
        // there. The object itself can be used from the test's own namespace afterwards.
        m_devices->Run(
            [&] { server = std::make_unique<CTestHttpServer>(std::move(behaviour), kDeviceAddress); });
        return server;
    }
    std::unique_ptr<CUnreadRequestServer> ServeUnread(std::function<void(int fd)> handler) {
        std::unique_ptr<CUnreadRequestServer> server;
        m_devices->Run(
            [&] { server = std::make_unique<CUnreadRequestServer>(kDeviceAddress, std::move(handler)); });
        return server;
    }

    // Runs a request on the client's side.
    bool OnClient(const std::function<bool()>& request) {
        // Carries the result out of the callable; it stays false, the failing value, unless the
        // request reports success.
        bool ok = false;
        m_client->Run([&] { ok = request(); });
        return ok;
    }

    // An idle limit or deadline of 0 turns that limit off. The status and body go to HttpRequest
    // by reference, so a test can fill them beforehand and see whether a failed request touched
    // them.
    bool Get(unsigned short port, int& status, std::string& body, unsigned long idleMs = 2000,
             const std::atomic<bool>* cancel = nullptr, unsigned long deadlineMs = 10000) {
        return OnClient([&] {
            return HttpRequest(kDevice, port, "GET", "/api/v0/UpdateFirmwareCheck", kDeviceAddress, "", "",
                               status, body, idleMs, cancel, deadlineMs);
        });
    }

    vxtest::CLogCapture m_log;
    // Members are destroyed in reverse order, so the link goes before the two namespaces it points
    // to.
    std::unique_ptr<vxtest::NetNamespace> m_client;
    std::unique_ptr<vxtest::NetNamespace> m_devices;
    std::unique_ptr<vxtest::VethPair> m_link;
};

// Milliseconds passed since an earlier osGetTickCount reading.
uint64_t Since(uint64_t start) {
    return util::osGetTickCount() - start;
}

} // namespace

TEST_F(HttpRequestTest, SendsExactlyTheRequestBytes) {
    struct Case {
        std::string method, path, headers, body, expected;
    };
    // The host text differs from the address connected to, which shows that the Host line comes
    // from the argument. Content-Length follows the caller's own lines and appears only with a
    // body: none for the GET, 5 for "hello", 2 for the PUT. The PUT's body begins with a NUL byte,
    // so its length cannot come from a C string.
    const Case cases[] = {
        {"GET", "/a/v0/X", "", "", "GET /a/v0/X HTTP/1.0\r\nHost: 10.0.0.1:80\r\n\r\n"},
        {"POST", "/p", "Content-Type: application/octet-stream\r\n", "hello",
         "POST /p HTTP/1.0\r\nHost: 10.0.0.1:80\r\nContent-Type: application/octet-stream\r\n"
         "Content-Length: 5\r\n\r\nhello"},
        {"PUT", "/x?y=1", "", std::string("\0\x01", 2),
         "PUT /x?y=1 HTTP/1.0\r\nHost: 10.0.0.1:80\r\nContent-Length: 2\r\n\r\n" + std::string("\0\x01", 2)},
    };
    for (const auto& c : cases) {
        // A new server for each case, so exactly one recorded request is expected below.
        auto server = Serve(CTestHttpServer::Reply("HTTP/1.0 200 OK\r\nServer: t\r\n\r\nbody"));
        int status = 0;
        std::string body;
        ASSERT_TRUE(OnClient([&] {
            return HttpRequest(kDevice, server->Port(), c.method, c.path, "10.0.0.1:80", c.headers, c.body,
                               status, body, 2000, nullptr);
        })) << c.method;
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body, "body");
        // Has to stop the test on failure, because the next line reads element 0.
        ASSERT_EQ(server->Requests().size(), 1u) << c.method;
        EXPECT_EQ(server->Requests()[0], c.expected) << c.method;
    }
}

TEST_F(HttpRequestTest, ReadsResponsesOfEveryShape) {
    struct Case {
        const char* what;
        std::string response;
        int status;
        std::string body;
    };
    // These responses carry no Content-Length, so the body runs until the server closes. The
    // binary case needs explicit lengths because of its NUL: 15 bytes of status line, 4 of line
    // ends and 4 of body make 23.
    const Case cases[] = {
        {"bare line feeds", "HTTP/1.1 200 OK\nA: b\n\nline\nfeeds\n", 200, "line\nfeeds\n"},
        {"404 with a body", "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nnot here", 404,
         "not here"},
        {"close right after the blank line", "HTTP/1.0 204 No Content\r\n\r\n", 204, ""},
        {"binary body", std::string("HTTP/1.0 200 OK\r\n\r\n\0\xff\r\n", 23), 200,
         std::string("\0\xff\r\n", 4)},
    };
    for (const auto& c : cases) {
        auto server = Serve(CTestHttpServer::Reply(c.response));
        int status = 0;
        // Filled beforehand so that the 204 case proves an empty body replaces the old content.
        std::string body = "old";
        EXPECT_TRUE(Get(server->Port(), status, body)) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(body, c.body) << c.what;
    }
    // Checked once after the loop, as the captured log covers all the cases.
    EXPECT_EQ(Log().find("error"), std::string::npos) << Log();
}

TEST_F(HttpRequestTest, EarlyCloseAndMalformedStatusLineFail) {
    {
        // The blank line that ends the headers is missing. The status line was complete, so the
        // status is already 200 although the request fails.
        auto server = Serve(CTestHttpServer::Reply("HTTP/1.0 200 OK\r\nA: b\r\n"));
        int status = 0;
        std::string body = "old";
        EXPECT_FALSE(Get(server->Port(), status, body));
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body, "old");
        EXPECT_NE(Log().find("[http] error: unexpected close\n"), std::string::npos);
    }
    {
        // Not an HTTP status line, so the status keeps the 7 it had before.
        auto server = Serve(CTestHttpServer::Reply("SSH-2.0-x\r\n"));
        int status = 7;
        std::string body = "old";
        EXPECT_FALSE(Get(server->Port(), status, body));
        EXPECT_EQ(status, 7);
        EXPECT_EQ(body, "old");
        std::string log = Log();
        // The first block has already logged an "unexpected close". Searching on from the
        // malformed line finds the second one and proves the order of the two messages.
        size_t malformed = log.find("[http] error: malformed response (SSH-2.0-x)\n");
        ASSERT_NE(malformed, std::string::npos) << log;
        EXPECT_NE(log.find("[http] error: unexpected close\n", malformed), std::string::npos) << log;
    }
}

TEST_F(HttpRequestTest, SilentServerEndsAtTheIdleLimitOrTheDeadline) {
    auto server = Serve([](int, const std::string&, const std::atomic<bool>& stop) { WaitForStop(stop); });
    int status = 0;
    std::string body;
    uint64_t start = util::osGetTickCount();
    // The deadline is the default 10000 ms here, so an end before 2500 ms can only come from the
    // 300 ms idle limit.
    EXPECT_FALSE(Get(server->Port(), status, body, 300));
    EXPECT_GE(Since(start), 300u);
    EXPECT_LT(Since(start), 2500u);

    auto second = Serve([](int, const std::string&, const std::atomic<bool>& stop) { WaitForStop(stop); });
    start = util::osGetTickCount();
    EXPECT_FALSE(Get(second->Port(), status, body, 0, nullptr, 400)); // no idle limit, deadline only
    EXPECT_GE(Since(start), 400u);
    EXPECT_LT(Since(start), 2500u);
    EXPECT_EQ(status, 0);
}

TEST_F(HttpRequestTest, TricklingServerOutlastsTheIdleLimit) {
    const std::string response = "HTTP/1.0 200 OK\n\nslow";
    auto server = Serve([&response](int fd, const std::string&, const std::atomic<bool>&) {
        // The response has 21 characters, so at 60 ms each it takes at least 1260 ms. No single
        // gap comes near the 400 ms idle limit, so the request succeeds only if each arrival
        // restarts that limit.
        for (char c : response) {
            CTestHttpServer::SendAll(fd, std::string(1, c));
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    });
    int status = 0;
    std::string body;
    uint64_t start = util::osGetTickCount();
    EXPECT_TRUE(Get(server->Port(), status, body, 400));
    EXPECT_GT(Since(start), 800u); // well past the idle limit in total
    EXPECT_EQ(body, "slow");
}

TEST_F(HttpRequestTest, CancelEndsTheRequestPromptly) {
    auto server = Serve([](int, const std::string&, const std::atomic<bool>& stop) { WaitForStop(stop); });
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> cancelledAt{0};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The time is stored before the flag is set, so a request ended by the flag always finds
        // it recorded.
        cancelledAt = util::osGetTickCount();
        cancel = true;
    });
    int status = 0;
    std::string body;
    EXPECT_FALSE(Get(server->Port(), status, body, 0, &cancel, 0)); // no idle limit, no deadline
    // Read before the join, so that waiting for the thread is not counted as part of the request.
    uint64_t returnedAt = util::osGetTickCount();
    canceller.join();
    // The subtraction is unsigned: a request that returned before the cancel would wrap to a huge
    // value and fail here too.
    EXPECT_LT(returnedAt - cancelledAt, 1000u);
}

TEST_F(HttpRequestTest, PeerThatClosedFirstRaisesNoSignal) {
    // The server ends its side at once and then closes with the request unread: the
    // client, still sending a large body, meets a connection that the peer has reset.
    // Without the no-signal send a broken-pipe signal would end this test program.
    for (int delayUs : {0, 500, 2000}) {
        // The varied delay moves the moment of the reset, so that it meets the client at different
        // points of its sending.
        auto server = ServeUnread([delayUs](int fd) {
            shutdown(fd, SHUT_WR);
            usleep(delayUs);
        });
        int status = 0;
        std::string response;
        // 8 MiB is meant to be more than the socket buffers take at once, which keeps the client
        // sending when the server closes.
        std::string body(8 * 1024 * 1024, 'x');
        EXPECT_FALSE(OnClient([&] {
            return HttpRequest(kDevice, server->Port(), "POST", "/p", "h", "", body, status, response, 2000,
                               nullptr);
        }));
    }
    // Only the prefix is checked, since the timing decides which step notices the broken
    // connection.
    EXPECT_NE(Log().find("[http] error: "), std::string::npos);
}

TEST_F(HttpRequestTest, RefusedConnectionFails) {
    unsigned short port = 0;
    { // a port that was just free
        // The server is destroyed at the end of this block, which leaves a port number that
        // nothing listens on.
        auto server = Serve(CTestHttpServer::Reply(""));
        port = server->Port();
    }
    int status = 0;
    std::string body;
    EXPECT_FALSE(Get(port, status, body));
    std::string log = Log();
    // The refusal may surface at the connect or only at the first send, so either message counts.
    EXPECT_TRUE(log.find("[http] error: connect() failed\n") != std::string::npos ||
                log.find("[http] error: send() failed (-1)\n") != std::string::npos)
        << log;
}

TEST_F(HttpRequestTest, RefusesBadMethodsPathsHostsAndHeadersWithoutConnecting) {
    struct Case {
        const char* method;
        std::string path, host, headers, log;
    };
    // Methods are matched by case, and a path must start with a slash and hold no space or control
    // character. Header lines need a name at the start, a colon and a closing CRLF, with no blank
    // line, which would end the headers early. The log shows the refused text escaped, a CR as \r
    // and byte 0x7F as \x7F, so that it stays on one line.
    const Case cases[] = {
        {"DELETE", "/x", "h", "", "[http] error: invalid method (DELETE)\n"},
        {"get", "/x", "h", "", "[http] error: invalid method (get)\n"},
        {"GET", "x", "h", "", "[http] error: invalid path (x)\n"},
        {"GET", "", "h", "", "[http] error: invalid path ()\n"},
        {"GET", "/a b", "h", "", "[http] error: invalid path (/a b)\n"},
        {"GET", "/a\r\nX-Injected: 1", "h", "", "[http] error: invalid path (/a\\r\\nX-Injected: 1)\n"},
        {"GET", "/a\x7f", "h", "", "[http] error: invalid path (/a\\x7F)\n"},
        {"GET", "/a", "h\r\nX: 1", "", "[http] error: invalid host (h\\r\\nX: 1)\n"},
        {"GET", "/a", "h", "X: 1\r\n\r\nGET /b",
         "[http] error: invalid header lines (X: 1\\r\\n\\r\\nGET /b)\n"},
        {"GET", "/a", "h", "X: 1\r\n\r\n", "[http] error: invalid header lines (X: 1\\r\\n\\r\\n)\n"},
        {"GET", "/a", "h", "X: 1\nY: 2\r\n", "[http] error: invalid header lines (X: 1\\nY: 2\\r\\n)\n"},
        {"GET", "/a", "h", "X: 1\rY: 2\r\n", "[http] error: invalid header lines (X: 1\\rY: 2\\r\\n)\n"},
        {"GET", "/a", "h", "X: 1", "[http] error: invalid header lines (X: 1)\n"},
        {"GET", "/a", "h", " folded: 1\r\n", "[http] error: invalid header lines ( folded: 1\\r\\n)\n"},
        {"GET", "/a", "h", "no colon\r\n", "[http] error: invalid header lines (no colon\\r\\n)\n"},
        {"GET", "/a", "h", "X: a\x01\r\n", "[http] error: invalid header lines (X: a\\x01\\r\\n)\n"},
    };
    for (const auto& c : cases) {
        // A listening server is there on purpose: its empty request list shows that the refusal
        // came before anything was sent.
        auto server = Serve(CTestHttpServer::Reply(""));
        int status = 0;
        std::string body;
        EXPECT_FALSE(OnClient([&] {
            return HttpRequest(kDevice, server->Port(), c.method, c.path, c.host, c.headers, "", status, body,
                               500, nullptr);
        })) << c.log;
        EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
        EXPECT_TRUE(server->Requests().empty()) << c.log;
    }
}

// The library itself keeps requests on the home network: never to loopback (a server
// there is not reached), "this network", multicast, the limited broadcast or, given the
// receiving interface, its directed broadcast.
TEST_F(HttpRequestTest, RefusesDestinationsOffTheHomeNetwork) {
    std::unique_ptr<CTestHttpServer> local;
    // Made in the client's own namespace, so that a request to loopback would find a server if it
    // were let through.
    m_client->Run([&] {
        local = std::make_unique<CTestHttpServer>(CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\n"));
    });
    // With this address and mask the directed broadcast is 10.66.0.255. Without the interface,
    // that address looks like any other host.
    const CIPNetwork lan{CIPAddress(kClientAddress), CIPAddress("255.255.255.0")};
    struct Case {
        const char* address;
        const CIPNetwork* hostInterface;
    };
    const Case cases[] = {{"127.0.0.1", nullptr},
                          {"0.0.0.0", nullptr},
                          {"224.0.0.251", nullptr},
                          {"255.255.255.255", nullptr},
                          {"10.66.0.255", &lan}};
    for (const auto& c : cases) {
        int status = 0;
        std::string body;
        EXPECT_FALSE(OnClient([&] {
            return HttpRequest(CIPAddress(c.address), local->Port(), "GET", "/", "h", "", "", status, body,
                               500, nullptr, 1000, HttpResponseCaps::FromSettings(), c.hostInterface);
        })) << c.address;
        // Each case has an address of its own, so an earlier case's message cannot satisfy this
        // search.
        EXPECT_NE(Log().find(std::string("[http] error: refused destination (") + c.address + ")\n"),
                  std::string::npos)
            << Log();
    }
    EXPECT_TRUE(local->Requests().empty());

    // The device itself is reached with the interface given.
    auto server = Serve(CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\nok"));
    int status = 0;
    std::string body;
    EXPECT_TRUE(OnClient([&] {
        return HttpRequest(kDevice, server->Port(), "GET", "/", "h", "", "", status, body, 2000, nullptr,
                           10000, HttpResponseCaps::FromSettings(), &lan);
    }));
    EXPECT_EQ(body, "ok");
}

// Needs no namespaces, as it calls the address check directly.
TEST(HttpDestination, RefusesWhatIsNoDeviceOfTheNetwork) {
    const CIPNetwork lan24{CIPAddress("192.168.1.10"), CIPAddress("255.255.255.0")};
    const CIPNetwork lan31{CIPAddress("192.168.1.10"), CIPAddress("255.255.255.254")};
    struct Case {
        const char* address;
        const CIPNetwork* hostInterface;
        bool allowed;
    };
    const Case cases[] = {
        {"0.0.0.0", nullptr, false},         {"0.255.255.255", nullptr, false},
        {"1.0.0.0", nullptr, true},          {"126.255.255.255", nullptr, true},
        {"127.0.0.1", nullptr, false},       {"127.255.255.255", nullptr, false},
        {"128.0.0.0", nullptr, true},        {"223.255.255.255", nullptr, true},
        {"224.0.0.0", nullptr, false},       {"239.255.255.250", nullptr, false},
        {"240.0.0.1", nullptr, true},        {"255.255.255.254", nullptr, true},
        {"255.255.255.255", nullptr, false}, {"192.168.1.255", nullptr, true},
        {"192.168.1.255", &lan24, false},    {"192.168.1.254", &lan24, true},
        {"192.168.2.255", &lan24, true},     {"192.168.1.11", &lan31, true},
        {"127.0.0.1", &lan24, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsHttpDestinationAllowed(CIPAddress(c.address), c.hostInterface), c.allowed)
            << c.address << (c.hostInterface ? " with the interface" : "");
}

TEST_F(HttpRequestTest, ResponsesBeyondTheCapsAreDropped) {
    // The header cap comes first, then the body cap, both in bytes.
    const HttpResponseCaps caps{1024, 4096};
    struct Case {
        const char* what;
        std::string response;
        bool ok;
    };
    // The cap is inclusive: 4096 bytes pass and 4097 fail. The long header line exceeds the 1024
    // bytes without ever ending, so the cap must be applied while a line is still being read.
    const Case cases[] = {
        {"body at the cap", "HTTP/1.0 200 OK\r\n\r\n" + std::string(4096, 'b'), true},
        {"body over the cap", "HTTP/1.0 200 OK\r\n\r\n" + std::string(4097, 'b'), false},
        {"endless header line", "HTTP/1.0 200 OK\r\nX: " + std::string(100000, 'h'), false},
        {"endless body", "HTTP/1.0 200 OK\r\n\r\n" + std::string(3 * 1024 * 1024, 'b'), false},
    };
    for (const auto& c : cases) {
        auto server = Serve(CTestHttpServer::Reply(c.response));
        int status = 0;
        std::string body;
        EXPECT_EQ(OnClient([&] {
                      return HttpRequest(kDevice, server->Port(), "GET", "/", "h", "", "", status, body, 2000,
                                         nullptr, 10000, caps);
                  }),
                  c.ok)
            << c.what;
        // A refused response hands over nothing, not even the part that fitted under the cap.
        EXPECT_EQ(body.size(), c.ok ? 4096u : 0u) << c.what;
    }
    EXPECT_NE(Log().find("[http] error: response too large\n"), std::string::npos);
}

// A device answering with endless short header lines as fast as it can: the request ends
// soon after its cancel flag is set or its deadline passes (with the header cap lifted, so
// that these are what ends it), and is refused once past the header cap.
TEST_F(HttpRequestTest, HeaderFloodEndsAtTheCancelFlagTheDeadlineOrTheCap) {
    const HttpResponseCaps settings = HttpResponseCaps::FromSettings();
    // 2 to the power of 40 bytes, far more than a flood can deliver within the test, while the
    // body cap keeps its setting.
    const HttpResponseCaps lifted{uint64_t(1) << 40, settings.body};
    struct Case {
        const char* what;
        HttpResponseCaps caps;
        uint64_t cancelAfterMs; // 0: never
        unsigned long deadlineMs;
        uint64_t endsBeforeMs;
        const char* log;
    };
    // The header cap case has to come last. The log gathers over the whole loop, and its error
    // line would break the check for no error in any case after it. The 60000 ms deadlines lie far
    // beyond the allowed durations, so they cannot be what ends those requests.
    const Case cases[] = {
        {"cancel flag", lifted, 300, 60000, 300 + 1000, nullptr},
        {"deadline", lifted, 0, 500, 500 + 1000, nullptr},
        {"header cap", settings, 0, 60000, 1000, "[http] error: response too large\n"},
    };
    for (const auto& c : cases) {
        auto server = Serve(CTestHttpServer::HeaderFlood());
        std::atomic<bool> cancel{false};
        std::thread canceller([&] {
            if (c.cancelAfterMs == 0)
                return;
            util::osSleep(static_cast<uint32_t>(c.cancelAfterMs));
            cancel = true;
        });
        int status = 0;
        std::string body = "old";
        const uint64_t start = util::osGetTickCount();
        EXPECT_FALSE(OnClient([&] {
            return HttpRequest(kDevice, server->Port(), "GET", "/", "h", "", "", status, body, 5000, &cancel,
                               c.deadlineMs, c.caps);
        })) << c.what;
        const uint64_t took = Since(start);
        // The thread refers to the flag and the case of this round, so it must finish before they
        // go. Destroying a thread that was not joined would also end the program.
        canceller.join();
        EXPECT_LT(took, c.endsBeforeMs) << c.what;
        // Shows that the request did not end before the flag was set; for cases without a cancel
        // the bound is 0.
        EXPECT_GE(took, c.cancelAfterMs) << c.what;
        // The flood begins with a valid status line, which was stored before the request was cut
        // off.
        EXPECT_EQ(status, 200) << c.what;
        EXPECT_EQ(body, "old") << c.what;
        // Ending by the cancel flag or the deadline leaves no error in the log; only the cap
        // reports one.
        if (c.log != nullptr)
            EXPECT_NE(Log().find(c.log), std::string::npos) << c.what << ": " << Log();
        else
            EXPECT_EQ(Log().find("[http] error: "), std::string::npos) << c.what << ": " << Log();
    }
}
