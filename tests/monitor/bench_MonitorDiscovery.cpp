// How fast the monitor fills in a network at production timings, and what it costs while
// nothing changes. Four veth pairs with a simulator behind each: one local adapter and 15
// remotes (Thunder on one wire, Panther on another), a G.hn network of 8 and a Gigle
// network of 4. The monitor runs in the test driver's worker loop with mode 0x540, period
// 250 ms and pace 20 ms.
//
//   bench_MonitorDiscovery [runs] [idle seconds]      (as root; VX_BUILD_DIR set)
//
// Prints the time from the monitor's start until every adapter is listed with its details
// and rates, for each run: first on the G.hn wire, the Gigle wire and both (versions, names,
// manufacturer texts), then on the HomePlug AV wires (32 adapters: versions, names,
// target 1.5 s); the CPU share of the process in the idle seconds that follow the last
// HomePlug AV run (target: below 0.2 % of a core); and, for scale, the share of a bare loop
// that wakes as often as the monitor's periods.
#include "CSimTestBed.h"
#include "MonitorRig.h"
#include "log/debug.h"
#include "support/CMonitorDriver.h"
#include "support/HpavBenchWires.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace {

const unsigned kGhnAdapters = 8;
const unsigned kGigleAdapters = 4;

// The HomePlug AV wires: addresses 00:B0:52:..., every remote bridging one address.
std::string Wire(unsigned wire) {
    return vxtest::BenchWire({"00:B0:52", "vorlix", "vorlix", true}, wire);
}

// A G.hn local adapter with 7 remotes, all on the built-in key.
std::string GhnWire() {
    const std::string hex = monitortest::BuiltInKeyHex();
    std::string config;
    for (unsigned n = 1; n <= kGhnAdapters; ++n) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00:13:9D:00:00:%02X", n);
        config += "adapter g" + std::to_string(n) + "\n  family ghn\n  mac " + mac + "\n";
        config += n == 1 ? "  local\n" : "";
        config += "  manufacturer vorlix\n  mft-hfid Flux 1200\n  user-name G.hn " + std::to_string(n) + "\n";
        config += "  ghn-key " + hex + "\n";
    }
    return config;
}

// A Gigle local adapter with 3 remotes.
std::string GigleWire() {
    std::string config;
    for (unsigned n = 1; n <= kGigleAdapters; ++n) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00:1F:84:00:00:%02X", n);
        config += "adapter q" + std::to_string(n) + "\n  family gigle\n  mac " + mac + "\n";
        config += n == 1 ? "  local\n" : "";
        config += "  manufacturer vorlix Flux 500+\n  user-name Gigle " + std::to_string(n) + "\n";
    }
    return config;
}

bool Described(const CKwelInternDevice& device) {
    return !device.GetVersion().empty() && !device.GetUserDeviceName().empty() &&
           !device.GetManufacturingString().empty();
}

// `networks` local adapters (G.hn or Gigle), each with every remote described and rated.
std::function<bool(const std::list<CKwelLocalDevice>&)> NetworksComplete(size_t networks) {
    return [networks](const std::list<CKwelLocalDevice>& locals) {
        if (locals.size() != networks)
            return false;
        for (const CKwelLocalDevice& local : locals) {
            const size_t remotes =
                local.GetType() == CKwelDevice::eTypeSpirit ? kGhnAdapters - 1 : kGigleAdapters - 1;
            if (!Described(local) || local.GetRemoteDevices().size() != remotes)
                return false;
            for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
                if (!Described(remote) || remote.GetTxRate() <= 0)
                    return false;
        }
        return true;
    };
}

struct Cpu {
    double user;
    double system;
};

Cpu CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0,
            usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0};
}

struct Usage {
    Cpu cpu;
    double wallMs;
};

// The process's CPU time while `body` runs.
Usage Share(const std::function<void()>& body) {
    const Cpu before = CpuMs();
    const auto start = steady_clock::now();
    body();
    const double wall = duration<double, std::milli>(steady_clock::now() - start).count();
    const Cpu after = CpuMs();
    return {{after.user - before.user, after.system - before.system}, wall};
}

