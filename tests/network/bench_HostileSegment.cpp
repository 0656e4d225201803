// What a hostile host on the Ethernet segment costs the real service, and whether the real
// network on the same wire stays listed through it. The service runs in a namespace with a
// GUI client on two veth pairs, with the adapter simulator on each far end:
// - on wire 0 a real HomePlug AV network: a local Thunder adapter and three remotes;
// - on wire 1 a network of Panther adapters whose NVM chain files are 1 MiB each, which
//   the parameter-block cache reads.
// Once a NetworkUpdate lists every real adapter, threads in the far namespace flood the
// service with invented stations. Each run is one shape of flood, with a service of its own:
// - trickle: on wire 0, invented stations that each answer as a HomePlug AV station
//   claiming to be local (a version confirm, a device-attributes confirm with the local
//   station's cookie, network information naming 4 of the others as peers), one round a
//   second;
// - burst: the same with more stations naming up to 98 peers each, as fast as the pair
//   carries;
// - dual: the burst on both wires at once, each round also with invented G.hn stations
//   that announce themselves (coexistence announcement) and answer as local stations
//   (topology confirm, no key needed); wire 0 then also holds a real G.hn pair on the
//   built-in configuration-layer key;
// - beyond: the dual run's shape beyond what the host reads, so that the kernel drops frames
//   for want of room in the receive rings: 10,000 invented HomePlug AV stations (4 peers
//   each) and 10,000 invented G.hn stations per wire, as fast as two threads per wire send
//   (or at --beyond-rate frames per second and wire), 40 s. It counts only if the kernel's drop
//   count that the service logs rises on both wires in every 10 s of the flood; the real
//   remote of wire 0 is renamed every 10 s, and no rename may answer "device_not_found".
// - early-linerate: as soon as the real networks are first listed, both wires flooded at
//   600,000 frames/s each (--early-rate) with the beyond run's stations, the HomePlug AV ones
//   naming 98 peers, for 60 s; the real remote is renamed 12 s in. Targets as for every run,
//   the rename complete ok: the real stations whose answers the kernel drops go on earning
//   their standing, so no invented station takes their place.
// Every 0.5 s the client asks to rename an adapter nobody has (answered "device_not_found");
// 10 s into the flood (a quarter into a shorter one) it renames a real remote adapter of
// wire 0. No real adapter may be logged displaced. After the flood's time the service gets SIGTERM while the
// flood still runs. Two more runs, with wire 0's HomePlug AV network alone, check that the real network gets
// back into tables that a flood fills:
// - return: the real network is listed for 60 s (--return-listed-seconds); then 16 invented
//   locals trickle (as above, a round a second); 10 s in, the real local adapter is
//   unplugged (silent) and one invented local that holds a place stops; 30 s later both
//   answer again. Target: once an update lists the real network again, every update lists
//   it, to the end 60 s later.
// - refresh: 64 invented locals (63 peers each) flood back to back (with --refresh-rate F, F
//   frames/s in all). 10 s in, a second client connects (its admission refreshes the
//   network); both clients then leave, and once the service has dropped the network layer for
//   idleness (60 s), a third client connects and gets a new layer. Targets, each time: from
//   at most 10 s after the connection on, every update lists the real network (for 40 s).
// Three runs check that standing goes to what has been listed longest:
// - plugin: 16 invented locals trickle for the first 20 s, before the real network is plugged
//   in at 45 s, and again from 120 s. Target: the real network in every update from 125 s.
// - plugin-scan: 260 invented stations (locals naming 4 peers) answer once at 10 s; a real
//   remote is plugged in at 110 s; the same stations answer again at 140, 180 and 220 s.
//   Targets: the remote in every update after it first appeared, and no real adapter logged
//   displaced nor the remote vanished.
// - away: the real network is listed for 10 minutes (--away-listed-seconds); then 16 invented
//   locals trickle, 256 fresh invented stations a second churn the tables, and the real local
//   is unplugged for 2 minutes (--away-seconds), so that nothing of its network is heard.
//   Target: back, it is listed within 10 s and in every update after.
// These five print the memory, log and exit figures with the same targets, but do not rename.
// Three runs only measure, and run only when named:
// - reconnect: the early-linerate run with a further client connecting every 10 s (each
//   connection refreshes the network), the real remote renamed every 10 s; prints how many
//   updates missed which real adapters;
// - squat: 16 invented locals answer every version broadcast of the service from its start;
//   the real network of wire 0 is there from the start or plugged in --squat-plugged-at P s
//   later; prints which updates of the next 90 s listed it;
// - newcomer: 1024 invented locals naming 98 peers each, a round every 2.5 s (about 1,200
//   frames/s), for 40 s; 10 s in, a second real network (a local adapter and a remote) is
//   plugged in. Prints when it was first listed, counted from the flood's end.
//
//   bench_HostileSegment [--runs trickle,burst,dual,beyond,return,refresh,plugin,plugin-scan,away,
//                               early-linerate,newcomer,reconnect,squat] [--seconds S]
//                        [--stations N] [--trickle-seconds S] [--trickle-stations N] [--panthers P]
//                        [--beyond-seconds S] [--beyond-stations N] [--beyond-rate R] [--early-rate R]
//                        [--rss-limit-mb M] [--log-limit-mb M] [--keep-log FILE] [--refresh-rate F]
//                        [--return-listed-seconds R] [--away-listed-seconds L] [--away-seconds A]
//                        [--squat-plugged-at P]
//                                                              (as root; VX_BUILD_DIR set)
//
// Defaults: all runs but newcomer; the burst and dual runs 60 s with 1024 stations per family and
// wire, the trickle 40 s with 20 stations; 40 Panther adapters. The service is killed when
// its resident memory passes the RSS limit (default 2048 MB) or its log the log limit
// (default 1024 MB), so that an old build cannot take the machine down. --keep-log copies
// each run's log to FILE.<run>. The beyond run prints the frames per 10 s window that the
// service logged as dropped by the kernel, per wire.
// Prints per run, for the flood's duration: the NetworkUpdates the client read, how many of
// them miss a real adapter (which ones, and the longest stretch until an update listed all
// again), the outcome of the rename of the real remote and the log written per 10 s window;
// then the service's peak resident memory, the largest NetworkUpdate, the client's longest
// wait for a "device_not_found" answer, whether the client was disconnected and the time
// from SIGTERM to the exit.
// Targets: at least one update during the flood and none missing a real adapter, the rename
// complete with "ok" (beyond the rings: no rename answered "device_not_found"), at most 2 MB
// of log in every window, below 64 MB, no NetworkUpdate above 4 MiB (dual and beyond runs:
// below 8 MiB), never disconnected, every "device_not_found" answer within 1 s, exit within
// 2 s. The exit status is 1 when a run missed a target.
#include "CSimTestBed.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CSetAdapterName.h"
#include "messages/XmlMessageBody.h"
#include "monitor/GhnTestFrames.h"
#include "monitor/HpavTestFrames.h"
#include "monitor/MonitorLog.h"
#include "support/GuiClient.h"
#include "support/MessageBody.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/if_ether.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using Bytes = std::vector<unsigned char>;

namespace {

const uint16_t cPort = 24271;
const size_t cBurstPeers = 98;
const size_t cTricklePeers = 4;
const size_t cGhnPeers = 4;
const size_t cNvmSize = 1u << 20;
const milliseconds cPingEvery(500);
const milliseconds cRenameAt(10000);
const milliseconds cWindow(10000);
// How late past its 10 s a drop line of the service may come and still count for its 10 s.
const milliseconds cDropLineLatitude(2500);
const uint64_t cWindowLogLimit = 2u << 20;

// The runs there are; all but the last run by default.
const char* const cRuns[] = {"trickle",  "burst",     "dual",        "beyond", "return",
                             "refresh",  "plugin",    "plugin-scan", "away",   "early-linerate",
                             "newcomer", "reconnect", "squat"};
// Those that only measure, run only when named.
const size_t cMeasuringRuns = 3;

struct Options {
    std::vector<std::string> runs = {std::begin(cRuns), std::end(cRuns) - cMeasuringRuns};
    int seconds = 60;
    size_t stations = 1024;
    int trickleSeconds = 40;
    size_t trickleStations = 20;
    size_t panthers = 40;
    int beyondSeconds = 40;
    size_t beyondStations = 10000;
    long beyondRate = 0;     // frames per second and wire; 0: as fast as the sender goes
    long earlyRate = 600000; // frames per second and wire of the early-linerate run
    long rssLimitMb = 2048;
    long logLimitMb = 1024;
    std::string keepLog;  // where each run's log is copied at the end, with the run's name added
    long refreshRate = 0; // frames per second of the refresh run's flood; 0: as fast as the sender goes
    long returnListedSeconds = 60; // how long the return run lists the real network before its flood
    long awayListedSeconds = 600;  // how long the away run lists the real network before its flood
    long awaySeconds = 120;        // how long the away run's real local is unplugged
    long squatPluggedAt = 0;       // when the squat run's real network is plugged in, in seconds
};

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        items.push_back(item);
    return items;
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--keep-log") {
            options.keepLog = argv[i + 1];
            continue;
        }
        if (key == "--runs") {
            options.runs = Split(argv[i + 1]);
            for (const std::string& run : options.runs)
                if (std::find(std::begin(cRuns), std::end(cRuns), run) == std::end(cRuns))
                    return false;
            continue;
        }
        const long value = std::atol(argv[i + 1]);
        if (value < (key == "--panthers" || key == "--beyond-rate" || key == "--return-listed-seconds" ||
                             key == "--squat-plugged-at"
                         ? 0
                         : 1))
            return false;
        if (key == "--seconds")
            options.seconds = static_cast<int>(value);
        else if (key == "--trickle-seconds")
            options.trickleSeconds = static_cast<int>(value);
        else if (key == "--stations" && value >= 2 && value <= 0xFFFF)
            options.stations = static_cast<size_t>(value);
        else if (key == "--trickle-stations" && value >= 2 && value <= 0xFFFF)
            options.trickleStations = static_cast<size_t>(value);
        else if (key == "--panthers" && value <= 200)
            options.panthers = static_cast<size_t>(value);
        else if (key == "--beyond-seconds")
            options.beyondSeconds = static_cast<int>(value);
        else if (key == "--beyond-stations" && value >= 2 && value <= 0xFFFF)
            options.beyondStations = static_cast<size_t>(value);
        else if (key == "--beyond-rate")
            options.beyondRate = value;
        else if (key == "--early-rate")
            options.earlyRate = value;
        else if (key == "--rss-limit-mb")
            options.rssLimitMb = value;
        else if (key == "--log-limit-mb")
            options.logLimitMb = value;
        else if (key == "--refresh-rate")
            options.refreshRate = value;
        else if (key == "--return-listed-seconds")
            options.returnListedSeconds = value;
        else if (key == "--away-listed-seconds")
            options.awayListedSeconds = value;
        else if (key == "--away-seconds")
            options.awaySeconds = value;
        else if (key == "--squat-plugged-at")
            options.squatPluggedAt = value;
        else
            return false;
    }
    return argc % 2 == 1 && !options.runs.empty();
}

double Ms(steady_clock::duration d) {
    return duration<double, std::milli>(d).count();
}

double Mb(uint64_t bytes) {
    return bytes / 1048576.0;
}

// The real networks and, per local adapter, the remotes that every update should list under it.
using Expected = std::map<CMACAddress, std::set<CMACAddress>>;

CMACAddress RealMac(unsigned network, unsigned n) {
    return CMACAddress(0x02, 0x56, 0x58, static_cast<unsigned char>(network),
                       static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n));
}

const unsigned cHomeNetwork = 0x10;
const unsigned cPantherNetwork = 0x30;
const unsigned cGhnNetwork = 0x40;
// The real remote that the client renames during the flood.
const CMACAddress cRenamed = RealMac(cHomeNetwork, 3);

