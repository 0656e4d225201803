// Name lookups against a DNS server that reads every query and never answers: stop
// flags, deadlines and the event loop's teardown must not wait for the resolver.
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "update/CHostLookup.h"
#include "update/CHttpPost.h"
#include "update/HttpGet.h"
#include "util/OsTime.h"

#include <arpa/inet.h>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/error.hpp>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Not in any hosts file; only the silent server is asked about it.
const char kHost[] = "update.vorlix-test.example";
const char kLabel[] = "\x0bvorlix-test"; // the name's middle label as a DNS query holds it

using Report = std::map<std::string, long>;

// Sets up the child's own network and mount namespaces: loopback up, a UDP socket on
// 127.0.0.1:53 that is never read until the end, and resolver files that send every
// lookup there. The socket, or a negative step number on failure.
int EnterSilentResolverWorld(const vxtest::TempDir& files) {
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return -1;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return -2;
    int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof(request.ifr_name), "lo");
    if (control < 0 || ioctl(control, SIOCGIFFLAGS, &request) != 0)
        return -3;
    request.ifr_flags |= IFF_UP;
    if (ioctl(control, SIOCSIFFLAGS, &request) != 0)
        return -4;
    close(control);
    int dns = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (dns < 0 || bind(dns, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return -5;
    for (const char* name : {"resolv.conf", "hosts", "nsswitch.conf"})
        if (mount(files.File(name).c_str(), (std::string("/etc/") + name).c_str(), nullptr, MS_BIND,
                  nullptr) != 0)
            return -6;
    return dns;
}

// Queries that reached the silent server and name the test host.
long QueriesSeen(int dns) {
    long seen = 0;
    char packet[1500];
    ssize_t got = 0;
    while ((got = recv(dns, packet, sizeof(packet), 0)) > 0)
        if (std::string(packet, static_cast<size_t>(got)).find(kLabel) != std::string::npos)
            ++seen;
    return seen;
}

// Runs `scenario` in a child process inside the silent-resolver world and returns what
// it reported ("name value" lines). A child that does not finish within `limit` is
// killed; its report then holds "finished 0".
Report RunInSilentResolverWorld(const std::function<void(Report&)>& scenario, std::chrono::seconds limit) {
    vxtest::TempDir files;
    // Long resolver time-outs: a lookup that is waited for holds its caller for minutes.
    files.Write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:3\n");
    files.Write("hosts", "127.0.0.1 localhost\n::1 localhost\n");
    files.Write("nsswitch.conf", "hosts: files dns\n");
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return {{"finished", 0}};
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        Report report;
        int dns = EnterSilentResolverWorld(files);
        report["setup"] = dns < 0 ? dns : 0;
        if (dns >= 0) {
            scenario(report);
            report["queries"] = QueriesSeen(dns);
        }
        report["finished"] = 1;
        std::ostringstream text;
        for (const auto& entry : report)
            text << entry.first << " " << entry.second << "\n";
        std::string out = text.str();
        ssize_t ignored = write(channel[1], out.data(), out.size());
        (void)ignored;
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd entry{channel[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        ssize_t got = read(channel[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    kill(child, SIGKILL); // gone already unless it hangs
    waitpid(child, nullptr, 0);
    Report report{{"finished", 0}};
    std::istringstream lines(text);
    std::string name;
    long value = 0;
    while (lines >> name >> value)
        report[name] = value;
    return report;
}

long Since(uint64_t start) {
    return static_cast<long>(util::osGetTickCount() - start);
}

} // namespace

TEST(SilentResolver, StopFlagsDeadlinesAndTeardownHold) {
    VX_REQUIRE_ROOT();
    Report report = RunInSilentResolverWorld(
        [](Report& report) {
            const std::string url = std::string("http://") + kHost + ":8080/dists/stable/Release";
            auto sink = [](const char*, size_t) {};

            // The updater's GET, stopped 300 ms into the lookup.
            std::atomic<bool> stop{false};
            HttpGetLimits limits;
            limits.stop = &stop;
            std::thread stopper([&] {
                util::osSleep(300);
                stop = true;
            });
            uint64_t start = util::osGetTickCount();
            report["get_stopped_status"] = HttpGet(url, "UA", sink, 30, limits);
            report["get_stopped_ms"] = Since(start);
            stopper.join();

            // The same without a stop flag ends at its one-second time-out.
            vxtest::CLogCapture log;
            start = util::osGetTickCount();
            report["get_timeout_status"] = HttpGet(url, "UA", sink, 1);
            report["get_timeout_ms"] = Since(start);
            report["get_timeout_logged"] = log.Has("[httpget] error: getaddrinfo() timed out\n");

            // The hub's post: its deadline covers the lookup.
            {
                boost::asio::io_context io;
                boost::system::error_code error;
                long calledAfter = -1;
                start = util::osGetTickCount();
                CHttpPost::Start(
                    io, url, "text/plain", "x",
                    [&](const boost::system::error_code& e, const std::string&) {
                        error = e;
                        calledAfter = Since(start);
                    },
                    std::chrono::seconds(1));
                io.run_for(std::chrono::seconds(5));
                report["post_deadline_ms"] = calledAfter;
                report["post_deadline_timeout"] = error == boost::beast::error::timeout;
            }

            // An event loop torn down with a post still resolving does not wait for it.
            {
                auto io = std::make_unique<boost::asio::io_context>();
                bool called = false;
                CHttpPost::Start(
                    *io, url, "text/plain", "x",
                    [&](const boost::system::error_code&, const std::string&) { called = true; });
                io->run_for(std::chrono::milliseconds(300));
                start = util::osGetTickCount();
                io.reset();
                report["teardown_ms"] = Since(start);
                report["teardown_called"] = called;
            }

            // The lookups left behind still run; further ones are refused at once, up to
            // a bound on the threads that a hanging resolver can hold.
            std::vector<std::unique_ptr<CHostLookup>> lookups;
            long busy = 0;
            for (int i = 0; i < CHostLookup::kMaxRunning; ++i) {
                lookups.push_back(std::make_unique<CHostLookup>(kHost, "80"));
                busy += lookups.back()->Wait(0) == CHostLookup::Status::Busy;
            }
            report["busy"] = busy;
        },
        std::chrono::seconds(20));

    ASSERT_EQ(report["finished"], 1) << "the child hung in a name lookup";
    ASSERT_EQ(report["setup"], 0);
    EXPECT_GT(report["queries"], 0); // the lookups did reach the silent server

    EXPECT_EQ(report["get_stopped_status"], 0);
    EXPECT_LT(report["get_stopped_ms"], 1500);
    EXPECT_EQ(report["get_timeout_status"], 0);
    EXPECT_GE(report["get_timeout_ms"], 900);
    EXPECT_LT(report["get_timeout_ms"], 3000);
    EXPECT_EQ(report["get_timeout_logged"], 1);
    EXPECT_GE(report["post_deadline_ms"], 900);
    EXPECT_LT(report["post_deadline_ms"], 3000);
    EXPECT_EQ(report["post_deadline_timeout"], 1);
    EXPECT_LT(report["teardown_ms"], 1000);
    EXPECT_EQ(report["teardown_called"], 0);
    EXPECT_GE(report["busy"], 4);
}
