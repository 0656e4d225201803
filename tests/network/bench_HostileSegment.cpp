// What a hostile host on the Ethernet segment costs the real service. The service runs in
// a namespace with a GUI client on two veth pairs:
// - on wire 0 a thread in the far namespace floods it as fast as the pair carries, in
//   rounds of invented stations that each answer as a HomePlug AV station claiming to be
//   local (a version confirm, a device-attributes confirm with the local station's cookie,
//   network information naming up to 98 of the other invented stations as peers);
// - on wire 1 the adapter simulator plays a network of Panther adapters whose NVM chain
//   files are 1 MiB each, which the parameter-block cache reads.
// Every 0.5 s the client asks to rename an adapter nobody has (answered
// "device_not_found"); after the flood's time the service gets SIGTERM while the flood
// still runs.
//
//   bench_HostileSegment [--seconds S] [--stations N] [--panthers P] [--rss-limit-mb M]
//                        [--log-limit-mb M] [--keep-log FILE]     (as root; VX_BUILD_DIR set)
//
// Defaults: 60 s, 1024 stations, 40 Panther adapters. The service is killed when its
// resident memory passes the RSS limit (default 2048 MB) or its log the log limit (default
// 1024 MB), so that an old build cannot take the machine down.
// Prints the service's peak resident memory, the largest NetworkUpdate the client read,
// the client's longest wait for a "device_not_found" answer, whether the client was
// disconnected, the bytes of log written and the time from SIGTERM to the exit.
// Targets: below 64 MB, no NetworkUpdate above 4 MiB, never disconnected, every answer
// within 1 s, exit within 2 s. The exit status is 1 when a target was missed.
#include "CSimTestBed.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CSetAdapterName.h"
#include "messages/XmlMessageBody.h"
#include "monitor/HpavTestFrames.h"
#include "support/GuiClient.h"
#include "support/MessageBody.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <net/if.h>
#include <netpacket/packet.h>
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
const size_t cPeers = 98;
const size_t cNvmSize = 1u << 20;
const milliseconds cPingEvery(500);

struct Options {
    int seconds = 60;
    size_t stations = 1024;
    size_t panthers = 40;
    long rssLimitMb = 2048;
    long logLimitMb = 1024;
    std::string keepLog; // where the service's log is copied at the end
};

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--keep-log") {
            options.keepLog = argv[i + 1];
            continue;
        }
        const long value = std::atol(argv[i + 1]);
        if (value < (key == "--panthers" ? 0 : 1))
            return false;
        if (key == "--seconds")
            options.seconds = static_cast<int>(value);
        else if (key == "--stations" && value >= 2 && value <= 0xFFFF)
            options.stations = static_cast<size_t>(value);
        else if (key == "--panthers" && value <= 200)
            options.panthers = static_cast<size_t>(value);
        else if (key == "--rss-limit-mb")
            options.rssLimitMb = value;
        else if (key == "--log-limit-mb")
            options.logLimitMb = value;
        else
            return false;
    }
    return argc % 2 == 1;
}

double Ms(steady_clock::duration d) {
    return duration<double, std::milli>(d).count();
}

CMACAddress Invented(size_t n) {
    return CMACAddress(0x02, 0xEE, 0, 0, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n));
}

// One round of the flood, addressed to `nic`: per invented station its version, its
// attributes with the local station's cookie and its network information.
std::vector<Bytes> FloodRound(const CMACAddress& nic, size_t stations) {
    std::vector<Bytes> frames;
    for (size_t n = 0; n < stations; ++n) {
        std::vector<monitortest::Peer> peers;
        for (size_t k = 1; k <= std::min(cPeers, stations - 1); ++k)
            peers.push_back({Invented((n + stations - k) % stations), 100, 90, 0});
        frames.push_back(monitortest::VersionConfirm(nic, Invented(n), 3, "INT7400-MAC-5-2-5203"));
        frames.push_back(monitortest::Attributes(nic, Invented(n), 0x2002, 0).Raw());
        frames.push_back(monitortest::NetworkInfo(nic, Invented(n), peers).Raw());
    }
    return frames;
}