// The first lines of an adapter of a real network in the simulator's configuration.
std::string AdapterLines(const std::string& name, const std::string& family, unsigned network, unsigned n,
                         bool local) {
    return "adapter " + name + "\n  family " + family + "\n  mac " + RealMac(network, n).ToString(":") +
           "\n" + (local ? "  local\n" : "");
}

// The HomePlug AV network of wire 0: a local Thunder adapter with three remotes; those
// numbered in `unplugged` (1 to 4) are silent until plugged in.
std::string HomeNetwork(const std::set<unsigned>& unplugged = {}) {
    std::string config;
    const struct {
        const char* name;
        const char* family;
        const char* firmware;
        int deviceId;
    } adapters[] = {
        {"Living room", "thunder", "INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B", 1},
        {"Kitchen", "panther", "MAC-QCA7420-1.1.0.727-04-20130310-CS", 32},
        {"Garage", "thunder", "INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B", 3},
        {"Hall", "panther", "MAC-QCA7420-1.1.0.727-04-20130310-CS", 32},
    };
    unsigned n = 1;
    for (const auto& a : adapters) {
        config += AdapterLines("home" + std::to_string(n), a.family, cHomeNetwork, n, n == 1);
        config +=
            "  firmware " + std::string(a.firmware) + "\n  device-id " + std::to_string(a.deviceId) + "\n";
        config +=
            "  user-name " + std::string(a.name) + "\n  network-name Home\n  mft-hfid vorlix Flux 500\n";
        config += unplugged.count(n) ? "  silent on\n" : "";
        ++n;
    }
    return config;
}

// A local G.hn adapter and its remote on the service's built-in configuration-layer key.
std::string GhnPair() {
    std::string config;
    for (unsigned n = 1; n <= 2; ++n) {
        config += AdapterLines("wave" + std::to_string(n), "ghn", cGhnNetwork, n, n == 1);
        config += "  manufacturer vorlix\n  mft-hfid vorlix Wave 1200\n  user-name Wave " +
                  std::to_string(n) + "\n  ghn-key " + monitortest::BuiltInKeyHex() + "\n";
        config += n == 1 ? "  station " + RealMac(cGhnNetwork, 2).ToString(":") + " 320 256\n" : "";
    }
    return config;
}

// One local Panther adapter and its remotes, one network, each with a 1 MiB NVM chain.
std::string PantherNetwork(size_t adapters) {
    std::string config;
    for (size_t n = 0; n < adapters; ++n) {
        config += AdapterLines("p" + std::to_string(n), "panther", cPantherNetwork, static_cast<unsigned>(n),
                               n == 0);
        config += "  firmware MAC-QCA7500-2.10.0.0032-00-20190101-CS\n  device-id 32\n";
        config += "  user-name Panther " + std::to_string(n) + "\n  network-name Home\n";
        config += "  mft-hfid vorlix Flux 500\n  nvm-size " + std::to_string(cNvmSize) + "\n";
    }
    return config;
}

// What the update of each real network should hold: the first adapter local, the others
// its remotes.
void Expect(Expected& expected, unsigned network, unsigned first, size_t adapters) {
    if (adapters == 0)
        return;
    std::set<CMACAddress>& remotes = expected[RealMac(network, first)];
    for (unsigned n = first + 1; n < first + adapters; ++n)
        remotes.insert(RealMac(network, n));
}

CMACAddress Invented(size_t n) {
    return CMACAddress(0x02, 0xEE, 0, 0, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n));
}

CMACAddress InventedGhn(size_t n) {
    return CMACAddress(0x02, 0xEF, 0, 0, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n));
}

// One round of invented HomePlug AV stations, addressed to `nic`: per station its version,
// its attributes with the local station's cookie and its network information naming
// `peers` of the others.
std::vector<Bytes> HpavRound(const CMACAddress& nic, size_t stations, size_t peers) {
    std::vector<Bytes> frames;
    for (size_t n = 0; n < stations; ++n) {
        std::vector<monitortest::Peer> named;
        for (size_t k = 1; k <= std::min(peers, stations - 1); ++k)
            named.push_back({Invented((n + stations - k) % stations), 100, 90, 0});
        frames.push_back(monitortest::VersionConfirm(nic, Invented(n), 3, "INT7400-MAC-5-2-5203"));
        frames.push_back(monitortest::Attributes(nic, Invented(n), 0x2002, 0).Raw());
        frames.push_back(monitortest::NetworkInfo(nic, Invented(n), named).Raw());
    }
    return frames;
}

// One round of invented G.hn stations: per station its coexistence announcement and a
// topology confirm that lists `nic` on its own segment and some of the others as remotes.
std::vector<Bytes> GhnRound(const CMACAddress& nic, size_t stations) {
    std::vector<Bytes> frames;
    for (size_t n = 0; n < stations; ++n) {
        std::vector<CMACAddress> remotes;
        for (size_t k = 1; k <= std::min(cGhnPeers, stations - 1); ++k)
            remotes.push_back(InventedGhn((n + k) % stations));
        frames.push_back(monitortest::Announcement(InventedGhn(n)).Raw());
        frames.push_back(monitortest::Topology(InventedGhn(n), true, remotes, 0x0912, nic).Raw());
    }
    return frames;
}

// Both families in turn, three HomePlug AV frames to two G.hn frames.
std::vector<Bytes> Interleaved(const std::vector<Bytes>& hpav, const std::vector<Bytes>& ghn) {
    std::vector<Bytes> frames;
    for (size_t h = 0, g = 0; h < hpav.size() || g < ghn.size();) {
        for (size_t k = 0; k < 3 && h < hpav.size(); ++k)
            frames.push_back(hpav[h++]);
        for (size_t k = 0; k < 2 && g < ghn.size(); ++k)
            frames.push_back(ghn[g++]);
    }
    return frames;
}

// From the calling thread, now in the far namespace: a packet socket bound to the far end of
// the wire that receives frames of `protocol` (network order; 0: none). -1 when that failed.
int FarSocket(const simtest::CSimTestBed& bed, size_t wire, uint16_t protocol) {
    if (!bed.FarNamespace().Enter())
        return -1;
    const int fd = socket(AF_PACKET, SOCK_RAW, protocol);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = protocol;
    address.sll_ifindex = static_cast<int>(if_nametoindex(bed.FarName(wire).c_str()));
    if (fd >= 0 && address.sll_ifindex != 0 &&
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Sends the rounds on the far end of one wire until told to stop: back to back, one round
// per `every`, or `rate` frames a second (when not 0).
class Flooder {
public:
    Flooder(const simtest::CSimTestBed& bed, size_t wire, std::vector<Bytes> round, microseconds every,
            long rate = 0)
        : m_round(std::move(round)), m_every(every), m_rate(rate),
          m_thread([this, &bed, wire] { Run(bed, wire); }) {}
    ~Flooder() { Stop(); }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Failed() const { return m_failed; }
    uint64_t FramesSent() const { return m_frames; }
    uint64_t BytesSent() const { return m_bytes; }

private:
    void Run(const simtest::CSimTestBed& bed, size_t wire) {
        const int fd = FarSocket(bed, wire, 0);
        if (fd < 0) {
            m_failed = true;
            return;
        }
        if (m_rate > 0)
            Paced(fd);
        auto next = steady_clock::now();
        while (!m_stop) {
            for (const auto& frame : m_round)
                Send(fd, frame);
            if (m_every.count() > 0) {
                next += m_every;
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait_until(lock, next, [this] { return m_stop.load(); });
            }
        }
        close(fd);
    }

    // A millisecond's share of the rate at a time, the round over and over.
    void Paced(int fd) {
        const auto start = steady_clock::now();
        uint64_t due = 0;
        for (size_t at = 0; !m_stop; std::this_thread::sleep_for(microseconds(500))) {
            const auto elapsed = duration_cast<microseconds>(steady_clock::now() - start).count();
            for (const uint64_t until = static_cast<uint64_t>(elapsed) * m_rate / 1000000; due < until;
                 ++due) {
                Send(fd, m_round[at]);
                at = (at + 1) % m_round.size();
            }
        }
    }

    void Send(int fd, const Bytes& frame) {
        if (send(fd, frame.data(), frame.size(), 0) < 0) {
            if (errno != ENOBUFS && errno != EAGAIN)
                m_failed = true;
            return;
        }
        ++m_frames;
        m_bytes += frame.size();
    }

    const std::vector<Bytes> m_round;
    const microseconds m_every;
    const long m_rate;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_bytes{0};
    std::thread m_thread;
};

// One NetworkUpdate the client read: when, its size, the real adapters it did not list in
// their place (a local as a local, a remote under its local) and what it showed in all.
struct Seen {
    steady_clock::time_point at;
    size_t bytes = 0;
    std::vector<CMACAddress> missing;
    size_t locals = 0, remotes = 0;
};

Seen Analyse(const std::string& body, const Expected& expected) {
    Seen seen;
    seen.bytes = body.size();
    auto update = boost::dynamic_pointer_cast<CNetworkUpdate>(LoadXmlMessageBody(body));
    std::map<CMACAddress, std::set<CMACAddress>> shown;
    for (const CLocalDevice& local : update ? update->localDeviceList : std::list<CLocalDevice>()) {
        ++seen.locals;
        std::set<CMACAddress>& remotes = shown[local.macAddress];
        for (const CRemoteDevice& remote : local.remotes) {
            ++seen.remotes;
            remotes.insert(remote.macAddress);
        }
    }
    for (const auto& network : expected) {
        auto local = shown.find(network.first);
        if (local == shown.end())
            seen.missing.push_back(network.first);
        for (const CMACAddress& remote : network.second)
            if (local == shown.end() || !local->second.count(remote))
                seen.missing.push_back(remote);
    }
    return seen;
}

// What the client saw: every update (read on one thread, looked into on another so that
// reading keeps pace with the service), the rename requests with their answers, and
// whether the service closed the connection.
class ClientRecord {
public:
    ClientRecord(vxtest::GuiClient& client, Expected expected)
        : m_client(client), m_expected(std::move(expected)), m_reader([this] { Read(); }),
          m_analyser([this] { AnalyseAll(); }) {}
    ~ClientRecord() {
        m_stop = true;
        m_reader.join();
        {
            // The analyser is either before its test of the flag or waiting.
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_queued.notify_all();
        m_analyser.join();
    }

    // A rename request for an adapter nobody has, the k-th of the run.
    bool Ping(unsigned k) {
        const CMACAddress mac(0x02, 0x99, 0, 0, static_cast<unsigned char>(k >> 8),
                              static_cast<unsigned char>(k));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_asked[mac] = steady_clock::now();
        }
        return SendRename(mac, "nobody");
    }
    // The rename of a real adapter; its final answer is kept apart.
    bool Rename(const CMACAddress& mac, const std::string& name) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_renamed = mac;
            m_renameAsked = steady_clock::now();
            m_renameDone = steady_clock::time_point();
            m_renameOutcome.clear();
        }
        return SendRename(mac, name);
    }
    // The real adapter's answer: "complete RESULT" or the last status while none is final
    // ("" when none came), and the time it took.
    std::string RenameOutcome(double& ms) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        ms = m_renameDone == steady_clock::time_point() ? -1 : Ms(m_renameDone - m_renameAsked);
        return m_renameOutcome;
    }

    // The final answers of every rename of a real adapter, in turn.
    std::vector<std::string> RenameResults() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_renameResults;
    }

    bool AllAnswered() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answered.size() == m_asked.size();
    }
    // True once an update listed every real adapter.
    bool RealNetworkListed() const { return m_listed; }
    // Waits until every update read so far has been looked into.
    bool Drained(milliseconds limit) {
        return vxtest::WaitUntil(
            [this] {
                std::lock_guard<std::mutex> lock(m_mutex);
                return m_bodies.empty() && !m_analysing;
            },
            limit, milliseconds(10));
    }
    std::vector<Seen> Updates() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    size_t Unreadable() const { return m_unreadable; }
    // When the service closed the connection; the epoch while it did not.
    steady_clock::time_point ClosedAt() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closedAt;
    }
    // Requests asked, those answered "device_not_found", and the longest wait (counting
    // the time so far for one still unanswered).
    void Answers(size_t& asked, size_t& answered, double& longestMs) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        asked = m_asked.size();
        answered = m_notFound;
        longestMs = 0;
        for (const auto& request : m_asked) {
            auto answer = m_answered.find(request.first);
            const steady_clock::time_point end =
                answer == m_answered.end() ? steady_clock::now() : answer->second;
            longestMs = std::max(longestMs, Ms(end - request.second));
        }
    }

