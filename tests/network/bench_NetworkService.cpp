// How fast the network layer brings a complete device tree to the GUI, and what the
// service costs while nothing changes. Two veth pairs, each with a simulator playing one
// local adapter and 15 remotes (Thunder on one wire, Panther on the other).
//
//   bench_NetworkService [runs] [idle seconds]      (as root; VX_BUILD_DIR set)
//
// 1. In process, `runs` times: the layer over the real packet interface in the near ends'
//    namespace; from its construction to the first network update listing all 32
//    adapters with version, name, network name and link rates, and to the moment the
//    monitor's own tables hold them complete.
// 2. The real service: from the first accepted GUI connection (which creates the layer)
//    to the first complete "NetworkUpdate" the client reads; then the CPU share of the
//    service process over the idle seconds (default 120: two rounds of parameter-block
//    re-reads) with that client connected, and the service's peak resident memory.
// Targets: 2.0 s to the complete update, 0.2 % of a core idle, 15 MB.
#include "CSimTestBed.h"
#include "log/debug.h"
#include "messages/CNetworkUpdate.h"
#include "messages/XmlMessageBody.h"
#include "network/CNetworkDetail.h"
#include "network/INetworkEventSink.h"
#include "support/GuiClient.h"
#include "support/ProcessStats.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;