CMACAddress PantherMac(size_t n) {
    return CMACAddress(0x02, 0x56, 0x58, 0x30, static_cast<unsigned char>(n >> 8),
                       static_cast<unsigned char>(n));
}

bool IsPanther(const CMACAddress& mac) {
    const CMACAddress first = PantherMac(0);
    return mac[0] == first[0] && mac[1] == first[1] && mac[2] == first[2] && mac[3] == first[3];
}

// One local Panther adapter and its remotes, one network, each with a 1 MiB NVM chain.
std::string PantherNetwork(size_t adapters) {
    std::string config;
    for (size_t n = 0; n < adapters; ++n) {
        config += "adapter p" + std::to_string(n) + "\n  family panther\n  mac " +
                  PantherMac(n).ToString(":") + "\n";
        config += n == 0 ? "  local\n" : "";
        config += "  firmware MAC-QCA7500-2.10.0.0032-00-20190101-CS\n  device-id 32\n";
        config += "  user-name Panther " + std::to_string(n) + "\n  network-name Home\n";
        config += "  mft-hfid vorlix Flux 500\n  nvm-size " + std::to_string(cNvmSize) + "\n";
    }
    return config;
}

// Adapters of the Panther network that an update lists (locals and their remotes).
size_t Listed(const std::string& body) {
    auto update = boost::dynamic_pointer_cast<CNetworkUpdate>(LoadXmlMessageBody(body));
    size_t listed = 0;
    for (const CLocalDevice& local : update ? update->localDeviceList : std::list<CLocalDevice>()) {
        listed += IsPanther(local.macAddress);
        for (const CRemoteDevice& remote : local.remotes)
            listed += IsPanther(remote.macAddress);
    }
    return listed;
}

// Devices of the last update: locals, remotes.
void Shown(const std::string& body, size_t& locals, size_t& remotes) {
    auto update = boost::dynamic_pointer_cast<CNetworkUpdate>(LoadXmlMessageBody(body));
    locals = remotes = 0;
    for (const CLocalDevice& local : update ? update->localDeviceList : std::list<CLocalDevice>()) {
        ++locals;
        remotes += local.remotes.size();
    }
}

// Sends the rounds on the far end of wire 0 until told to stop.
class Flooder {
public:
    Flooder(const simtest::CSimTestBed& bed, std::vector<Bytes> round)
        : m_round(std::move(round)), m_thread([this, &bed] { Run(bed); }) {}
    ~Flooder() { Stop(); }

    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Failed() const { return m_failed; }
    uint64_t FramesSent() const { return m_frames; }
    uint64_t BytesSent() const { return m_bytes; }

private:
    void Run(const simtest::CSimTestBed& bed) {
        if (!bed.FarNamespace().Enter()) {
            m_failed = true;
            return;
        }
        const int fd = socket(AF_PACKET, SOCK_RAW, 0);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = static_cast<int>(if_nametoindex(bed.FarName(0).c_str()));
        if (fd < 0 || address.sll_ifindex == 0 ||
            bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            m_failed = true;
            if (fd >= 0)
                close(fd);
            return;
        }
        while (!m_stop)
            for (const auto& frame : m_round) {
                if (send(fd, frame.data(), frame.size(), 0) < 0) {
                    if (errno != ENOBUFS && errno != EAGAIN)
                        m_failed = true;
                    continue;
                }
                ++m_frames;
                m_bytes += frame.size();
            }
        close(fd);
    }

    const std::vector<Bytes> m_round;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_bytes{0};
    std::thread m_thread;
};

// What the client saw: the updates, when each rename request went out and was answered,
// and whether the service closed the connection.
class ClientRecord {
public:
    explicit ClientRecord(vxtest::GuiClient& client) : m_client(client), m_reader([this] { Read(); }) {}
    ~ClientRecord() {
        m_stop = true;
        m_reader.join();
    }