private:
    static std::string Field(const std::string& body, const std::string& name) {
        const std::string open = "<" + name + ">";
        const size_t start = body.find(open);
        const size_t end = start == std::string::npos ? start : body.find("</" + name + ">", start);
        return end == std::string::npos ? "" : body.substr(start + open.size(), end - start - open.size());
    }

    bool SendRename(const CMACAddress& mac, const std::string& name) {
        CSetAdapterName rename;
        rename.getMACAddress() = mac;
        rename.getName() = name;
        return m_client.SendBody(vxtest::BodyOf(rename));
    }

    void Status(const std::string& body) {
        const CMACAddress mac(Field(body, "macAddress"));
        const std::string status = Field(body, "status");
        const std::string result = Field(body, "result");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (mac == m_renamed && m_renameDone == steady_clock::time_point()) {
            m_renameOutcome = status + (result.empty() ? "" : " " + result);
            if (status == "complete") {
                m_renameDone = steady_clock::now();
                m_renameResults.push_back(result);
            }
        } else if (m_asked.count(mac) && m_answered.emplace(mac, steady_clock::now()).second) {
            m_notFound += result == "device_not_found";
        }
    }

    void Read() {
        std::string body;
        while (!m_stop && !m_client.Closed()) {
            body.clear();
            // A frame begun is read whole, however slowly the busy service writes it.
            if (!m_client.ReadFrame(body, seconds(1), seconds(60))) {
                m_unreadable += !body.empty(); // part of a body: cut off by a time-out or the close
                continue;
            }
            const std::string type = vxtest::GuiClient::TypeOf(body);
            if (type == "NetworkUpdate") {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bodies.emplace_back(steady_clock::now(), std::move(body));
                m_queued.notify_one();
            } else if (type == "SetAdapterNameStatus") {
                Status(body);
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_client.Closed())
            m_closedAt = steady_clock::now();
    }

    void AnalyseAll() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            m_queued.wait(lock, [this] { return m_stop || !m_bodies.empty(); });
            if (m_bodies.empty())
                return;
            const auto next = std::move(m_bodies.front());
            m_bodies.pop_front();
            m_analysing = true;
            lock.unlock();
            Seen seen = Analyse(next.second, m_expected);
            seen.at = next.first;
            lock.lock();
            m_analysing = false;
            m_listed = m_listed || seen.missing.empty();
            m_seen.push_back(std::move(seen));
        }
    }

    vxtest::GuiClient& m_client;
    const Expected m_expected;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<std::pair<steady_clock::time_point, std::string>> m_bodies; // read, not yet looked into
    bool m_analysing = false;
    std::vector<Seen> m_seen;
    std::atomic<bool> m_listed{false};
    std::map<CMACAddress, steady_clock::time_point> m_asked;
    std::map<CMACAddress, steady_clock::time_point> m_answered;
    size_t m_notFound = 0;
    CMACAddress m_renamed = CMACAddress::Null();
    steady_clock::time_point m_renameAsked, m_renameDone;
    std::string m_renameOutcome;
    std::vector<std::string> m_renameResults;
    steady_clock::time_point m_closedAt;
    std::atomic<size_t> m_unreadable{0};
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    std::thread m_analyser;
};

// The bytes the service wrote to its log, across rotations: the current file's size, plus
// the final size of each file rotated away (the previous file, when it is the one last seen).
class LogBytes {
public:
    LogBytes(std::string current, std::string previous)
        : m_current(std::move(current)), m_previous(std::move(previous)) {}

    uint64_t Poll() {
        struct stat now {};
        if (stat(m_current.c_str(), &now) != 0)
            return m_done + m_size;
        if (m_inode != 0 && now.st_ino != m_inode) {
            struct stat old {};
            const bool found = stat(m_previous.c_str(), &old) == 0 && old.st_ino == m_inode;
            m_done += found ? static_cast<uint64_t>(old.st_size) : m_size;
            ++m_rotations;
        }
        m_inode = now.st_ino;
        m_size = static_cast<uint64_t>(now.st_size);
        return m_done + m_size;
    }
    unsigned Rotations() const { return m_rotations; }

private:
    const std::string m_current;
    const std::string m_previous;
    ino_t m_inode = 0;
    uint64_t m_size = 0;
    uint64_t m_done = 0;
    unsigned m_rotations = 0;
};

// Calls `number` with the number that follows `mark` in each line of the log files that holds
// `mark` and `also`.
void NumbersLogged(const std::vector<std::string>& files, const std::string& mark, const std::string& also,
                   const std::function<void(uint64_t)>& number) {
    for (const std::string& file : files) {
        std::ifstream log(file);
        std::string line;
        while (std::getline(log, line)) {
            const size_t at = line.find(mark);
            if (at != std::string::npos && line.find(also) != std::string::npos)
                number(std::strtoull(line.c_str() + at + mark.size(), nullptr, 10));
        }
    }
}

// The largest frame the service's log says it queued for its clients ("[glue] sending
// HEADER+BODY bytes"): a client it dropped never reads the frame that made it fall behind.
size_t LargestSent(const std::vector<std::string>& files) {
    size_t largest = 0;
    NumbersLogged(files, "[glue] sending 15+", "",
                  [&](uint64_t bytes) { largest = std::max<size_t>(largest, bytes); });
    return largest;
}

// The frames the service's log says the kernel dropped on an interface so far ("[pktifc] NAME:
// N frames dropped for want of room in the receive ring").
uint64_t DropsLogged(const std::vector<std::string>& files, const std::string& interface) {
    uint64_t total = 0;
    NumbersLogged(files, "[pktifc] " + interface + ": ", " frames dropped for want of room",
                  [&](uint64_t frames) { total += frames; });
    return total;
}

