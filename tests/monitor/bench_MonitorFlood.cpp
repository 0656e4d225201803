// What a segment full of invented stations costs the monitor, without a wire: for each count
// of stations, each answers as a local adapter naming up to 98 of the others as peers (a
// version confirm, a device-attributes confirm with the local station's cookie, network
// information), and the monitor runs with the production mode and timings.
//
//   bench_MonitorFlood [stations...]      (default 100 400 1024)
//
// Prints per count: the time per frame, what the monitor publishes (local devices, remote
// devices, rate entries the remotes show and the maps that hold them), the resident memory
// gained, and the time and observer calls of one more answer that changes nothing. Run one
// count per process for a fair resident figure.
#include "HpavTestFrames.h"
#include "MonitorFuzzHarness.h"
#include "log/debug.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace monitortest;
using Clock = std::chrono::steady_clock;

namespace {

const size_t cPeers = 98;

CMACAddress Invented(size_t n) {
    return CMACAddress(0x02, 0xEE, 0, 0, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n));
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

double Microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

MmeFrame NetworkInfoOf(size_t n, size_t stations) {
    std::vector<Peer> peers;
    for (size_t k = 1; k <= std::min(cPeers, stations - 1); ++k)
        peers.push_back({Invented((n + stations - k) % stations), 100, 90, 0});
    return NetworkInfo(monitorfuzz::Host(), Invented(n), peers);
}

void Run(size_t stations) {
    const CMACAddress nic = monitorfuzz::Host();
    monitorfuzz::NullPort port;
    monitorfuzz::CountingObserver observer;
    const long before = ResidentKb();
    CKwelMonitor monitor(port, observer, 0x540, CKwelMonitor::Timings(250, 20), CMACAddress::Null(),
                         CKwelMonitor::PasswordMap());
    monitor.Drumbeat(); // the NIC appears
    IPacketReceiver& receiver = monitor.GetReceiver();

    const Clock::time_point start = Clock::now();
    for (size_t n = 0; n < stations; ++n) {
        receiver.PacketIndication(nic, MmeFrame(VersionConfirm(nic, Invented(n), 3, "INT7400-MAC-5-2-5203")));
        receiver.PacketIndication(nic, Attributes(nic, Invented(n), 0x2002, 0));
        receiver.PacketIndication(nic, NetworkInfoOf(n, stations));
    }
    const double perFrame = Microseconds(Clock::now() - start) / (3.0 * stations);

    size_t remotes = 0, rateEntries = 0;
    std::set<const void*> maps; // remotes may share one
    for (const CKwelLocalDevice& local : monitor.GetLocalDevices()) {
        remotes += local.GetRemoteDevices().size();
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices()) {
            rateEntries += remote.GetRemoteRates().size();
            maps.insert(&remote.GetRemoteRates());
        }
    }
    const long gained = ResidentKb() - before;

    // The newest station answers again with what it said before.
    const MmeFrame again = NetworkInfoOf(stations - 1, stations);
    const unsigned long calls = observer.calls;
    const int repeats = 1000;
    const Clock::time_point unchanged = Clock::now();
    for (int i = 0; i < repeats; ++i)
        receiver.PacketIndication(nic, again);
    const double perUnchanged = Microseconds(Clock::now() - unchanged) / repeats;

    std::printf(
        "%5zu stations: %7.1f us per frame; %zu locals, %zu remotes, %zu rate entries shown (%zu maps); "
        "+%ld KiB resident; unchanged answer %.1f us, %lu observer calls\n",
        stations, perFrame, monitor.GetLocalDevices().size(), remotes, rateEntries, maps.size(), gained,
        perUnchanged, observer.calls - calls);
}

} // namespace

int main(int argc, char** argv) {
    set_debug_file(nullptr); // the monitor's work alone, without the log's
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {100, 400, 1024};
    for (size_t stations : counts)
        if (stations >= 2)
            Run(stations);
    return 0;
}