    // A rename request for an adapter nobody has, the k-th of the run.
    bool Ping(unsigned k) {
        CSetAdapterName rename;
        rename.getMACAddress() =
            CMACAddress(0x02, 0x99, 0, 0, static_cast<unsigned char>(k >> 8), static_cast<unsigned char>(k));
        rename.getName() = "nobody";
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_asked[rename.getMACAddress()] = steady_clock::now();
        }
        return m_client.SendBody(vxtest::BodyOf(rename));
    }

    bool AllAnswered() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answered.size() == m_asked.size();
    }
    size_t Updates() const { return m_updates; }
    std::string LastUpdate() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastUpdate;
    }
    size_t LargestUpdate() const { return m_largest; }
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

    void Read() {
        std::string body;
        while (!m_stop && !m_client.Closed()) {
            body.clear();
            if (!m_client.ReadFrame(body, seconds(1))) {
                m_unreadable += !body.empty(); // part of a body: cut off by a time-out or the close
                continue;
            }
            const std::string type = vxtest::GuiClient::TypeOf(body);
            if (type == "NetworkUpdate") {
                ++m_updates;
                m_largest = std::max<size_t>(m_largest, body.size());
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lastUpdate.swap(body);
            } else if (type == "SetAdapterNameStatus") {
                const CMACAddress mac(Field(body, "macAddress"));
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_asked.count(mac) && m_answered.emplace(mac, steady_clock::now()).second)
                    m_notFound += Field(body, "result") == "device_not_found";
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_client.Closed())
            m_closedAt = steady_clock::now();
    }

    vxtest::GuiClient& m_client;
    mutable std::mutex m_mutex;
    std::map<CMACAddress, steady_clock::time_point> m_asked;
    std::map<CMACAddress, steady_clock::time_point> m_answered;
    size_t m_notFound = 0;
    std::string m_lastUpdate;
    steady_clock::time_point m_closedAt;
    std::atomic<size_t> m_updates{0};
    std::atomic<size_t> m_largest{0};
    std::atomic<size_t> m_unreadable{0};
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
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

// The largest frame the service's log says it queued for its clients ("[glue] sending
// HEADER+BODY bytes"): a client it dropped never reads the frame that made it fall behind.
size_t LargestSent(const std::vector<std::string>& files) {
    const std::string mark = "[glue] sending 15+";
    size_t largest = 0;
    for (const std::string& file : files) {
        std::ifstream log(file);
        std::string line;
        while (std::getline(log, line)) {
            const size_t at = line.find(mark);
            if (at != std::string::npos)
                largest =
                    std::max<size_t>(largest, std::strtoull(line.c_str() + at + mark.size(), nullptr, 10));
        }
    }
    return largest;
}

double Mb(long kb) {
    return kb / 1024.0;
}

