/*
 * Drives HttpGet against an in-process server on the loopback address and checks the returned
 * status, the bytes handed to the sink and the log text. Get gathers these for most tests, and a
 * status of 0 stands for an exchange that did not complete, whatever the server's status line
 * said. Some servers here stay silent, trickle or flood, so those tests also measure time to prove
 * which limit ended the transfer. The last two tests need no server and cover URL splitting and
 * address formatting.
 */
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "update/HttpConnect.h"
#include "update/HttpGet.h"
#include "update/HttpUrl.h"
#include "util/CSettings.h"
#include "util/OsTime.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using vxtest::CLogCapture;
using vxtest::CTestHttpServer;

namespace {

struct Result {
    int status;
    std::string body;
    size_t sinkCalls;
};

// Collects the body in memory and counts the sink calls, so that a test can tell a sink that was
// never called from one that received little. The sink refers to the local result, which works
// because HttpGet finishes with it before returning.
Result Get(const std::string& url, long timeout = 5, const HttpGetLimits& limits = HttpGetLimits()) {
    Result result{0, "", 0};
    result.status = HttpGet(
        url, "UA/1.0",
        [&](const char* data, size_t size) {
            result.body.append(data, size);
            ++result.sinkCalls;
        },
        timeout, limits);
    return result;
}

// Waits for the stop flag in short naps.
void WaitForStop(const std::atomic<bool>& stop) {
    while (!stop)
        util::osSleep(20);
}

} // namespace

TEST(HttpGet, ResponsesTable) {
    struct Case {
        const char* name;
        std::string response;
        int status;
        const char* body;
        const char* log;
    };
    // None of these responses carries a Content-Length, so the body runs until the server closes.
    // A close after the blank line is therefore a normal end, even with no body, while a close
    // before it gives status 0. Line ends inside the body must come through unchanged.
    const Case cases[] = {
        {"ok", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhello\r\nworld", 200, "hello\r\nworld",
         ""},
        {"404 with body, bare line feeds", "HTTP/1.0 404\nServer: x\n\nnot found", 404, "not found", ""},
        {"headers only", "HTTP/1.1 200 OK\r\nX: y\r\n\r\n", 200, "", ""},
        {"close inside headers", "HTTP/1.1 200 OK\r\nX: y\r\n", 0, "", "[httpget] error: unexpected close\n"},
        {"malformed status line", "HTTP/1.1 200OK\r\n\r\nbody", 0, "",
         "[httpget] error: malformed response (HTTP/1.1 200OK)\n"},
        {"nothing at all", "", 0, "", "[httpget] error: unexpected close\n"},
    };
    for (const auto& c : cases) {
        CLogCapture log;
        CTestHttpServer server(CTestHttpServer::Reply(c.response));
        auto result = Get(server.Url("/x"));
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.body, c.body) << c.name;
        EXPECT_TRUE(log.Has(c.log)) << c.name << ": " << log.Text();
    }
}

