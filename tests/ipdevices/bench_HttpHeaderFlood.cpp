// How long one answer of endless short header lines holds a device request whose stop
// flag is set after 500 ms (deadline 10 s), for 2, 6 and 16 MiB of header lines: with
// the settings' caps, and with the header cap lifted so that only the stop flag ends it.
// Needs root (a veth pair between two namespaces of its own).
#include "ipdevices/HttpRequest.h"

#include "messages/CIPAddress.h"
#include "support/NetNamespace.h"
#include "support/TestHttpServer.h"
#include "util/OsTime.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

const char kClientAddress[] = "10.67.0.1";
const char kDeviceAddress[] = "10.67.0.2";
const uint32_t kStopAfterMs = 500;
const unsigned long kDeadlineMs = 10000;

void BM_HttpHeaderFlood(benchmark::State& state) {
    const uint64_t floodBytes = static_cast<uint64_t>(state.range(0)) << 20;
    HttpResponseCaps caps = HttpResponseCaps::FromSettings();
    if (state.range(1) != 0)
        caps.header = uint64_t(1) << 40;
    vxtest::NetNamespace client;
    vxtest::NetNamespace devices;
    vxtest::VethPair link(&client, &devices);
    link.NearIp(std::string("addr add ") + kClientAddress + "/24 dev %s");
    link.FarIp(std::string("addr add ") + kDeviceAddress + "/24 dev %s");
    bool ok = true;
    for (auto _ : state) {
        std::unique_ptr<vxtest::CTestHttpServer> server;
        devices.Run([&] {
            server = std::make_unique<vxtest::CTestHttpServer>(
                vxtest::CTestHttpServer::HeaderFlood(floodBytes), kDeviceAddress);
        });
        std::atomic<bool> stop{false};
        const uint64_t start = util::osGetTickCount();
        std::thread stopper([&] {
            util::osSleep(kStopAfterMs);
            stop = true;
        });
        client.Run([&] {
            int status = 0;
            std::string body;
            ok = HttpRequest(CIPAddress(kDeviceAddress), server->Port(), "GET", "/", kDeviceAddress, "", "",
                             status, body, 5000, &stop, kDeadlineMs, caps);
        });
        state.SetIterationTime(static_cast<double>(util::osGetTickCount() - start) / 1000);
        stopper.join();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["request_ok"] = ok ? 1 : 0;
    state.counters["process_peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
// Arguments: MiB of header lines, header cap lifted (1) or from the settings (0).
BENCHMARK(BM_HttpHeaderFlood)
    ->ArgsProduct({{2, 6, 16}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