// Samples the service every 100 ms for `limit`: resident memory and log bytes; kills it
// when either passes the safety limit. False when it was killed or ended by itself.
bool Watch(vxtest::ServiceProcess& service, LogBytes& log, const Options& options, milliseconds limit,
           long& peakKb) {
    const auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
        if (!service.Running()) {
            std::printf("the service ended by itself during the flood\n");
            return false;
        }
        const long rss = vxtest::StatusKb(service.Pid(), "VmRSS");
        peakKb = std::max(peakKb, rss);
        const uint64_t logged = log.Poll();
        if (rss > options.rssLimitMb * 1024 || logged > uint64_t(options.logLimitMb) << 20) {
            std::printf("safety stop: resident %.0f MB, log %.0f MB: service killed\n", Mb(rss),
                        logged / 1048576.0);
            peakKb = std::max(peakKb, vxtest::StatusKb(service.Pid(), "VmHWM"));
            service.Signal(SIGKILL);
            service.Wait(seconds(10));
            return false;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    return true;
}

// What one run measured.
struct Figures {
    bool survived = false; // not killed by the safety limits, not ended by itself
    double floodSeconds = 0;
    uint64_t frames = 0, bytes = 0;
    long peakKb = 0;
    size_t updates = 0, largestRead = 0, largestQueued = 0;
    bool cutOff = false; // the client read part of a frame when the connection ended
    size_t asked = 0, answered = 0;
    double longestMs = 0;
    double disconnectedAfter = -1; // seconds into the flood; -1: never before SIGTERM
    size_t locals = 0, remotes = 0;
    uint64_t logged = 0;
    unsigned rotations = 0;
    double exitMs = -1; // -1: not within 30 s, or not measured
};

void Check(bool ok, const char* what, bool& met) {
    if (!ok)
        std::printf("TARGET MISSED: %s\n", what);
    met = met && ok;
}

// Prints the figures; true when every target was met.
bool Report(const Options& options, const Figures& f) {
    std::printf("flood: %llu frames, %.1f MB in %.1f s (%.0f frames/s, %.1f rounds)\n",
                static_cast<unsigned long long>(f.frames), f.bytes / 1048576.0, f.floodSeconds,
                f.frames / f.floodSeconds, f.frames / (3.0 * options.stations));
    std::printf("service peak resident memory: %.1f MB (target below 64 MB)\n", Mb(f.peakKb));
    std::printf("largest NetworkUpdate read: %zu bytes of %zu updates%s; largest frame body the service "
                "queued: %zu bytes (target at most 4 MiB)\n",
                f.largestRead, f.updates, f.cutOff ? " (one cut off)" : "", f.largestQueued);
    std::printf("SetAdapterName for a MAC nobody has: %zu of %zu answered \"device_not_found\", longest wait "
                "%.0f ms (target 1000 ms)\n",
                f.answered, f.asked, f.longestMs);
    if (f.disconnectedAfter < 0)
        std::printf("client disconnected before SIGTERM: no\n");
    else
        std::printf("client disconnected before SIGTERM: yes, %.1f s into the flood\n", f.disconnectedAfter);
    std::printf("last NetworkUpdate read: %zu local and %zu remote devices\n", f.locals, f.remotes);
    std::printf("log written: %llu bytes (%u rotations)\n", static_cast<unsigned long long>(f.logged),
                f.rotations);
    if (f.exitMs >= 0)
        std::printf("SIGTERM to exit: %.0f ms (target 2000 ms)\n", f.exitMs);
    else
        std::printf("SIGTERM to exit: %s\n", f.survived ? "not within 30 s (killed)" : "not measured");

    bool met = true;
    Check(f.survived, "the service ran through the flood", met);
    Check(f.peakKb < 64 * 1024, "peak resident memory below 64 MB", met);
    Check(std::max(f.largestRead, f.largestQueued) <= (4u << 20), "no NetworkUpdate above 4 MiB", met);
    Check(f.disconnectedAfter < 0, "the client never disconnected", met);
    Check(f.asked > 0 && f.answered == f.asked && f.longestMs < 1000, "every rename answered within 1 s",
          met);
    Check(f.exitMs >= 0 && f.exitMs < 2000, "exit within 2 s of SIGTERM", met);
    if (met)
        std::printf("all targets met\n");
    return met;
}

int Run(const Options& options) {
    simtest::CSimTestBed bed(2);
    if (options.panthers > 0 && !bed.Start(1, PantherNetwork(options.panthers))) {
        std::fprintf(stderr, "simulator: %s\n", bed.Output(1).c_str());
        return 2;
    }
    vxtest::TempDir dir;
    mkdir(dir.File("trigger").c_str(), 0755);
    dir.Write("settings.xml", "<settings><install_root>" + dir.Path() + "</install_root><trigger_file>" +
                                  dir.File("trigger/notify") +
                                  "</trigger_file><update_host>127.0.0.1:9</update_host></settings>");
    vxtest::ServiceProcess service(vxtest::BuiltProgram("source/vorlixnetsvc"), {"-", bed.NearNames()},
                                   dir.Path(), &bed.NearNamespace());
    auto client = vxtest::GuiClient::ConnectInside(bed.NearNamespace(), cPort);
    if (!client->Connected()) {
        std::fprintf(stderr, "cannot connect: %s\n", service.Output().c_str());
        return 2;
    }
    LogBytes log(dir.File("vorlixnetsvc.log"), dir.File("vorlixnetsvc.old.log"));
    ClientRecord record(*client);

    std::printf("bench_HostileSegment: %zu invented stations x %zu peers, %zu Panther adapters of %zu "
                "bytes, %d s\n",
                options.stations, std::min(cPeers, options.stations - 1), options.panthers, cNvmSize,
                options.seconds);
    // The Panther network is listed before the flood starts.
    const auto start = steady_clock::now();
    if (vxtest::WaitUntil([&] { return Listed(record.LastUpdate()) >= options.panthers; }, seconds(20),
                          milliseconds(50)))
        std::printf("the %zu Panther adapters listed %.0f ms after the client connected\n", options.panthers,
                    Ms(steady_clock::now() - start));
    else
        std::printf("the Panther adapters were not all listed within 20 s\n");
    std::printf("service resident before the flood: %.1f MB\n", Mb(vxtest::StatusKb(service.Pid(), "VmRSS")));

    Figures f;
    Flooder flooder(bed, FloodRound(CMACAddress(bed.NearMac(0)), options.stations));
    std::atomic<bool> stopPings{false};
    std::thread pinger([&] {
        for (unsigned k = 0; !stopPings; ++k) {
            record.Ping(k);
            std::this_thread::sleep_for(cPingEvery);
        }
    });
    const auto floodStart = steady_clock::now();
    f.survived = Watch(service, log, options, seconds(options.seconds), f.peakKb);
    f.floodSeconds = Ms(steady_clock::now() - floodStart) / 1000;
    stopPings = true;
    pinger.join();
    // The last request may still be on its way.
    vxtest::WaitUntil([&] { return record.AllAnswered(); }, seconds(1), milliseconds(10));

    steady_clock::time_point sigterm = steady_clock::now();
    if (f.survived) {
        f.peakKb = std::max(f.peakKb, vxtest::StatusKb(service.Pid(), "VmHWM"));
        sigterm = steady_clock::now();
        service.Signal(SIGTERM); // the flood still runs
        if (service.Wait(seconds(30)))
            f.exitMs = Ms(steady_clock::now() - sigterm);
    }
    flooder.Stop();
    if (flooder.Failed())
        std::printf("the flood's socket failed\n");
    f.frames = flooder.FramesSent();
    f.bytes = flooder.BytesSent();

    f.logged = log.Poll();
    f.rotations = log.Rotations();
    f.largestQueued = LargestSent({dir.File("vorlixnetsvc.old.log"), dir.File("vorlixnetsvc.log")});
    if (!options.keepLog.empty())
        vxtest::RunCommand("cp " + dir.File("vorlixnetsvc.log") + " '" + options.keepLog + "'");
    f.updates = record.Updates();
    f.largestRead = record.LargestUpdate();
    f.cutOff = record.Unreadable() > 0;
    record.Answers(f.asked, f.answered, f.longestMs);
    const steady_clock::time_point closedAt = record.ClosedAt();
    if (closedAt != steady_clock::time_point() && closedAt < sigterm)
        f.disconnectedAfter = Ms(closedAt - floodStart) / 1000;
    Shown(record.LastUpdate(), f.locals, f.remotes);
    return Report(options, f) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_HostileSegment [--seconds S] [--stations N] [--panthers P] "
                             "[--rss-limit-mb M] [--log-limit-mb M] [--keep-log FILE]\n");
        return 2;
    }
    if (!vxtest::IsRoot()) {
        std::fprintf(stderr, "bench_HostileSegment: needs root (network namespaces)\n");
        return 2;
    }
    return Run(options);
}