TEST(HttpGet, SendsTheRequestAndStreamsLargeBodies) {
    std::string body;
    // Counting numbers make a body of just over 3 MiB that does not repeat in blocks, so a lost,
    // doubled or swapped chunk changes the MD5 below.
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
        body += std::to_string(i) + ",";
    CTestHttpServer server(CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\n" + body));

    std::ostringstream file;
    util::md5 digest;
    int status = HttpGet(server.Url("/dists/stable/Release?a=1&b=2#frag"), "Vistrel/1.0 (test)",
                         ResponseToFileWithMd5(file, digest), 5);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(file.str().size(), body.size());
    EXPECT_EQ(digest.to_string(), util::md5(body).to_string());
    ASSERT_EQ(server.Requests().size(), 1u);
    // The query is sent but the fragment is not, and the Host line carries the bare address
    // without the server's port.
    EXPECT_EQ(server.Requests()[0], "GET /dists/stable/Release?a=1&b=2 HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                    "User-Agent: Vistrel/1.0 (test)\r\n\r\n");

    // The same body into memory under a smaller cap is refused.
    CLogCapture log;
    std::ostringstream memory;
    HttpGetLimits limits;
    limits.maxBody = 1024 * 1024;
    // The status line said 200, yet a body over the cap turns the result into 0. The sink may
    // already hold a part of it, hence the check for at most maxBody bytes rather than for none.
    EXPECT_EQ(HttpGet(server.Url("/"), "UA", ResponseToStream(memory), 5, limits), 0);
    EXPECT_LE(memory.str().size(), limits.maxBody);
    EXPECT_TRUE(log.Has("[httpget] error: response body larger than 1048576 bytes\n"));
}

TEST(HttpGet, BodiesStopAtTheirCapBeforeTheSinkGetsMore) {
    // Read from the settings so that the test follows the configured cap; the body is 4096 bytes
    // longer than that.
    const uint64_t cap = util::CSettings::Get().HttpResponseCap();
    const std::string body(cap + 4096, 'b');
    CTestHttpServer server(CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\n" + body));

    // By default every sink, the file sink too, gets at most the response cap.
    CLogCapture log;
    auto held = Get(server.Url("/"));
    EXPECT_EQ(held.status, 0);
    EXPECT_LE(held.body.size(), cap);
    EXPECT_TRUE(log.Has("[httpget] error: response body larger than " + std::to_string(cap) + " bytes\n"))
        << log.Text();
    std::ostringstream capped;
    util::md5 cappedDigest;
    EXPECT_EQ(HttpGet(server.Url("/"), "UA", ResponseToFileWithMd5(capped, cappedDigest), 5), 0);

    // A download into a file names its own bound, larger than the response cap: a body of
    // exactly that length passes, one byte more ends the transfer with the sink never
    // handed a byte past the bound.
    HttpGetLimits limits;
    limits.maxBody = body.size();
    std::ostringstream file;
    util::md5 digest;
    EXPECT_EQ(HttpGet(server.Url("/"), "UA", ResponseToFileWithMd5(file, digest), 5, limits), 200);
    EXPECT_EQ(file.str().size(), body.size());
    EXPECT_EQ(digest.to_string(), util::md5(body).to_string());
    // This is still cap + 4095, above the default cap, so it shows that the bound named by the
    // caller decides and that it is exact to the byte.
    limits.maxBody = body.size() - 1;
    std::ostringstream shortFile;
    EXPECT_EQ(HttpGet(server.Url("/"), "UA", ResponseToFileWithMd5(shortFile, digest), 5, limits), 0);
    EXPECT_LE(shortFile.str().size(), limits.maxBody);
}

TEST(HttpGet, SilentServerTimesOutQuietly) {
    // The handler accepts the request and never answers, so only the one-second timeout passed
    // below can end the call.
    CTestHttpServer server([](int, const std::string&, const std::atomic<bool>& stop) { WaitForStop(stop); });
    CLogCapture log;
    uint64_t start = util::osGetTickCount();
    auto result = Get(server.Url("/"), 1);
    uint64_t elapsed = util::osGetTickCount() - start;
    EXPECT_EQ(result.status, 0);
    // The lower bound leaves 100 ms for coarse clocks, the upper one two seconds for a busy
    // machine.
    EXPECT_GE(elapsed, 900u);
    EXPECT_LT(elapsed, 3000u);
    // Running into the timeout is reported by the status alone, without an error line.
    EXPECT_FALSE(log.Has("error")) << log.Text();
}

TEST(HttpGet, TricklingServerLivesPastTheTimeoutUntilStopped) {
    CTestHttpServer server([](int fd, const std::string&, const std::atomic<bool>& stop) {
        if (!CTestHttpServer::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n"))
            return;
        // A byte every 200 ms keeps each gap well under the one-second timeout, which limits idle
        // time and not the whole transfer.
        while (!stop && CTestHttpServer::SendAll(fd, "x"))
            util::osSleep(200);
    });
    std::atomic<bool> stopFlag{false};
    HttpGetLimits limits;
    limits.stop = &stopFlag;
    uint64_t start = util::osGetTickCount();
    // Get blocks, so it runs on its own thread. The future is declared after the server, the flag
    // and the limits: its destructor waits for the task, so these outlive the call even if an
    // assertion leaves the test early.
    auto pending = std::async(std::launch::async, [&] { return Get(server.Url("/"), 1, limits); });
    // A wait that times out is the wanted outcome here, as it shows the transfer still running
    // after 2.2 seconds.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(2200)), std::future_status::timeout);
    uint64_t stopAt = util::osGetTickCount();
    stopFlag = true;
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    auto result = pending.get();
    uint64_t end = util::osGetTickCount();
    EXPECT_EQ(result.status, 0);
    // About eleven bytes should have arrived by then; asking for five allows for slow scheduling.
    // What the sink received before the stop stays with the caller.
    EXPECT_GE(result.body.size(), 5u);
    EXPECT_GE(stopAt - start, 2000u); // alive well past the one-second idle limit
    EXPECT_LT(end - stopAt, 1000u);
}

TEST(HttpGet, EndlessHeadersAreCutAtTheCap) {
    CTestHttpServer server([](int fd, const std::string&, const std::atomic<bool>& stop) {
        // Each line is 10 + 1000 + 2 = 1012 bytes, so 64 of them fit below 65536 and the 65th
        // crosses the cap.
        std::string filler = "X-Filler: " + std::string(1000, 'a') + "\r\n";
        if (!CTestHttpServer::SendAll(fd, "HTTP/1.0 200 OK\r\n"))
            return;
        while (!stop && CTestHttpServer::SendAll(fd, filler)) {
        }
    });
    CLogCapture log;
    uint64_t start = util::osGetTickCount();
    EXPECT_EQ(Get(server.Url("/"), 5).status, 0);
    // Less than the five-second timeout, so a pass means that the cap ended the exchange.
    EXPECT_LT(util::osGetTickCount() - start, 3000u);
    EXPECT_TRUE(log.Has("[httpget] error: response header larger than 65536 bytes\n")) << log.Text();
}

// A server answering with endless short header lines as fast as it can: the exchange ends
// soon after its stop flag is set (with the header cap lifted, so that this is what ends
// it), and is refused once past the header cap.
TEST(HttpGet, HeaderFloodEndsAtTheStopFlagOrTheCap) {
    struct Case {
        const char* what;
        uint64_t maxHeader;
        uint64_t stopAfterMs; // 0: never
        const char* log;
    };
    // The first case lifts the cap to 2^40 bytes, out of reach in 300 ms. The second never sets
    // the flag, and its expected text assumes that the configured header cap is 65536.
    const Case cases[] = {
        {"stop flag", uint64_t(1) << 40, 300, "[httpget] stopped\n"},
        {"header cap", util::CSettings::Get().HttpHeaderCap(), 0,
         "[httpget] error: response header larger than 65536 bytes\n"},
    };
    for (const auto& c : cases) {
        CLogCapture log;
        CTestHttpServer server(CTestHttpServer::HeaderFlood());
        std::atomic<bool> stopFlag{false};
        HttpGetLimits limits;
        limits.stop = &stopFlag;
        limits.maxHeader = c.maxHeader;
        // The thread uses this iteration's flag and case by reference, so it must be joined before
        // the loop body ends. With no stop time it returns at once, and the same join serves both
        // cases.
        std::thread stopper([&] {
            if (c.stopAfterMs == 0)
                return;
            util::osSleep(static_cast<uint32_t>(c.stopAfterMs));
            stopFlag = true;
        });
        const uint64_t start = util::osGetTickCount();
        auto result = Get(server.Url("/"), 30, limits);
        const uint64_t took = util::osGetTickCount() - start;
        stopper.join();
        EXPECT_EQ(result.status, 0) << c.what;
        // Header bytes must never reach the sink, however many arrive.
        EXPECT_EQ(result.sinkCalls, 0u) << c.what;
        // The stop case must take from 300 to under 1300 ms, which proves that the flag was
        // noticed between reads and not at the 30-second timeout.
        EXPECT_GE(took, c.stopAfterMs) << c.what;
        EXPECT_LT(took, c.stopAfterMs + 1000) << c.what;
        EXPECT_TRUE(log.Has(c.log)) << c.what << ": " << log.Text();
    }
}

TEST(HttpGet, UnreachableAndMalformedUrls) {
    // Binding to port 0 lets the system pick a free port, and getsockname reads back which one.
    // The socket never listens, and once it is closed a connection to that port should be refused.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe); // nothing listens on this port now

    CLogCapture log;
    EXPECT_EQ(Get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", 2).status, 0);
    EXPECT_TRUE(log.Has("[httpget] resolving 127.0.0.1:")) << log.Text();
    // A refused connection can show up at once in connect() or only while waiting for it to
    // complete, so either message is accepted.
    EXPECT_TRUE(log.Has("[httpget] error: connect() failed\n") ||
                log.Has("[httpget] error: waiting for connection failed\n"))
        << log.Text();
    EXPECT_EQ(Get("ftp://127.0.0.1/").status, 0);
    EXPECT_EQ(Get("http://127.0.0.1/a b").status, 0);
    EXPECT_TRUE(log.Has("[httpget] error: malformed URL (ftp://127.0.0.1/)\n"));
}

TEST(SplitHttpUrl, Table) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        const char* port;
        const char* path;
        const char* query;
    };
    // An absent or empty port yields an empty string, a missing path becomes "/", the fragment is
    // dropped and IPv6 brackets are stripped. Ports must be decimal and within 1 to 65535. User
    // names, schemes other than http, and line breaks, which would split the request line, are
    // refused.
    const Case cases[] = {
        {"http://update.example/osx/apt/dists/stable/Release", true, "update.example", "",
         "/osx/apt/dists/stable/Release", ""},
        {"http://h:8080", true, "h", "8080", "/", ""},
        {"HTTP://h/p?q=1&r=2#x", true, "h", "", "/p", "q=1&r=2"},
        {"http://h?q", true, "h", "", "/", "q"},
        {"http://[::1]:81/x", true, "::1", "81", "/x", ""},
        {"http://h:/x", true, "h", "", "/x", ""},
        {"https://h/", false, "", "", "", ""},
        {"http:///x", false, "", "", "", ""},
        {"http://user@h/", false, "", "", "", ""},
        {"http://h:0/", false, "", "", "", ""},
        {"http://h:65536/", false, "", "", "", ""},
        {"http://h:8a/", false, "", "", "", ""},
        {"http://h/a\r\nX: y", false, "", "", "", ""},
        {"http://[::1/", false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        CHttpUrl parts;
        // Asserted, because the parts mean nothing to compare when the verdict itself is wrong.
        ASSERT_EQ(SplitHttpUrl(c.url, parts), c.ok) << c.url;
        if (!c.ok)
            continue;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
        EXPECT_EQ(parts.query, c.query) << c.url;
    }
}

TEST(SockaddrToString, Families) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(8080);
    inet_pton(AF_INET, "192.168.1.20", &v4.sin_addr);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(80);
    inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    EXPECT_EQ(sockaddr_to_string(reinterpret_cast<sockaddr*>(&v4)), "192.168.1.20:8080");
    // IPv6 addresses are written without brackets, so the port is simply what follows the last
    // colon.
    EXPECT_EQ(sockaddr_to_string(reinterpret_cast<sockaddr*>(&v6)), "fe80::1:80");
    EXPECT_EQ(sockaddr_to_string(reinterpret_cast<sockaddr*>(&local)), "[unknown]");
}