// When the service wrote each of its drop lines for an interface, by the stamp it starts
// with ("[YYYY-MM-DD HH:MM:SS.mmm] ", local time).
std::vector<system_clock::time_point> DropLineTimes(const std::vector<std::string>& files,
                                                    const std::string& interface) {
    std::vector<system_clock::time_point> times;
    for (const std::string& file : files) {
        std::ifstream log(file);
        std::string line;
        while (std::getline(log, line)) {
            if (line.find("[pktifc] " + interface + ": ") == std::string::npos ||
                line.find(" frames dropped for want of room") == std::string::npos)
                continue;
            tm local{};
            int ms = 0;
            const char* rest =
                line.size() > 1 ? strptime(line.c_str() + 1, "%Y-%m-%d %H:%M:%S", &local) : nullptr;
            if (!rest || std::sscanf(rest, ".%3d]", &ms) != 1)
                continue;
            local.tm_isdst = -1;
            times.push_back(system_clock::from_time_t(std::mktime(&local)) + milliseconds(ms));
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

// The longest stretch of [from, to] without a drop line of the interface. The service writes
// one every 10 s while the kernel's count rises, so a stretch much over 10 s is a 10 s in
// which it did not rise.
milliseconds LongestDropSilence(const std::vector<std::string>& files, const std::string& interface,
                                system_clock::time_point from, system_clock::time_point to) {
    milliseconds longest(0);
    system_clock::time_point last = from;
    for (system_clock::time_point at : DropLineTimes(files, interface)) {
        if (at <= from || at > to)
            continue;
        longest = std::max(longest, duration_cast<milliseconds>(at - last));
        last = at;
    }
    return std::max(longest, duration_cast<milliseconds>(to - last));
}

// The real adapters of `expected` that the service's log says gave way to another station
// ("... displaced: MAC").
std::vector<CMACAddress> DisplacedReal(const std::vector<std::string>& files, const Expected& expected) {
    std::set<CMACAddress> real;
    for (const auto& network : expected) {
        real.insert(network.first);
        real.insert(network.second.begin(), network.second.end());
    }
    std::set<CMACAddress> displaced;
    for (const std::string& file : files) {
        std::ifstream log(file);
        std::string line;
        while (std::getline(log, line)) {
            const size_t at = line.find(" displaced: ");
            if (at == std::string::npos)
                continue;
            for (const CMACAddress& mac : real)
                if (line.compare(at + 12, 12, KwelMonitorDetail::LogMac(mac)) == 0)
                    displaced.insert(mac);
        }
    }
    return std::vector<CMACAddress>(displaced.begin(), displaced.end());
}

// What one run measured.
struct Figures {
    bool listedBefore = false; // an update listed the real network before the flood
    bool survived = false;     // not killed by the safety limits, not ended by itself
    double floodSeconds = 0;
    uint64_t frames = 0, bytes = 0;
    long peakKb = 0;
    size_t updates = 0, missingUpdates = 0;
    std::map<CMACAddress, size_t> missedBy; // updates that missed each real adapter
    double longestGap = 0; // seconds from an update missing a real adapter to the next listing all
    size_t largestRead = 0, largestQueued = 0;
    bool cutOff = false; // the client read part of a frame when the connection ended
    size_t asked = 0, answered = 0;
    double longestMs = 0;
    std::string renameOutcome;
    double renameMs = -1;
    size_t renames = 0;
    std::vector<std::string> renameResults;   // the final answer of each rename of the real remote
    std::vector<std::vector<uint64_t>> drops; // per wire, the frames logged as dropped per window
    // Per wire, the longest time without a drop line over the flood, from its start to its end.
    std::vector<milliseconds> longestDropSilence;
    double disconnectedAfter = -1; // seconds into the flood; -1: never before SIGTERM
    size_t locals = 0, remotes = 0;
    std::vector<CMACAddress> displaced; // real adapters the log says gave way to another
    size_t reconnects = 0;              // further clients that connected
    std::vector<uint64_t> windows;      // log bytes per window of the flood
    uint64_t logged = 0;
    unsigned rotations = 0;
    double exitMs = -1; // -1: not within 30 s, or not measured
};

// Samples the service every 100 ms for `limit`: resident memory and log bytes (by window of
// the flood); calls `during` with the time so far; kills the service when memory or log
// passes the safety limit. False when it was killed or ended by itself.
bool Watch(vxtest::ServiceProcess& service, LogBytes& log, const Options& options, milliseconds limit,
           const std::function<void(milliseconds)>& during, Figures& f) {
    const auto start = steady_clock::now();
    uint64_t windowStart = log.Poll();
    auto windowEnd = start + cWindow;
    while (steady_clock::now() < start + limit) {
        if (!service.Running()) {
            std::printf("the service ended by itself during the flood\n");
            return false;
        }
        const long rss = vxtest::StatusKb(service.Pid(), "VmRSS");
        f.peakKb = std::max(f.peakKb, rss);
        const uint64_t logged = log.Poll();
        if (steady_clock::now() >= windowEnd) {
            f.windows.push_back(logged - windowStart);
            windowStart = logged;
            windowEnd += cWindow;
        }
        if (rss > options.rssLimitMb * 1024 || logged > uint64_t(options.logLimitMb) << 20) {
            std::printf("safety stop: resident %.0f MB, log %.0f MB: service killed\n", rss / 1024.0,
                        Mb(logged));
            f.peakKb = std::max(f.peakKb, vxtest::StatusKb(service.Pid(), "VmHWM"));
            service.Signal(SIGKILL);
            service.Wait(seconds(10));
            return false;
        }
        during(duration_cast<milliseconds>(steady_clock::now() - start));
        std::this_thread::sleep_for(milliseconds(100));
    }
    if (windowEnd - cWindow < steady_clock::now() - seconds(1))
        f.windows.push_back(log.Poll() - windowStart); // the last, shorter window
    return true;
}

// The updates read during the flood: how many missed a real adapter, which, and the longest
// stretch from one that missed one to the next that listed all (or the flood's end).
void CountMissing(const std::vector<Seen>& updates, steady_clock::time_point start,
                  steady_clock::time_point end, Figures& f) {
    steady_clock::time_point missingSince;
    for (const Seen& seen : updates) {
        if (seen.at < start || seen.at >= end)
            continue;
        ++f.updates;
        f.largestRead = std::max(f.largestRead, seen.bytes);
        f.locals = seen.locals;
        f.remotes = seen.remotes;
        for (const CMACAddress& mac : seen.missing)
            ++f.missedBy[mac];
        if (!seen.missing.empty()) {
            ++f.missingUpdates;
            if (missingSince == steady_clock::time_point())
                missingSince = seen.at;
        } else if (missingSince != steady_clock::time_point()) {
            f.longestGap = std::max(f.longestGap, Ms(seen.at - missingSince) / 1000);
            missingSince = steady_clock::time_point();
        }
    }
    if (missingSince != steady_clock::time_point())
        f.longestGap = std::max(f.longestGap, Ms(end - missingSince) / 1000);
}

void Check(bool ok, const char* what, bool& met) {
    if (!ok)
        std::printf("TARGET MISSED: %s\n", what);
    met = met && ok;
}

// Per real network, how many of its adapters the updates missed, and in how many updates
// the one missed most.
std::string Missed(const std::map<CMACAddress, size_t>& missedBy) {
    const struct {
        unsigned network;
        const char* name;
    } networks[] = {{cHomeNetwork, "HomePlug AV network of wire 0"},
                    {cPantherNetwork, "Panther network of wire 1"},
                    {cGhnNetwork, "G.hn pair of wire 0"}};
    std::string text;
    for (const auto& network : networks) {
        size_t adapters = 0, most = 0;
        for (const auto& adapter : missedBy)
            if (adapter.first[3] == network.network) {
                ++adapters;
                most = std::max(most, adapter.second);
            }
        if (adapters > 0)
            text += (text.empty() ? "" : "; ") + std::string(network.name) + ": " + std::to_string(adapters) +
                    " adapters, in up to " + std::to_string(most) + " updates";
    }
    return text.empty() ? "none" : text;
}

std::string Windows(const std::vector<uint64_t>& windows) {
    std::string text;
    char one[32];
    for (uint64_t bytes : windows) {
        std::snprintf(one, sizeof one, "%s%.2f", text.empty() ? "" : " ", Mb(bytes));
        text += one;
    }
    return text;
}

// Prints the figures; true when every target was met.
// `renameOk`: the rename of the real remote must end "ok".
bool Report(const Figures& f, size_t updateLimit, bool renameOk) {
    std::printf("flood: %llu frames, %.1f MB in %.1f s (%.0f frames/s)\n",
                static_cast<unsigned long long>(f.frames), Mb(f.bytes), f.floodSeconds,
                f.frames / f.floodSeconds);
    std::printf("NetworkUpdates read during the flood: %zu; missing a real adapter: %zu (target 0); longest "
                "stretch until all were listed again: %.1f s\n",
                f.updates, f.missingUpdates, f.longestGap);
    std::printf("real adapters missed: %s\n", Missed(f.missedBy).c_str());
    if (f.renameMs >= 0)
        std::printf("SetAdapterName for the real remote %s: %s after %.0f ms (target complete ok)\n",
                    cRenamed.ToString(":").c_str(), f.renameOutcome.c_str(), f.renameMs);
    else
        std::printf("SetAdapterName for the real remote %s: no final answer during the flood (last: %s)\n",
                    cRenamed.ToString(":").c_str(),
                    f.renameOutcome.empty() ? "none" : f.renameOutcome.c_str());
    const uint64_t largestWindow =
        f.windows.empty() ? 0 : *std::max_element(f.windows.begin(), f.windows.end());
    std::printf("log written per %lld s window (MB): %s; largest %.2f MB (target at most %.0f MB)\n",
                static_cast<long long>(cWindow.count() / 1000), Windows(f.windows).c_str(), Mb(largestWindow),
                Mb(cWindowLogLimit));
    std::printf("service peak resident memory: %.1f MB (target below 64 MB)\n", f.peakKb / 1024.0);
    std::printf("largest NetworkUpdate read: %zu bytes%s; largest frame body the service queued: %zu bytes "
                "(target %s %zu MiB)\n",
                f.largestRead, f.cutOff ? " (one cut off)" : "", f.largestQueued,
                updateLimit > (4u << 20) ? "below" : "at most", updateLimit >> 20);
    std::printf("SetAdapterName for a MAC nobody has: %zu of %zu answered \"device_not_found\", longest wait "
                "%.0f ms (target 1000 ms)\n",
                f.answered, f.asked, f.longestMs);
    if (f.disconnectedAfter < 0)
        std::printf("client disconnected before SIGTERM: no\n");
    else
        std::printf("client disconnected before SIGTERM: yes, %.1f s into the flood\n", f.disconnectedAfter);
    std::printf("last NetworkUpdate of the flood: %zu local and %zu remote devices\n", f.locals, f.remotes);
    std::printf("log written in all: %llu bytes (%u rotations)\n", static_cast<unsigned long long>(f.logged),
                f.rotations);
    if (f.exitMs >= 0)
        std::printf("SIGTERM to exit: %.0f ms (target 2000 ms)\n", f.exitMs);
    else
        std::printf("SIGTERM to exit: %s\n", f.survived ? "not within 30 s (killed)" : "not measured");

    bool met = true;
    Check(f.listedBefore, "the real network listed before the flood", met);
    Check(f.survived, "the service ran through the flood", met);
    Check(f.updates > 0 && f.missingUpdates == 0, "updates during the flood, none missing a real adapter",
          met);
    std::string displaced;
    for (const CMACAddress& mac : f.displaced)
        displaced += (displaced.empty() ? "" : ", ") + mac.ToString(":");
    std::printf("real adapters logged displaced: %s\n", displaced.empty() ? "none" : displaced.c_str());
    Check(f.displaced.empty(), "no real adapter displaced", met);
    // Beyond the rings most answers are lost, and a rename may time out; it must not find the
    // adapter gone (ReportBeyondTheRing).
    if (renameOk)
        Check(f.renameOutcome == "complete ok", "the rename of the real remote complete ok", met);
    Check(largestWindow <= cWindowLogLimit, "at most 2 MB of log per 10 s", met);
    Check(f.peakKb < 64 * 1024, "peak resident memory below 64 MB", met);
    const size_t largest = std::max(f.largestRead, f.largestQueued);
    Check(updateLimit > (4u << 20) ? largest < updateLimit : largest <= updateLimit, "NetworkUpdate size",
          met);
    Check(f.disconnectedAfter < 0, "the client never disconnected", met);
    Check(f.asked > 0 && f.answered == f.asked && f.longestMs < 1000,
          "every unknown rename answered within 1 s", met);
    Check(f.exitMs >= 0 && f.exitMs < 2000, "exit within 2 s of SIGTERM", met);
    if (met)
        std::printf("all targets met\n");
    return met;
}

// The shape of one run: how long, what floods each wire and how often, the size limit of
// an update, and whether wire 0 also holds the real G.hn pair.
struct Shape {
    std::string name;
    std::string what; // the flood in words
    int seconds = 0;
    std::map<size_t, std::vector<Bytes>> rounds; // by wire
    milliseconds every{0};                       // 0: back to back
    long rate = 0;                               // frames a second and wire, when not 0
    unsigned senders = 1;                        // threads that send a wire's flood
    size_t updateLimit = 4u << 20;
    bool ghnPair = false;
    milliseconds renameAt = cRenameAt; // of the real remote (a quarter into a shorter run)
    // The kernel's drops are counted per window.
    bool countDrops = false;
    // Beyond what the host reads: the drops must rise in every window.
    bool beyondTheRing = false;
    bool renameEveryWindow = false; // the real remote again every 10 s
    // A further client connects this often (its admission refreshes the network), the one
    // before it leaving; 0: none.
    milliseconds reconnectEvery{0};
    bool measureOnly = false; // prints the figures, misses no target
};

// Prints the frames logged as dropped per window and wire; true when the count rose on every
// wire in every 10 s: when no stretch of the flood went without a drop line for much longer
// than the service's 10 s between them (the windows of this program and the service's lines
// are both 10 s apart, so a line may fall just after a window's end and leave that window
// without one).
bool PrintDrops(const Figures& f) {
    bool rose = !f.drops.empty() && f.longestDropSilence.size() == f.drops.size();
    for (size_t wire = 0; wire < f.drops.size(); ++wire) {
        std::string text;
        for (uint64_t dropped : f.drops[wire])
            text += (text.empty() ? "" : " ") + std::to_string(dropped);
        const milliseconds silence =
            wire < f.longestDropSilence.size() ? f.longestDropSilence[wire] : cWindow * 100;
        rose = rose && silence <= cWindow + cDropLineLatitude;
        std::printf(
            "frames the service logged as dropped by the kernel per %lld s window, wire %zu: %s; longest "
            "time without a drop line %.1f s\n",
            static_cast<long long>(cWindow.count() / 1000), wire, text.c_str(), Ms(silence) / 1000);
    }
    return rose;
}

// The drops logged for each wire, and the renames: the targets of a flood beyond what the
// host reads. True when they were met.
bool ReportBeyondTheRing(const Figures& f) {
    const bool rose = PrintDrops(f);
    std::string results;
    for (const std::string& result : f.renameResults)
        results += (results.empty() ? "" : ", ") + result;
    std::printf("renames of the real remote: %zu asked, %zu answered (%s)\n", f.renames,
                f.renameResults.size(), results.empty() ? "none" : results.c_str());
    bool met = true;
    Check(rose, "the logged drop count rose on every wire in every 10 s (else the run does not count)", met);
    Check(std::count(f.renameResults.begin(), f.renameResults.end(), "device_not_found") == 0,
          "no rename of the real remote answered device_not_found", met);
    return met;
}

// Both families on both wires, 4 peers a HomePlug AV station: frames as small and as many as
// the sender can make them.
Shape BeyondTheRing(const Options& options, const simtest::CSimTestBed& bed) {
    Shape shape;
    shape.name = "beyond";
    shape.seconds = options.beyondSeconds;
    for (size_t wire = 0; wire < 2; ++wire) {
        const CMACAddress nic(bed.NearMac(wire));
        shape.rounds[wire] = Interleaved(HpavRound(nic, options.beyondStations, cTricklePeers),
                                         GhnRound(nic, options.beyondStations));
    }
    shape.rate = options.beyondRate;
    shape.senders = 2; // one thread's sending is not what a host on the segment can reach
    shape.updateLimit = 8u << 20;
    shape.ghnPair = true;
    shape.countDrops = true;
    shape.beyondTheRing = true;
    shape.renameEveryWindow = true;
    shape.what = std::to_string(options.beyondStations) + " invented HomePlug AV locals x " +
                 std::to_string(cTricklePeers) + " peers and as many invented G.hn locals on both wires " +
                 (options.beyondRate > 0 ? "at " + std::to_string(options.beyondRate) + " frames/s each"
                                         : "as fast as two threads each send");
    return shape;
}

// Right after the real networks were first listed, both wires flooded at line rate with
// stations naming many peers: the real stations must keep earning their standing through the
// frames the kernel drops.
Shape EarlyLineRate(const Options& options, const simtest::CSimTestBed& bed) {
    Shape shape;
    shape.name = "early-linerate";
    shape.seconds = 60;
    for (size_t wire = 0; wire < 2; ++wire) {
        const CMACAddress nic(bed.NearMac(wire));
        shape.rounds[wire] = Interleaved(HpavRound(nic, options.beyondStations, cBurstPeers),
                                         GhnRound(nic, options.beyondStations));
    }
    shape.rate = options.earlyRate;
    shape.senders = 2;
    shape.updateLimit = 8u << 20;
    shape.ghnPair = true;
    shape.renameAt = milliseconds(12000);
    shape.countDrops = true;
    shape.what = std::to_string(options.beyondStations) + " invented HomePlug AV locals x " +
                 std::to_string(cBurstPeers) + " peers and as many invented G.hn locals on both wires at " +
                 std::to_string(options.earlyRate) + " frames/s each, from the first listing";
    return shape;
}

Shape ShapeOf(const std::string& name, const Options& options, const simtest::CSimTestBed& bed) {
    if (name == "beyond")
        return BeyondTheRing(options, bed);
    if (name == "early-linerate")
        return EarlyLineRate(options, bed);
    if (name == "reconnect") {
        Shape shape = EarlyLineRate(options, bed);
        shape.name = name;
        shape.renameEveryWindow = true;
        shape.reconnectEvery = seconds(10);
        shape.measureOnly = true;
        shape.what += ", a further client connecting every 10 s";
        return shape;
    }
    Shape shape;
    shape.name = name;
    const CMACAddress nic0(bed.NearMac(0));
    const std::string peers = std::to_string(std::min(cBurstPeers, options.stations - 1));
    if (name == "trickle") {
        shape.seconds = options.trickleSeconds;
        shape.rounds[0] = HpavRound(nic0, options.trickleStations, cTricklePeers);
        shape.every = seconds(1);
        shape.what = std::to_string(options.trickleStations) + " invented HomePlug AV locals x " +
                     std::to_string(cTricklePeers) + " peers on wire 0, a round a second";
    } else if (name == "burst") {
        shape.seconds = options.seconds;
        shape.rounds[0] = HpavRound(nic0, options.stations, cBurstPeers);
        shape.what = std::to_string(options.stations) + " invented HomePlug AV locals x " + peers +
                     " peers on wire 0 at line rate";
    } else {
        shape.seconds = options.seconds;
        for (size_t wire = 0; wire < 2; ++wire) {
            const CMACAddress nic(bed.NearMac(wire));
            shape.rounds[wire] =
                Interleaved(HpavRound(nic, options.stations, cBurstPeers), GhnRound(nic, options.stations));
        }
        shape.updateLimit = 8u << 20;
        shape.ghnPair = true;
        shape.what = std::to_string(options.stations) + " invented HomePlug AV locals x " + peers +
                     " peers and as many invented G.hn locals on both wires at line rate";
    }
    return shape;
}

// SIGTERM to a service that ran through the flood, while the flood still runs: its peak
// memory before, and how soon it ended. Returns when it was sent.
steady_clock::time_point Terminate(vxtest::ServiceProcess& service, Figures& f) {
    if (f.survived)
        f.peakKb = std::max(f.peakKb, vxtest::StatusKb(service.Pid(), "VmHWM"));
    const steady_clock::time_point sigterm = steady_clock::now();
    if (f.survived) {
        service.Signal(SIGTERM);
        if (service.Wait(seconds(30)))
            f.exitMs = Ms(steady_clock::now() - sigterm);
    }
    return sigterm;
}

// Stops the flood and counts what it sent.
void StopFlooders(std::vector<std::unique_ptr<Flooder>>& flooders, Figures& f) {
    for (auto& flooder : flooders) {
        flooder->Stop();
        if (flooder->Failed())
            std::printf("the flood's socket failed\n");
        f.frames += flooder->FramesSent();
        f.bytes += flooder->BytesSent();
    }
}

// The service's settings in its working folder: its own install root and trigger file, and
// no update server.
void WriteSettings(const vxtest::TempDir& dir) {
    mkdir(dir.File("trigger").c_str(), 0755);
    dir.Write("settings.xml", "<settings><install_root>" + dir.Path() + "</install_root><trigger_file>" +
                                  dir.File("trigger/notify") +
                                  "</trigger_file><update_host>127.0.0.1:9</update_host></settings>");
}

bool RunShape(const Options& options, const std::string& name) {
    simtest::CSimTestBed bed(2);
    const Shape shape = ShapeOf(name, options, bed);
    Expected expected;
    Expect(expected, cHomeNetwork, 1, 4);
    Expect(expected, cPantherNetwork, 0, options.panthers);
    if (shape.ghnPair)
        Expect(expected, cGhnNetwork, 1, 2);
    if (!bed.Start(0, HomeNetwork() + (shape.ghnPair ? GhnPair() : ""))) {
        std::fprintf(stderr, "simulator: %s\n", bed.Output(0).c_str());
        return false;
    }
    if (options.panthers > 0 && !bed.Start(1, PantherNetwork(options.panthers))) {
        std::fprintf(stderr, "simulator: %s\n", bed.Output(1).c_str());
        return false;
    }
    vxtest::TempDir dir;
    WriteSettings(dir);
    vxtest::ServiceProcess service(vxtest::BuiltProgram("source/vorlixnetsvc"), {"-", bed.NearNames()},
                                   dir.Path(), &bed.NearNamespace());
    auto client = vxtest::GuiClient::ConnectInside(bed.NearNamespace(), cPort);
    if (!client->Connected()) {
        std::fprintf(stderr, "cannot connect: %s\n", service.Output().c_str());
        return false;
    }
    LogBytes log(dir.File("vorlixnetsvc.log"), dir.File("vorlixnetsvc.old.log"));
    ClientRecord record(*client, expected);

    std::printf(
        "\n== run %s: %s, %d s; real: 4 HomePlug AV adapters on wire 0%s, %zu Panther adapters of %zu "
        "bytes on wire 1\n",
        shape.name.c_str(), shape.what.c_str(), shape.seconds, shape.ghnPair ? " and a G.hn pair" : "",
        options.panthers, cNvmSize);
    Figures f;
    const auto start = steady_clock::now();
    f.listedBefore =
        vxtest::WaitUntil([&] { return record.RealNetworkListed(); }, seconds(30), milliseconds(50));
    if (f.listedBefore)
        std::printf("every real adapter listed %.0f ms after the client connected\n",
                    Ms(steady_clock::now() - start));
    else
        std::printf("the real adapters were not all listed within 30 s\n");
    std::printf("service resident before the flood: %.1f MB\n",
                vxtest::StatusKb(service.Pid(), "VmRSS") / 1024.0);

    std::vector<std::unique_ptr<Flooder>> flooders;
    for (const auto& round : shape.rounds)
        for (unsigned k = 0; k < shape.senders; ++k)
            flooders.push_back(std::make_unique<Flooder>(bed, round.first, round.second, shape.every,
                                                         shape.rate / shape.senders));
    std::atomic<bool> stopPings{false};
    std::thread pinger([&] {
        for (unsigned k = 0; !stopPings; ++k) {
            record.Ping(k);
            std::this_thread::sleep_for(cPingEvery);
        }
    });
    const auto floodStart = steady_clock::now();
    const auto floodStartWall = system_clock::now();
    const std::vector<std::string> logFiles = {dir.File("vorlixnetsvc.old.log"),
                                               dir.File("vorlixnetsvc.log")};
    std::vector<uint64_t> dropsBefore(shape.rounds.size());
    auto windowOfDrops = [&] {
        f.drops.resize(shape.rounds.size());
        for (size_t wire = 0; wire < shape.rounds.size(); ++wire) {
            const uint64_t now = DropsLogged(logFiles, bed.NearName(wire));
            f.drops[wire].push_back(now - dropsBefore[wire]);
            dropsBefore[wire] = now;
        }
    };
    if (shape.countDrops)
        for (size_t wire = 0; wire < shape.rounds.size(); ++wire)
            dropsBefore[wire] = DropsLogged(logFiles, bed.NearName(wire));
    milliseconds renameAt = std::min<milliseconds>(shape.renameAt, seconds(shape.seconds) / 4);
    milliseconds windowEnd = cWindow;
    std::unique_ptr<vxtest::GuiClient> visitor;
    std::unique_ptr<ClientRecord> visitorRecord;
    milliseconds reconnectAt = shape.reconnectEvery;
    f.survived = Watch(
        service, log, options, seconds(shape.seconds),
        [&](milliseconds elapsed) {
            // Further renames only with a window left for their answer.
            if (elapsed >= renameAt && (f.renames == 0 || (shape.renameEveryWindow &&
                                                           renameAt + cRenameAt <= seconds(shape.seconds)))) {
                record.Rename(cRenamed, f.renames % 2 ? "Shed" : "Workshop");
                ++f.renames;
                renameAt += cRenameAt;
            }
            if (shape.reconnectEvery.count() > 0 && elapsed >= reconnectAt) {
                // It reads what it is sent, as a GUI does, and leaves when the next one comes.
                visitorRecord.reset();
                visitor = vxtest::GuiClient::ConnectInside(bed.NearNamespace(), cPort);
                visitorRecord = std::make_unique<ClientRecord>(*visitor, expected);
                ++f.reconnects;
                reconnectAt += shape.reconnectEvery;
            }
            if (shape.countDrops && elapsed >= windowEnd) {
                windowOfDrops();
                windowEnd += cWindow;
            }
        },
        f);
    f.floodSeconds = Ms(steady_clock::now() - floodStart) / 1000;
    if (shape.countDrops && windowEnd - cWindow < seconds(shape.seconds) - seconds(1))
        windowOfDrops(); // the last window
    if (shape.countDrops)
        for (size_t wire = 0; wire < shape.rounds.size(); ++wire)
            f.longestDropSilence.push_back(
                LongestDropSilence(logFiles, bed.NearName(wire), floodStartWall, system_clock::now()));
    stopPings = true;
    pinger.join();
    // The last request may still be on its way.
    vxtest::WaitUntil([&] { return record.AllAnswered(); }, seconds(1), milliseconds(10));
    f.renameOutcome = record.RenameOutcome(f.renameMs);
    f.renameResults = record.RenameResults();

    const steady_clock::time_point sigterm = Terminate(service, f);
    StopFlooders(flooders, f);

    f.logged = log.Poll();
    f.rotations = log.Rotations();
    f.largestQueued = LargestSent(logFiles);
    if (!options.keepLog.empty())
        vxtest::RunCommand("cp " + dir.File("vorlixnetsvc.log") + " '" + options.keepLog + "." + shape.name +
                           "'");
    if (!record.Drained(seconds(60)))
        std::printf("not every update was looked into\n");
    CountMissing(record.Updates(), floodStart, sigterm, f);
    f.cutOff = record.Unreadable() > 0;
    record.Answers(f.asked, f.answered, f.longestMs);
    const steady_clock::time_point closedAt = record.ClosedAt();
    if (closedAt != steady_clock::time_point() && closedAt < sigterm)
        f.disconnectedAfter = Ms(closedAt - floodStart) / 1000;
    f.displaced = DisplacedReal(logFiles, expected);
    if (f.reconnects > 0)
        std::printf("further clients connected: %zu\n", f.reconnects);
    bool met = Report(f, shape.updateLimit, !shape.beyondTheRing);
    if (shape.renameEveryWindow)
        met = ReportBeyondTheRing(f) && met;
    else if (shape.countDrops)
        PrintDrops(f);
    return met || shape.measureOnly;
}

// --- Standing: the real network gets back into tables that a flood fills ---

const unsigned cNewNetwork = 0x20;
const size_t cReturnStations = 16;
const size_t cRefreshStations = 64;
const milliseconds cUnplugAt(10000);
const milliseconds cUnplugged(30000);
const milliseconds cAfterReturn(60000);
const milliseconds cAdmitAt(10000);
const milliseconds cAfterAdmission(40000);
const milliseconds cRelistLimit(10000);
const milliseconds cIdleDropLimit(120000); // the layer's idle time is 60 s

// Whether the update listed every adapter of the real network.
bool Lists(const Seen& seen, unsigned network) {
    return std::none_of(seen.missing.begin(), seen.missing.end(),
                        [network](const CMACAddress& mac) { return mac[3] == network; });
}

// Of the updates a client read from `from` until `to`: the first that listed every adapter
// of the real network, the last that missed one, and how many missed one after the first
// that listed all.
struct Relisting {
    size_t updates = 0;
    double firstListed = -1; // seconds after `from`; -1: none listed every real adapter
    double lastMissing = -1; // seconds after `from`; -1: none missed one
    double settled = -1;     // seconds after `from` of the first of the updates that all listed it
    size_t missingAfterListed = 0;
};

Relisting RelistingOf(const std::vector<Seen>& updates, steady_clock::time_point from,
                      steady_clock::time_point to, unsigned network = cHomeNetwork) {
    Relisting r;
    for (const Seen& seen : updates) {
        if (seen.at < from || seen.at >= to)
            continue;
        ++r.updates;
        const double at = Ms(seen.at - from) / 1000;
        if (Lists(seen, network)) {
            r.firstListed = r.firstListed < 0 ? at : r.firstListed;
            r.settled = r.settled < 0 ? at : r.settled;
        } else {
            r.lastMissing = at;
            r.settled = -1;
            r.missingAfterListed += r.firstListed >= 0;
        }
    }
    return r;
}

void PrintRelisting(const std::string& what, const Relisting& r) {
    std::printf("%s: %zu updates; first listing every real adapter at %.1f s, last missing one at %.1f s, "
                "every one listing all from %.1f s (-1: none); %zu missed one after the first listing\n",
                what.c_str(), r.updates, r.firstListed, r.lastMissing, r.settled, r.missingAfterListed);
}

// The service with wire 0's HomePlug AV network (and the adapters of `more` with the
// networks they form in `expected`), a client that has seen the HomePlug AV network listed,
// and the log: what the runs of this part share.
class HomeRun {
public:
    explicit HomeRun(std::string name, std::string more = "", Expected expected = {},
                     std::set<unsigned> unplugged = {})
        : m_name(std::move(name)), m_bed(1), m_more(std::move(more)), m_expected(std::move(expected)),
          m_unplugged(std::move(unplugged)) {
        Expect(m_expected, cHomeNetwork, 1, 4);
    }

    // Starts the simulator and the service and connects the first client; false when that
    // failed. Sets f.listedBefore once an update lists the real network; with adapters of it
    // unplugged, or when not `waitListed`, only that the client connected.
    bool Start(Figures& f, bool waitListed = true) {
        if (!m_bed.Start(0, HomeNetwork(m_unplugged) + m_more)) {
            std::fprintf(stderr, "simulator: %s\n", m_bed.Output(0).c_str());
            return false;
        }
        WriteSettings(m_dir);
        m_service = std::make_unique<vxtest::ServiceProcess>(vxtest::BuiltProgram("source/vorlixnetsvc"),
                                                             std::vector<std::string>{"-", m_bed.NearNames()},
                                                             m_dir.Path(), &m_bed.NearNamespace());
        m_log =
            std::make_unique<LogBytes>(m_dir.File("vorlixnetsvc.log"), m_dir.File("vorlixnetsvc.old.log"));
        if (!Connect()) {
            std::fprintf(stderr, "cannot connect: %s\n", m_service->Output().c_str());
            return false;
        }
        if (!m_unplugged.empty() || !waitListed) {
            f.listedBefore = true;
            return true;
        }
        f.listedBefore = vxtest::WaitUntil(
            [&] {
                const std::vector<Seen> updates = First().Updates();
                return std::any_of(updates.begin(), updates.end(),
                                   [](const Seen& seen) { return Lists(seen, cHomeNetwork); });
            },
            seconds(30), milliseconds(50));
        std::printf("every real adapter listed before the flood: %s\n", f.listedBefore ? "yes" : "no");
        return true;
    }

    // A client that connects now; false when it could not.
    bool Connect() {
        auto client = vxtest::GuiClient::ConnectInside(m_bed.NearNamespace(), cPort);
        if (!client->Connected())
            return false;
        m_records.push_back(std::make_unique<ClientRecord>(*client, m_expected));
        m_clients.push_back(std::move(client));
        return true;
    }
    // Every client leaves; what each read is kept.
    void Disconnect() {
        for (auto& record : m_records) {
            if (!record->Drained(seconds(60)))
                std::printf("not every update was looked into\n");
            if (record->Unreadable() > 0)
                std::printf("a client read %zu frames only in part\n", record->Unreadable());
            m_read.push_back(record->Updates());
        }
        m_records.clear();
        m_clients.clear();
    }
    ClientRecord& First() { return *m_records.front(); }
    // The updates read by the k-th client that left (0: the first to connect); none when
    // there is no such client.
    std::vector<Seen> Read(size_t k) const { return k < m_read.size() ? m_read[k] : std::vector<Seen>(); }

    // Whether the service's log holds the line (in the current file or the one rotated).
    bool Logged(const std::string& line) const {
        for (const char* file : {"vorlixnetsvc.log", "vorlixnetsvc.old.log"}) {
            std::ifstream log(m_dir.File(file));
            const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            if (text.find(line) != std::string::npos)
                return true;
        }
        return false;
    }

    const simtest::CSimTestBed& Bed() const { return m_bed; }
    vxtest::ServiceProcess& Service() { return *m_service; }
    LogBytes& Log() { return *m_log; }

    // SIGTERM while the flood still runs, then the flooders stop; fills the figures of
    // memory, exit and flood, and keeps the log where the options say.
    void End(std::vector<std::unique_ptr<Flooder>>& flooders, const Options& options, Figures& f) {
        Terminate(*m_service, f);
        StopFlooders(flooders, f);
        f.logged = m_log->Poll();
        f.rotations = m_log->Rotations();
        if (!options.keepLog.empty())
            vxtest::RunCommand("cp " + m_dir.File("vorlixnetsvc.log") + " '" + options.keepLog + "." +
                               m_name + "'");
    }

private:
    const std::string m_name;
    simtest::CSimTestBed m_bed;
    const std::string m_more;
    vxtest::TempDir m_dir;
    Expected m_expected;
    const std::set<unsigned> m_unplugged;
    std::unique_ptr<vxtest::ServiceProcess> m_service;
    std::unique_ptr<LogBytes> m_log;
    std::vector<std::unique_ptr<vxtest::GuiClient>> m_clients;
    std::vector<std::unique_ptr<ClientRecord>> m_records; // one per client, in the same order
    std::vector<std::vector<Seen>> m_read;                // per client that left, in the order they connected
};

// The figures every run of this part prints and checks: the flood, memory, log and exit.
void ReportService(const Figures& f, bool& met) {
    std::printf("flood: %llu frames, %.1f MB in %.1f s (%.0f frames/s)\n",
                static_cast<unsigned long long>(f.frames), Mb(f.bytes), f.floodSeconds,
                f.frames / f.floodSeconds);
    const uint64_t largestWindow =
        f.windows.empty() ? 0 : *std::max_element(f.windows.begin(), f.windows.end());
    std::printf("log written per %lld s window while watched (MB): %s; largest %.2f MB (target at most %.0f "
                "MB); in all %llu bytes (%u rotations)\n",
                static_cast<long long>(cWindow.count() / 1000), Windows(f.windows).c_str(), Mb(largestWindow),
                Mb(cWindowLogLimit), static_cast<unsigned long long>(f.logged), f.rotations);
    std::printf("service peak resident memory: %.1f MB (target below 64 MB)\n", f.peakKb / 1024.0);
    if (f.exitMs >= 0)
        std::printf("SIGTERM to exit: %.0f ms (target 2000 ms)\n", f.exitMs);
    Check(f.listedBefore, "the real network listed before the flood", met);
    Check(f.survived, "the service ran through the flood", met);
    Check(largestWindow <= cWindowLogLimit, "at most 2 MB of log per 10 s", met);
    Check(f.peakKb < 64 * 1024, "peak resident memory below 64 MB", met);
    Check(f.exitMs >= 0 && f.exitMs < 2000, "exit within 2 s of SIGTERM", met);
}

// When a run's real local adapter was unplugged and plugged in again.
struct Unplugging {
    steady_clock::time_point floodStart, unplugged, replugged;
};

// Ends a run in which the real local was unplugged: SIGTERM, then of the first client's
// updates those of the flood until the unplugging and those from the return (`back` names
// them), printed and returned.
std::pair<Relisting, Relisting> EndUnplugging(HomeRun& run, std::vector<std::unique_ptr<Flooder>>& flooders,
                                              const Options& options, Figures& f, const Unplugging& times,
                                              const std::string& back) {
    const auto end = steady_clock::now();
    f.floodSeconds = Ms(end - times.floodStart) / 1000;
    run.End(flooders, options, f);
    run.Disconnect();
    const Relisting before = RelistingOf(run.Read(0), times.floodStart, times.unplugged);
    const Relisting after = RelistingOf(run.Read(0), times.replugged, end);
    PrintRelisting("flood until the unplugging", before);
    PrintRelisting(back, after);
    return {before, after};
}

bool RunReturn(const Options& options) {
    HomeRun run("return");
    Figures f;
    const milliseconds listedFirst(options.returnListedSeconds * 1000);
    std::printf(
        "\n== run return: the real network (4 HomePlug AV adapters) listed for %lld s; then %zu invented "
        "HomePlug AV locals x %zu peers on wire 0, a round a second; the real local unplugged for %lld s "
        "with one invented local\n",
        static_cast<long long>(listedFirst.count() / 1000), cReturnStations, cTricklePeers,
        static_cast<long long>(cUnplugged.count() / 1000));
    if (!run.Start(f) || !Watch(
                             run.Service(), run.Log(), options, listedFirst, [](milliseconds) {}, f))
        return false;
    const simtest::CSimTestBed& bed = run.Bed();
    // The first invented stations have places, listed since the flood began: one leaves and
    // claims its place again.
    const std::vector<Bytes> round = HpavRound(CMACAddress(bed.NearMac(0)), cReturnStations, cTricklePeers);
    const std::vector<Bytes> leaving(round.begin(), round.begin() + 3);
    const std::vector<Bytes> staying(round.begin() + 3, round.end());
    std::vector<std::unique_ptr<Flooder>> flooders;
    flooders.push_back(std::make_unique<Flooder>(bed, 0, staying, seconds(1)));
    flooders.push_back(std::make_unique<Flooder>(bed, 0, leaving, seconds(1)));
    Unplugging times{steady_clock::now(), {}, {}};
    f.survived = Watch(
        run.Service(), run.Log(), options, cUnplugAt + cUnplugged + cAfterReturn,
        [&](milliseconds elapsed) {
            if (times.unplugged == steady_clock::time_point() && elapsed >= cUnplugAt) {
                bed.Control(0, "adapter home1\nsilent on\n");
                flooders.back()->Stop();
                times.unplugged = steady_clock::now();
            }
            if (times.replugged == steady_clock::time_point() && elapsed >= cUnplugAt + cUnplugged) {
                bed.Control(0, "adapter home1\nsilent off\n");
                flooders.push_back(std::make_unique<Flooder>(bed, 0, leaving, seconds(1)));
                times.replugged = steady_clock::now();
            }
        },
        f);
    const auto [before, after] = EndUnplugging(run, flooders, options, f, times,
                                               "from the return of the real local (and of the invented one)");
    bool met = true;
    ReportService(f, met);
    Check(before.updates > 0 && before.lastMissing < 0, "every update before the unplugging listing it", met);
    Check(after.firstListed >= 0 && after.missingAfterListed == 0,
          "once listed again, the real network in every update", met);
    if (met)
        std::printf("all targets met\n");
    return met;
}

bool RunRefresh(const Options& options) {
    HomeRun run("refresh");
    Figures f;
    const std::string rate =
        options.refreshRate > 0 ? std::to_string(options.refreshRate) + " frames/s" : "line rate";
    std::printf(
        "\n== run refresh: %zu invented HomePlug AV locals x %zu peers on wire 0 at %s; a client "
        "admitted %lld s in, then a new layer for a client after the layer was dropped; real: 4 HomePlug "
        "AV adapters\n",
        cRefreshStations, cRefreshStations - 1, rate.c_str(),
        static_cast<long long>(cAdmitAt.count() / 1000));
    if (!run.Start(f))
        return false;
    const simtest::CSimTestBed& bed = run.Bed();
    std::vector<Bytes> round = HpavRound(CMACAddress(bed.NearMac(0)), cRefreshStations, cRefreshStations - 1);
    const microseconds every(options.refreshRate > 0 ? round.size() * 1000000 / options.refreshRate : 0);
    std::vector<std::unique_ptr<Flooder>> flooders;
    flooders.push_back(std::make_unique<Flooder>(bed, 0, std::move(round), every));
    const auto floodStart = steady_clock::now();
    steady_clock::time_point admitted, connectedAgain;
    bool connected = true;
    f.survived = Watch(
        run.Service(), run.Log(), options, cAdmitAt + cAfterAdmission,
        [&](milliseconds elapsed) {
            if (admitted == steady_clock::time_point() && elapsed >= cAdmitAt) {
                admitted = steady_clock::now();
                connected = run.Connect();
            }
        },
        f);
    // Every client leaves: the layer goes once it has been idle.
    run.Disconnect();
    const Relisting flooded = RelistingOf(run.Read(0), floodStart, admitted);
    const Relisting refreshed = RelistingOf(run.Read(1), admitted, admitted + cAfterAdmission);
    const auto left = steady_clock::now();
    const bool dropped =
        f.survived && vxtest::WaitUntil([&] { return run.Logged("[glue] network layer shut down"); },
                                        cIdleDropLimit, milliseconds(500));
    std::printf("network layer dropped for idleness: %s, %.1f s after the clients left\n",
                dropped ? "yes" : "no", Ms(steady_clock::now() - left) / 1000);
    if (dropped) {
        connectedAgain = steady_clock::now();
        connected = run.Connect() && connected;
        f.survived = Watch(
            run.Service(), run.Log(), options, cAfterAdmission, [](milliseconds) {}, f);
    }
    f.floodSeconds = Ms(steady_clock::now() - floodStart) / 1000;
    run.End(flooders, options, f);
    run.Disconnect();
    const Relisting rebuilt = RelistingOf(run.Read(2), connectedAgain, connectedAgain + cAfterAdmission);
    PrintRelisting("first client, flood until the admission", flooded);
    PrintRelisting("client admitted during the flood (refresh), from its connection", refreshed);
    PrintRelisting("client of a new layer, from its connection", rebuilt);
    bool met = true;
    ReportService(f, met);
    const double limit = cRelistLimit.count() / 1000.0;
    Check(connected, "every client connected", met);
    Check(flooded.updates > 0 && flooded.lastMissing < 0,
          "every update of the flood before the admission listing it", met);
    Check(refreshed.settled >= 0 && refreshed.settled <= limit,
          "after the refresh, listed within 10 s and in every update after", met);
    Check(dropped, "the layer dropped for idleness", met);
    Check(rebuilt.settled >= 0 && rebuilt.settled <= limit,
          "in a new layer, listed within 10 s and in every update after", met);
    if (met)
        std::printf("all targets met\n");
    return met;
}

// A second real network, not plugged in yet: a local adapter and its remote.
std::string NewNetwork() {
    std::string config;
    for (unsigned n = 1; n <= 2; ++n) {
        config += AdapterLines("new" + std::to_string(n), "thunder", cNewNetwork, n, n == 1);
        config += "  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B\n  device-id 3\n";
        config += "  user-name New " + std::to_string(n) + "\n  password Second\n  silent on\n";
    }
    return config;
}

bool RunNewcomer(const Options& options) {
    Expected expected;
    Expect(expected, cNewNetwork, 1, 2);
    HomeRun run("newcomer", NewNetwork(), expected);
    Figures f;
    const size_t stations = 1024;
    const milliseconds every(2500), plugAt(10000), flood(40000), after(150000);
    std::printf(
        "\n== run newcomer: %zu invented HomePlug AV locals x %zu peers on wire 0, a round every %.1f s, "
        "for %lld s; a second real network plugged in %lld s in\n",
        stations, cBurstPeers, every.count() / 1000.0, static_cast<long long>(flood.count() / 1000),
        static_cast<long long>(plugAt.count() / 1000));
    if (!run.Start(f))
        return false;
    const simtest::CSimTestBed& bed = run.Bed();
    std::vector<std::unique_ptr<Flooder>> flooders;
    flooders.push_back(std::make_unique<Flooder>(
        bed, 0, HpavRound(CMACAddress(bed.NearMac(0)), stations, cBurstPeers), every));
    const auto floodStart = steady_clock::now();
    steady_clock::time_point plugged, stopped;
    f.survived = Watch(
        run.Service(), run.Log(), options, flood + after,
        [&](milliseconds elapsed) {
            if (plugged == steady_clock::time_point() && elapsed >= plugAt) {
                bed.Control(0, "adapter new1\nsilent off\nadapter new2\nsilent off\n");
                plugged = steady_clock::now();
            }
            if (stopped == steady_clock::time_point() && elapsed >= flood) {
                flooders.front()->Stop();
                stopped = steady_clock::now();
            }
        },
        f);
    f.floodSeconds = Ms(stopped - floodStart) / 1000;
    const auto end = steady_clock::now();
    run.End(flooders, options, f);
    run.Disconnect();
    const Relisting during = RelistingOf(run.Read(0), plugged, stopped, cNewNetwork);
    const Relisting afterwards = RelistingOf(run.Read(0), stopped, end, cNewNetwork);
    const Relisting home = RelistingOf(run.Read(0), floodStart, end);
    PrintRelisting("second network, from its plugging in to the flood's end", during);
    PrintRelisting("second network, from the flood's end", afterwards);
    PrintRelisting("HomePlug AV network of wire 0, from the flood's start", home);
    if (afterwards.firstListed >= 0)
        std::printf("the second network was first listed %.1f s after the flood ended, %.1f s after it was "
                    "plugged in\n",
                    afterwards.firstListed, afterwards.firstListed + Ms(stopped - plugged) / 1000);
    bool met = true;
    ReportService(f, met);
    Check(home.lastMissing < 0, "the HomePlug AV network of wire 0 in every update", met);
    Check(afterwards.firstListed >= 0, "the second network listed once the flood ended", met);
    if (met)
        std::printf("all targets met\n");
    return met;
}

// --- Standing: what a burst heard once early, or an adapter long listed, is worth later ---

const milliseconds cBurstUntil(20000);
const milliseconds cPlugInAt(45000);
const milliseconds cBurstAgainAt(120000);
const milliseconds cListedFrom(125000);
const milliseconds cPlugInEnd(192000);
const size_t cScanStations = 260;
const milliseconds cScanAnswers[] = {milliseconds(10000), milliseconds(140000), milliseconds(180000),
                                     milliseconds(220000)};
const milliseconds cRemotePluggedAt(110000);
const milliseconds cScanEnd(250000);
const size_t cChurnPerSecond = 256;
const milliseconds cAwayUnplugAfter(5000);
const milliseconds cAwayWatched(60000);

// The simulator's lines that make every adapter of wire 0's HomePlug AV network silent ("on")
// or answer again ("off"): with its local adapter unplugged, nothing of it is heard.
std::string HomeSilent(const std::string& state) {
    std::string lines;
    for (unsigned n = 1; n <= 4; ++n)
        lines += "adapter home" + std::to_string(n) + "\nsilent " + state + "\n";
    return lines;
}

// Sends the frames once from the far end of the wire.
// Answers every version broadcast of the service on the far end of a wire with a round of
// invented stations: what a program on the segment that keeps its invented adapters listed
// costs least.
class Responder {
public:
    Responder(const simtest::CSimTestBed& bed, size_t wire, std::vector<Bytes> round)
        : m_round(std::move(round)), m_nic(bed.NearMac(wire)),
          m_thread([this, &bed, wire] { Run(bed, wire); }) {}
    ~Responder() { Stop(); }

    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Failed() const { return m_failed; }
    uint64_t FramesSent() const { return m_frames; }
    uint64_t Broadcasts() const { return m_broadcasts; }

private:
    void Run(const simtest::CSimTestBed& bed, size_t wire) {
        const int fd = FarSocket(bed, wire, htons(ETH_P_ALL));
        if (fd < 0) {
            m_failed = true;
            return;
        }
        unsigned char frame[2048];
        while (!m_stop) {
            pollfd readable{fd, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t size =
                recvfrom(fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 17 || from.sll_pkttype == PACKET_OUTGOING || !IsVersionBroadcast(frame))
                continue;
            ++m_broadcasts;
            for (const Bytes& answer : m_round)
                if (send(fd, answer.data(), answer.size(), 0) >= 0)
                    ++m_frames;
        }
        close(fd);
    }

    // A HomePlug AV version request of the service to more than one station.
    bool IsVersionBroadcast(const unsigned char* frame) const {
        const CMACAddress source(frame + 6);
        const CMACAddress local(0x00, 0xB0, 0x52, 0x00, 0x00, 0x01);
        const CMACAddress destination(frame);
        return source == m_nic && frame[12] == 0x88 && frame[13] == 0xE1 && frame[15] == 0x00 &&
               frame[16] == 0xA0 && (destination.IsMulticast() || destination == local);
    }

    const std::vector<Bytes> m_round;
    const CMACAddress m_nic;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_broadcasts{0};
    std::thread m_thread;
};

void SendOnce(const simtest::CSimTestBed& bed, size_t wire, std::vector<Bytes> frames) {
    const size_t count = frames.size();
    Flooder once(bed, wire, std::move(frames), hours(1));
    vxtest::WaitUntil([&] { return once.FramesSent() >= count || once.Failed(); }, seconds(10),
                      milliseconds(10));
}

// Version answers of `stations` invented HomePlug AV stations never heard before, each one
// again only after all the others: at a few hundred a second, each is fresh to the service.
std::vector<Bytes> FreshStations(const CMACAddress& nic, size_t stations) {
    std::vector<Bytes> frames;
    for (size_t n = 0; n < stations; ++n)
        frames.push_back(monitortest::VersionConfirm(
            nic,
            CMACAddress(0x02, 0xEC, 0, static_cast<unsigned char>(n >> 16),
                        static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)),
            3, "INT7400-MAC-5-2-5203"));
    return frames;
}

// The real network is plugged in after 16 invented locals trickled for a while and stopped;
// when they trickle again, they stand below it.
// 16 invented locals, as many as one interface lists, answer every version broadcast of the
// service from before the real network is first heard: the real network is present from the
// start (--squat-plugged-at 0) or plugged in later. Only measures: prints how many updates
// listed the real network.
bool RunSquat(const Options& options) {
    const milliseconds plugAt(options.squatPluggedAt * 1000), watched(plugAt + seconds(90));
    HomeRun run("squat", "", {}, plugAt.count() > 0 ? std::set<unsigned>{1, 2, 3, 4} : std::set<unsigned>{});
    Figures f;
    std::printf("\n== run squat: %zu invented HomePlug AV locals x %zu peers on wire 0 answer every version "
                "broadcast of the service; the real network (4 HomePlug AV adapters) plugged in at %lld s; "
                "watched for %lld s\n",
                cReturnStations, cTricklePeers, static_cast<long long>(plugAt.count() / 1000),
                static_cast<long long>(watched.count() / 1000));
    const simtest::CSimTestBed& bed = run.Bed();
    Responder responder(bed, 0, HpavRound(CMACAddress(bed.NearMac(0)), cReturnStations, cTricklePeers));
    if (!run.Start(f, false))
        return false;
    const auto start = steady_clock::now();
    steady_clock::time_point plugged = plugAt.count() > 0 ? steady_clock::time_point() : start;
    f.survived = Watch(
        run.Service(), run.Log(), options, watched,
        [&](milliseconds elapsed) {
            if (plugged == steady_clock::time_point() && elapsed >= plugAt) {
                bed.Control(0, HomeSilent("off"));
                plugged = steady_clock::now();
            }
        },
        f);
    const auto end = steady_clock::now();
    f.floodSeconds = Ms(end - start) / 1000;
    responder.Stop();
    f.frames = responder.FramesSent();
    std::vector<std::unique_ptr<Flooder>> none;
    run.End(none, options, f);
    run.Disconnect();
    std::printf("the invented stations answered %llu broadcasts (%.1f frames/s)%s\n",
                static_cast<unsigned long long>(responder.Broadcasts()), f.frames / f.floodSeconds,
                responder.Failed() ? "; the responder's socket failed" : "");
    PrintRelisting("from the plugging in", RelistingOf(run.Read(0), plugged, end));
    bool met = true;
    ReportService(f, met);
    return true;
}

bool RunPlugIn(const Options& options) {
    HomeRun run("plugin", "", {}, {1, 2, 3, 4});
    Figures f;
    std::printf("\n== run plugin: %zu invented HomePlug AV locals x %zu peers on wire 0, a round a second, "
                "for the first %lld s and again from %lld s; the real network (4 HomePlug AV adapters) "
                "plugged in at %lld s\n",
                cReturnStations, cTricklePeers, static_cast<long long>(cBurstUntil.count() / 1000),
                static_cast<long long>(cBurstAgainAt.count() / 1000),
                static_cast<long long>(cPlugInAt.count() / 1000));
    if (!run.Start(f))
        return false;
    const simtest::CSimTestBed& bed = run.Bed();
    const std::vector<Bytes> round = HpavRound(CMACAddress(bed.NearMac(0)), cReturnStations, cTricklePeers);
    std::vector<std::unique_ptr<Flooder>> flooders;
    flooders.push_back(std::make_unique<Flooder>(bed, 0, round, seconds(1)));
    const auto start = steady_clock::now();
    steady_clock::time_point stopped, plugged, again;
    f.survived = Watch(
        run.Service(), run.Log(), options, cPlugInEnd,
        [&](milliseconds elapsed) {
            if (stopped == steady_clock::time_point() && elapsed >= cBurstUntil) {
                flooders.front()->Stop();
                stopped = steady_clock::now();
            }
            if (plugged == steady_clock::time_point() && elapsed >= cPlugInAt) {
                bed.Control(0, HomeSilent("off"));
                plugged = steady_clock::now();
            }
            if (again == steady_clock::time_point() && elapsed >= cBurstAgainAt) {
                flooders.push_back(std::make_unique<Flooder>(bed, 0, round, seconds(1)));
                again = steady_clock::now();
            }
        },
        f);
    const auto end = steady_clock::now();
    f.floodSeconds = Ms(end - start) / 1000;
    run.End(flooders, options, f);
    run.Disconnect();
    const Relisting listed = RelistingOf(run.Read(0), plugged, again);
    const Relisting later = RelistingOf(run.Read(0), start + cListedFrom, end);
    PrintRelisting("from the plugging in until the invented locals come back", listed);
    PrintRelisting("from 125 s", later);
    bool met = true;
    ReportService(f, met);
    Check(listed.firstListed >= 0, "the real network listed once plugged in", met);
    Check(later.updates > 0 && later.lastMissing < 0, "the real network in every update from 125 s", met);
    if (met)
        std::printf("all targets met\n");
    return met;
}

// 260 invented stations answer once, and again long after a real remote was plugged in: it
// stays in the scan table and in the tree.
bool RunPlugInScan(const Options& options) {
    const CMACAddress remote = RealMac(cHomeNetwork, 4);
    HomeRun run("plugin-scan", "", {}, {4});
    Figures f;
    std::printf(
        "\n== run plugin-scan: %zu invented HomePlug AV stations (locals x %zu peers) answering once at "
        "10, 140, 180 and 220 s; the real remote %s plugged in at %lld s\n",
        cScanStations, cTricklePeers, KwelMonitorDetail::LogMac(remote).c_str(),
        static_cast<long long>(cRemotePluggedAt.count() / 1000));
    if (!run.Start(f))
        return false;
    const simtest::CSimTestBed& bed = run.Bed();
    const std::vector<Bytes> round = HpavRound(CMACAddress(bed.NearMac(0)), cScanStations, cTricklePeers);
    const auto start = steady_clock::now();
    steady_clock::time_point plugged;
    size_t answered = 0;
    f.survived = Watch(
        run.Service(), run.Log(), options, cScanEnd,
        [&](milliseconds elapsed) {
            if (answered < std::size(cScanAnswers) && elapsed >= cScanAnswers[answered]) {
                SendOnce(bed, 0, round);
                f.frames += round.size();
                ++answered;
            }
            if (plugged == steady_clock::time_point() && elapsed >= cRemotePluggedAt) {
                bed.Control(0, "adapter home4\nsilent off\n");
                plugged = steady_clock::now();
            }
        },
        f);
    const auto end = steady_clock::now();
    f.floodSeconds = Ms(end - start) / 1000;
    std::vector<std::unique_ptr<Flooder>> none;
    run.End(none, options, f);
    run.Disconnect();
    const Relisting listed = RelistingOf(run.Read(0), plugged, end);
    PrintRelisting("from the remote's plugging in", listed);
    bool displaced = false;
    for (unsigned n = 1; n <= 4; ++n)
        displaced =
            displaced || run.Logged("displaced: " + KwelMonitorDetail::LogMac(RealMac(cHomeNetwork, n)));
    const bool vanished =
        run.Logged("[kwel] -- remote device vanished: " + KwelMonitorDetail::LogMac(remote));
    std::printf("a real adapter displaced: %s; the remote logged vanished: %s\n", displaced ? "yes" : "no",
                vanished ? "yes" : "no");
    bool met = true;
    ReportService(f, met);
    Check(listed.firstListed >= 0 && listed.missingAfterListed == 0,
          "the remote in every update after it first appeared", met);
    Check(!displaced && !vanished, "no real adapter displaced, the remote never vanished", met);
    if (met)
        std::printf("all targets met\n");
    return met;
}

// The real network is listed for a long while; then 16 invented locals trickle, fresh
// invented stations churn the registers, and the real local is unplugged for a while: back,
// it takes its place again.
bool RunAway(const Options& options) {
    HomeRun run("away");
    Figures f;
    const milliseconds listedFor(options.awayListedSeconds * 1000), away(options.awaySeconds * 1000);
    std::printf(
        "\n== run away: the real network (4 HomePlug AV adapters) listed for %lld s; then %zu invented "
        "HomePlug AV locals x %zu peers, a round a second, and %zu fresh invented stations a second on "
        "wire 0; the real local unplugged for %lld s (its remotes unheard with it)\n",
        static_cast<long long>(listedFor.count() / 1000), cReturnStations, cTricklePeers, cChurnPerSecond,
        static_cast<long long>(away.count() / 1000));
    if (!run.Start(f))
        return false;
    f.survived = Watch(
        run.Service(), run.Log(), options, listedFor, [](milliseconds) {}, f);
    const simtest::CSimTestBed& bed = run.Bed();
    const CMACAddress nic(bed.NearMac(0));
    std::vector<std::unique_ptr<Flooder>> flooders;
    flooders.push_back(
        std::make_unique<Flooder>(bed, 0, HpavRound(nic, cReturnStations, cTricklePeers), seconds(1)));
    // Each fresh station comes again only after three minutes, long after its entries lapsed.
    flooders.push_back(std::make_unique<Flooder>(bed, 0, FreshStations(nic, cChurnPerSecond * 180),
                                                 microseconds(0), static_cast<long>(cChurnPerSecond)));
    Unplugging times{steady_clock::now(), {}, {}};
    f.survived =
        f.survived &&
        Watch(
            run.Service(), run.Log(), options, cAwayUnplugAfter + away + cAwayWatched,
            [&](milliseconds elapsed) {
                if (times.unplugged == steady_clock::time_point() && elapsed >= cAwayUnplugAfter) {
                    bed.Control(0, HomeSilent("on"));
                    times.unplugged = steady_clock::now();
                }
                if (times.replugged == steady_clock::time_point() && elapsed >= cAwayUnplugAfter + away) {
                    bed.Control(0, HomeSilent("off"));
                    times.replugged = steady_clock::now();
                }
            },
            f);
    const auto [before, after] =
        EndUnplugging(run, flooders, options, f, times, "from the return of the real local");
    bool met = true;
    ReportService(f, met);
    const double limit = cRelistLimit.count() / 1000.0;
    Check(before.updates > 0 && before.lastMissing < 0, "every update before the unplugging listing it", met);
    Check(after.settled >= 0 && after.settled <= limit, "back, listed within 10 s and in every update after",
          met);
    if (met)
        std::printf("all targets met\n");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: bench_HostileSegment [--runs "
            "trickle,burst,dual,beyond,return,refresh,plugin,plugin-scan,away,early-linerate,newcomer,"
            "reconnect,squat] "
            "[--seconds S] [--stations N] [--trickle-seconds S] [--trickle-stations N] [--panthers P] "
            "[--beyond-seconds S] [--beyond-stations N] [--beyond-rate R] [--early-rate R] [--rss-limit-mb "
            "M] "
            "[--log-limit-mb M] [--keep-log FILE] [--refresh-rate F] [--return-listed-seconds R] "
            "[--away-listed-seconds L] [--away-seconds A] [--squat-plugged-at P]\n");
        return 2;
    }
    if (!vxtest::IsRoot()) {
        std::fprintf(stderr, "bench_HostileSegment: needs root (network namespaces)\n");
        return 2;
    }
    std::vector<std::string> missed;
    for (const std::string& run : options.runs) {
        const bool met = run == "return"        ? RunReturn(options)
                         : run == "refresh"     ? RunRefresh(options)
                         : run == "newcomer"    ? RunNewcomer(options)
                         : run == "plugin"      ? RunPlugIn(options)
                         : run == "plugin-scan" ? RunPlugInScan(options)
                         : run == "away"        ? RunAway(options)
                         : run == "squat"       ? RunSquat(options)
                                                : RunShape(options, run);
        if (!met)
            missed.push_back(run);
    }
    std::printf("\n");
    for (const std::string& run : missed)
        std::printf("run %s missed a target\n", run.c_str());
    if (missed.empty())
        std::printf("every run met its targets\n");
    return missed.empty() ? 0 : 1;
}