namespace {

const size_t kRemotes = 15;

std::string Mac(unsigned wire, unsigned n) {
    char text[32];
    std::snprintf(text, sizeof text, "02:56:58:%02X:00:%02X", 0x10 * (wire + 1), n);
    return text;
}

// One local adapter and 15 remotes; the remotes alternate between the two families.
std::string Wire(unsigned wire) {
    const bool thunder = wire == 0;
    std::string config = "adapter local\n  mac " + Mac(wire, 1) + "\n  local\n";
    config +=
        thunder
            ? "  family thunder\n  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B\n  device-id 1\n"
            : "  family panther\n  firmware MAC-QCA7500-2.10.0.0032-00-20190101-CS\n  device-id 32\n";
    config += "  user-name Local\n  network-name Home\n  mft-hfid vorlix Flux 200 AV\n";
    for (unsigned n = 2; n < 2 + kRemotes; ++n) {
        config += "adapter r" + std::to_string(n) + "\n  mac " + Mac(wire, n) + "\n";
        config += n % 2
                      ? "  family thunder\n  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B\n  "
                        "device-id 3\n"
                      : "  family panther\n  firmware MAC-QCA7420-1.1.0.727-04-20130310-CS\n  device-id 32\n";
        config +=
            "  user-name Remote " + std::to_string(n) + "\n  network-name Home\n  mft-hfid vorlix Flux 500\n";
    }
    return config;
}

bool Known(const CDevice& device) {
    return !device.version.empty() && !device.name.empty() && !device.network.empty();
}

// All 32 adapters with version, names and the rates of every link.
bool Complete(const std::list<CLocalDevice>& tree) {
    size_t locals = 0;
    for (const CLocalDevice& local : tree) {
        if (!local.macAddress || !Known(local) || local.remotes.size() != kRemotes)
            continue;
        bool remotesKnown = true;
        for (const CRemoteDevice& remote : local.remotes) {
            auto rates = local.dataRates.find(CLocalDevice::LinkKey(local.macAddress, remote.macAddress));
            remotesKnown &= Known(remote) && rates != local.dataRates.end() && rates->second.txRate > 0 &&
                            rates->second.rxRate > 0;
        }
        locals += remotesKnown;
    }
    return locals == 2;
}

bool MonitorComplete(const std::list<CKwelLocalDevice>& locals) {
    if (locals.size() != 2)
        return false;
    auto known = [](const CKwelInternDevice& device) {
        return !device.GetVersion().empty() && !device.GetUserDeviceName().empty() &&
               !device.GetUserNetworkName().empty();
    };
    for (const CKwelLocalDevice& local : locals) {
        if (!known(local) || local.GetRemoteDevices().size() != kRemotes)
            return false;
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            if (!known(remote) || remote.GetTxRate() <= 0)
                return false;
    }
    return true;
}

// Notes when the first complete update arrives.
class Sink : public INetworkEventSink {
public:
    void Notify(const INetworkEvent& event) override {
        auto update = event.GetXmlMessage().getMessage<CNetworkUpdate>();
        if (update && !complete && Complete(update->localDeviceList)) {
            at = steady_clock::now();
            complete = true;
        }
    }
    std::atomic<bool> complete{false};
    steady_clock::time_point at;
};

double Ms(steady_clock::duration d) {
    return duration<double, std::milli>(d).count();
}

// One in-process run; false when the tree was not complete within 10 s.
bool InProcessRun(const simtest::CSimTestBed& bed, double& toUpdate, double& toMonitor) {
    Sink sink;
    std::unique_ptr<CNetwork::Detail> layer;
    steady_clock::time_point start;
    bed.InNear([&] {
        start = steady_clock::now();
        layer = std::make_unique<CNetwork::Detail>(sink, bed.NearNames());
    });
    toMonitor = -1;
    while (!sink.complete && steady_clock::now() - start < seconds(10)) {
        if (toMonitor < 0) {
            util::CCriticalSectionLocker lock(layer->Lock());
            if (MonitorComplete(layer->Monitor().GetLocalDevices()))
                toMonitor = Ms(steady_clock::now() - start);
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    toUpdate = Ms(sink.at - start);
    layer.reset();
    return sink.complete;
}

void PrintSpread(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%s: min %.0f ms, median %.0f ms, max %.0f ms\n", what, times.front(),
                times[times.size() / 2], times.back());
}

// Nanoseconds on a CPU of each thread of a process, by thread id.
std::map<int, uint64_t> ThreadCpu(pid_t pid) {
    std::map<int, uint64_t> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::istringstream list(vxtest::RunCommand("ls " + tasks));
    int tid = 0;
    while (list >> tid) {
        std::ifstream schedstat(tasks + "/" + std::to_string(tid) + "/schedstat");
        uint64_t ns = 0;
        if (schedstat >> ns)
            threads[tid] = ns;
    }
    return threads;
}

int ServiceRun(const simtest::CSimTestBed& bed, int idleSeconds) {
    vxtest::TempDir dir;
    dir.Write("settings.xml", "<settings><install_root>" + dir.Path() + "</install_root></settings>");
    vxtest::ServiceProcess service(vxtest::BuiltProgram("source/vorlixnetsvc"), {"-", bed.NearNames()},
                                   dir.Path(), &bed.NearNamespace());
    // Listening, with no client yet: the layer does not exist.
    if (!vxtest::WaitUntil(
            [&] {
                return dir.Read("vorlixnetsvc.log").find("[glue] waiting for next client") !=
                       std::string::npos;
            },
            seconds(10), milliseconds(5))) {
        std::fprintf(stderr, "the service did not start: %s\n", service.Output().c_str());
        return 1;
    }
    const auto start = steady_clock::now();
    vxtest::GuiClient client(24271, bed.NearSocket(AF_INET, SOCK_STREAM, 0));
    if (!client.Connected()) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    std::string body;
    bool complete = false;
    while (!complete && steady_clock::now() - start < seconds(10) &&
           client.WaitFor("NetworkUpdate", &body, milliseconds(10000))) {
        auto update = boost::dynamic_pointer_cast<CNetworkUpdate>(LoadXmlMessageBody(body));
        complete = update && Complete(update->localDeviceList);
    }
    if (!complete) {
        std::fprintf(stderr, "no complete update from the service within 10 s\n");
        return 1;
    }
    std::printf(
        "service: first accepted connection to the first complete NetworkUpdate: %.0f ms (target 2000 ms)\n",
        Ms(steady_clock::now() - start));

    // Idle with the client connected; it reads what comes so that nothing backs up.
    std::atomic<bool> stop{false};
    int updates = 0;
    std::thread reader([&] {
        std::string frame;
        while (!stop)
            updates += client.ReadFrame(frame, milliseconds(200)) &&
                       vxtest::GuiClient::TypeOf(frame) == "NetworkUpdate";
    });
    const std::map<int, uint64_t> threadsBefore = ThreadCpu(service.Pid());
    const double cpuBefore = vxtest::ProcessCpuSeconds(service.Pid());
    const auto idleStart = steady_clock::now();
    std::this_thread::sleep_for(seconds(idleSeconds));
    const double cpu = vxtest::ProcessCpuSeconds(service.Pid()) - cpuBefore;
    const double wall = Ms(steady_clock::now() - idleStart) / 1000;
    const std::map<int, uint64_t> threadsAfter = ThreadCpu(service.Pid());
    stop = true;
    reader.join();
    std::printf(
        "service idle with one client: %.2f s CPU in %.0f s, %.3f %% of a core (target 0.2 %%); %d updates\n",
        cpu, wall, 100 * cpu / wall, updates);
    // By thread, in the order the threads were made: the hub, its signal waiter, the
    // network worker, the "whoisthere"/"hello" engine, the multicast DNS browser.
    for (const auto& thread : threadsAfter) {
        auto before = threadsBefore.find(thread.first);
        const uint64_t ns = thread.second - (before == threadsBefore.end() ? 0 : before->second);
        std::printf("  thread %d: %.3f %% of a core\n", thread.first, ns / 1e7 / wall);
    }
    std::printf("service memory: %s, %s (%s, %s) (target 15 MB)\n",
                vxtest::ProcessStatusLine(service.Pid(), "VmHWM").c_str(),
                vxtest::ProcessStatusLine(service.Pid(), "VmRSS").c_str(),
                vxtest::ProcessStatusLine(service.Pid(), "RssAnon").c_str(),
                vxtest::ProcessStatusLine(service.Pid(), "RssFile").c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 120;
    if (!vxtest::IsRoot()) {
        std::fprintf(stderr, "bench_NetworkService: needs root (network namespaces)\n");
        return 2;
    }
    FILE* log = std::tmpfile(); // the in-process layer logs as the service does
    set_debug_file(log);
    simtest::CSimTestBed bed(2);
    for (unsigned wire = 0; wire < 2; ++wire)
        if (!bed.Start(wire, Wire(wire))) {
            std::fprintf(stderr, "simulator %u: %s\n", wire, bed.Output(wire).c_str());
            return 1;
        }

    std::vector<double> toUpdate, toMonitor;
    for (int run = 0; run < runs; ++run) {
        std::this_thread::sleep_for(milliseconds(300)); // the previous run's answers die down
        double update = 0, monitor = 0;
        if (!InProcessRun(bed, update, monitor)) {
            std::fprintf(stderr, "run %d: no complete update within 10 s\n", run + 1);
            return 1;
        }
        toUpdate.push_back(update);
        toMonitor.push_back(monitor);
        std::printf("run %d: monitor complete after %.0f ms, complete update after %.0f ms\n", run + 1,
                    monitor, update);
    }
    PrintSpread("in process, monitor holds all 32 complete", toMonitor);
    PrintSpread("in process, first complete network update", toUpdate);
    replace_debug_file(nullptr, log);

    std::this_thread::sleep_for(milliseconds(300));
    return ServiceRun(bed, idleSeconds);
}