void Report(const char* what, const Usage& usage) {
    const double used = usage.cpu.user + usage.cpu.system;
    std::printf("%s: %.1f ms CPU (user %.1f, system %.1f) in %.0f ms, %.3f %% of a core\n", what, used,
                usage.cpu.user, usage.cpu.system, usage.wallMs, 100.0 * used / usage.wallMs);
}

// Starts a monitor on the interfaces `runs` times and reports when `complete` first held;
// the monitor of the last run keeps running in `driver`. False when a run did not complete.
bool Measure(const char* what, const std::string& interfaces, const simtest::CSimTestBed& bed, int runs,
             const std::function<bool(const std::list<CKwelLocalDevice>&)>& complete,
             std::unique_ptr<vxtest::CMonitorDriver>& driver) {
    vxtest::CMonitorDriver::Options options;
    options.interfaces = interfaces;
    options.ns = &bed.NearNamespace();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        driver.reset();
        std::this_thread::sleep_for(milliseconds(300)); // the previous run's answers die down
        driver = std::make_unique<vxtest::CMonitorDriver>(options);
        const auto start = steady_clock::now();
        if (!driver->Start()) {
            std::fprintf(stderr, "driver: %s\n", driver->Error().c_str());
            return false;
        }
        if (!driver->WaitFor(complete, seconds(10))) {
            std::fprintf(stderr, "%s, run %d: not complete after 10 s\n", what, run + 1);
            return false;
        }
        times.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        std::printf("run %d: %s complete after %.0f ms\n", run + 1, what, times.back());
    }
    std::sort(times.begin(), times.end());
    std::printf("%s complete after: min %.0f ms, median %.0f ms, max %.0f ms\n", what, times.front(),
                times[times.size() / 2], times.back());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    if (!vxtest::IsRoot()) {
        std::fprintf(stderr, "bench_MonitorDiscovery: needs root (network namespaces)\n");
        return 2;
    }
    FILE* log = std::tmpfile(); // the log is written as the service writes its log file
    set_debug_file(log);
    simtest::CSimTestBed bed(4);
    const std::string configs[] = {Wire(0), Wire(1), GhnWire(), GigleWire()};
    for (unsigned wire = 0; wire < 4; ++wire)
        if (!bed.Start(wire, configs[wire])) {
            std::fprintf(stderr, "simulator %u: %s\n", wire, bed.Output(wire).c_str());
            return 1;
        }

    std::unique_ptr<vxtest::CMonitorDriver> driver;
    if (!Measure("G.hn network of 8", bed.NearName(2), bed, runs, NetworksComplete(1), driver) ||
        !Measure("Gigle network of 4", bed.NearName(3), bed, runs, NetworksComplete(1), driver) ||
        !Measure("both on two NICs", bed.NearName(2) + " " + bed.NearName(3), bed, runs, NetworksComplete(2),
                 driver))
        return 1;
    const std::string hpav =
        "2 NICs x (1 local + " + std::to_string(vxtest::cBenchRemotes) + " remotes) (target 1500 ms)";
    if (!Measure(hpav.c_str(), bed.NearName(0) + " " + bed.NearName(1), bed, runs, vxtest::BenchWiresListed,
                 driver))
        return 1;

    // The last monitor keeps running: one beat per period, and every 5 s the broadcasts
    // and the answers of the 32 adapters, with nothing new to find.
    Report("idle", Share([&] { std::this_thread::sleep_for(seconds(idleSeconds)); }));
    driver.reset();
    replace_debug_file(nullptr, log);

    // For scale: what waking up every 250 ms costs by itself on this machine.
    Report("a bare loop waking every 250 ms", Share([&] {
               const auto end = steady_clock::now() + seconds(idleSeconds);
               while (steady_clock::now() < end)
                   poll(nullptr, 0, 250);
           }));
    return 0;
}
