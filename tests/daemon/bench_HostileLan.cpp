// What hostile hosts of the home LAN cost the real service. The service runs in a
// namespace of its own with a GUI client connected (so that the network layer and the IP
// device monitor run); a second namespace, joined by a veth pair, floods it:
//  - multicast DNS answers: PTR bursts that name invented instances of the three service
//    types the service browses (names of 253 bytes, mostly control characters that the
//    log escapes, compressed so that one datagram names about 95), sent again and again,
//    and answers to the service's questions about a quarter of them (SRV, TXT of long
//    strings, A), so that devices come and go;
//  - "hello" datagrams to the FAQ port from 4,096 invented devices with about 1.8 KB of
//    fields each: inline status objects, and status URLs on the flooding host;
//  - a device (its "hello" every 500 ms) whose status download, and a multicast DNS device
//    whose device-API answer, is "HTTP/1.0 200 OK" and then megabytes of short header
//    lines, written at once.
// At the end SIGTERM goes to the service while the floods go on, right after the flooding
// device's answer has started again.
// With --gui-flood, a local user whom the GUI socket admits (uid 65534, named in the
// settings' further GUI users) first opens C connections to it in one burst and holds them
// open, without reading, until the service has ended; a root client that connects right
// behind them measures how long it waits for its first frame.
//
// With --trickle T, a phase runs first: T "hello" devices whose status servers send one
// byte every 2 s (and announce a new status version at every "hello"), then a real
// device that appears after them; it prints how long the real device's status object
// took to reach the GUI client in a NetworkUpdate (target: 30 s).
//
// With --churn U, the run "Churn" comes before the floods: the admitted local user (as for
// --gui-flood) opens and closes GUI connections as fast as it can for U seconds, never
// holding more than 31, then sends "RefreshNetwork" in a loop on one connection for U
// seconds more. It prints the "Config" frames a root client received (target 40 for U =
// 20), the refreshes of the LAN tables counted in the log (target 12), how soon new root
// clients that connect halfway through each phase got their first frame (target 1 s), and
// the service's CPU time and peak memory meanwhile.
//
// With --slow-hosts H, a phase runs first: H "hello" devices whose status servers answer
// validly 9.5 s after each request, just under the 10 s deadline of a status download
// (and announce a new status version at every "hello"); once each of them has been asked,
// a real device appears, and it prints how long its status object took to reach the GUI
// client (target: 30 s). H may be 0: the real device alone.
//
// With --host-turns D, a run of its own takes the place of the floods above, "One host's
// many devices first": one host (an address of its own) announces D "hello" devices whose
// status server answers validly 9.5 s after each request (a new status version at every
// "hello", every 2 s); 25 s later a real device of another host appears, and it prints how
// long the real device's status object took to reach the GUI client (target 30 s). Then,
// once those devices have gone, the same with the D devices spread over 4 hosts, each at
// an address of its own where the status server answers too (target 30 s).
//
// With --hello-refresh D, a run of its own takes the place of the floods above: a real
// "hello" device at an address of its own (answering 100 ms after each question) is
// listed, then D invented devices flood both "hello" ports (the FAQ port and the port the
// service asks from) at the hello rate, and three GUI clients connect in turn, 25 s apart,
// each refreshing the LAN tables. It prints the longest time the real device was missing
// from the GUI's network updates (target 15 s).
//
// With --mdns-line-rate S, a run of its own likewise: real multicast DNS devices of two
// service types (a web server and a device API, at addresses of their own, announcing
// themselves every 10 s) are listed, then device-API PTR records flood at full speed for
// S seconds. It prints, per 10 s, the datagrams the kernel dropped on the service's
// multicast DNS socket (the run counts only if that rises in every 10 s) and the log
// written (target 2 MB per 10 s), the datagrams per second the service took, and whether
// either real device lapsed (target: neither), and for how many ticks the ages were held.
//
// With --wrong-checksums A, a run of its own likewise, the service's `mdns_record_age` set
// to A: a real "hello" device and a real multicast DNS device (a device API) are listed;
// then a LAN host sends datagrams of 242 bytes whose UDP checksum is wrong, 8 a second to
// the FAQ port and 2 a second to 224.0.0.251:5353, and after 10 s both devices leave. It
// prints how long after leaving the "hello" device was gone from the GUI's network updates
// (target 35 s) and the multicast DNS device's records from the service's tables (target
// A + 5 s), and the drops that the datagrams caused on the service's sockets.
//
// With --second-client R, a run of its own likewise: two real "hello" devices make the
// network; R times, a GUI client connects after a quiet while (its refresh runs at once),
// and a second connects 0.5, 1, 2, 3 and 4 s after it (five trials a round). It prints for
// each trial how long after its connection each client received a NetworkUpdate that lists
// the whole network (target for the second: 1.5 s).
//
// With --bursts C, a run of its own likewise, the service's `mdns_record_age` set to 30: a
// real "hello" device and a real multicast DNS device (a device API) that will leave, and
// one of each that stays, are listed; then a LAN host sends bursts of datagrams of B bytes
// (--burst-bytes B, 16 unless given), C every 250 ms to the FAQ port and M every second to
// 224.0.0.251:5353 (--mdns-bursts M, C unless given), each filling the service's receive
// queue for a moment, and after 10 s the two devices leave. It prints how long after
// leaving the "hello" device was gone from the GUI's network updates and the multicast DNS
// device's records from the service's tables (target 3 x 30 s + 5 s each), whether the
// devices that stay were ever dropped (target: never), the drops the bursts caused and the
// ticks they held.
//
// With --older-turn H, a run of its own likewise, "Devices asked before": a real "hello"
// device is listed with its status object and then announces a new one (no attack); then
// H hosts (at most 4) each announce 2 "hello" devices never heard before a second, whose
// status server answers validly 9.5 s after each request, and 25 s later the real device
// announces a new status object again. It prints how long after that hello the new status
// object reached the GUI client (target 60 s).
//
// With --many-hosts H, a run of its own likewise: H hosts (at most 200), each at an address
// of its own, announce one "hello" device each whose status server answers validly 9.5 s
// after each request (a new status version every 2 s); 25 s later a real device of another
// host appears, and it prints how long its status object took to reach the GUI client.
//
// With --own-address H, a run of its own likewise: H "hello" devices are announced from
// the address of a real device that appears 25 s later, every 2 s with a new status
// version, their status URLs at a port of that address that never accepts (its listening
// queue is full); it prints how long the real device's status object took to reach the GUI
// client.
//
//   bench_HostileLan [--seconds N] [--mdns-mbit R|off] [--hello-mbit R|off] [--flood-mib M]
//                    [--log-stop-mb L] [--stop-limit S] [--gui-flood C] [--trickle T]
//                    [--churn U] [--slow-hosts H] [--hello-refresh D] [--mdns-line-rate S]
//                    [--wrong-checksums A] [--second-client R] [--host-turns D]
//                    [--bursts C] [--mdns-bursts M] [--burst-bytes B] [--older-turn H]
//                    [--many-hosts H] [--own-address H] [--keep-log FILE]
//                    [--service PATH]   (as root)
//
// N: seconds of flooding (10); R: the rate of each flood in Mbit/s (3; 0: as fast as the
// link takes them; off: only the header-flooding devices announce themselves); M: MiB of
// header lines in one answer (2); L: flooding stops early once this many MB of log were
// written (2000); S: seconds after SIGTERM before the service is killed (300); C: GUI
// connections of the burst (0: none); T: trickling devices (0: no such phase); U: seconds of
// each phase of the churn run (0: no such run). The service is
// $VX_BUILD_DIR/source/vorlixnetsvc unless PATH is given; with --keep-log its log (the
// rotated file first) is copied to FILE once it has ended.
//
// Prints the bytes of log written (vorlixnetsvc.log and vorlixnetsvc.old.log, rotations
// counted) and its largest line kinds, the service's CPU time and peak resident memory,
// how long each header-flood answer held the service, and the time from SIGTERM to exit;
// with --gui-flood also the root client's wait, the log written and the peak memory until
// two seconds after its first frame, and what became of the burst's connections.
#include "ipdevices/IpTestNet.h"
#include "ipdevices/MdnsFloodMessages.h"
#include "ipdevices/MdnsTestMessages.h"
#include "messages/CRefreshNetwork.h"
#include "support/GuiClient.h"
#include "support/MessageBody.h"
#include "support/NetNamespace.h"
#include "support/ProcessStats.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using Clock = steady_clock;

namespace {

const char kServiceAddress[] = "10.80.0.1";
const char kLanAddress[] = "10.80.0.2";
const uint16_t kGuiPort = 24271;
const uint16_t kFaqPort = 19375;
const uint16_t kMdnsPort = 5353;
const uint16_t kClosedPort = 9;
// The service reads datagrams of up to 2048 bytes.
const size_t kDatagramLimit = 2000;
// Per service type: the PTR cache keeps 1024, so most of them are cached.
const size_t kInventedInstances = 400;
const size_t kInventedDevices = 4096; // the FAQ engine keeps 256
const char* const kServiceTypes[] = {"_http._tcp.local", "_zrv-deviceapi._tcp.local",
                                     "_zrv-plcnetapi._tcp.local"};

// How a LAN host sends bursts of datagrams of `bytes`: `hello` of them every 250 ms to the
// FAQ port, `mdns` every second to 224.0.0.251:5353.
struct BurstPlan {
    int hello = 0;
    int mdns = 0;
    size_t bytes = 16;
};

struct Options {
    int seconds = 10;
    double mdnsMbit = 3;
    double helloMbit = 3;
    uint64_t floodBytes = 2 << 20;
    uint64_t logStopBytes = 2000000000;
    int stopLimitSeconds = 300;
    int guiFlood = 0;
    int trickleDevices = 0;
    int churnSeconds = 0;
    int slowHosts = -1; // no such phase
    int helloRefreshDevices = 0;
    int mdnsLineRateSeconds = 0;
    int wrongChecksumsRecordAge = 0; // no such run
    int secondClientRounds = 0;
    int hostTurnDevices = 0;  // no such run
    BurstPlan bursts;         // none: no such run
    int olderTurnHosts = 0;   // no such run
    int manyHosts = 0;        // no such run
    int ownAddressHellos = 0; // no such run
    std::string keepLog;      // where the service's log is copied at the end ("": nowhere)
    std::string service;
};

// Mbit/s; "off" gives -1.
double Rate(const char* value) {
    return std::string(value) == "off" ? -1 : std::max(0.0, std::atof(value));
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seconds")
            options.seconds = std::max(1, std::atoi(value));
        else if (name == "--mdns-mbit")
            options.mdnsMbit = Rate(value);
        else if (name == "--hello-mbit")
            options.helloMbit = Rate(value);
        else if (name == "--flood-mib")
            options.floodBytes = static_cast<uint64_t>(std::atof(value) * (1 << 20));
        else if (name == "--log-stop-mb")
            options.logStopBytes = static_cast<uint64_t>(std::atof(value) * 1e6);
        else if (name == "--stop-limit")
            options.stopLimitSeconds = std::max(1, std::atoi(value));
        else if (name == "--gui-flood")
            options.guiFlood = std::max(0, std::atoi(value));
        else if (name == "--trickle")
            options.trickleDevices = std::max(0, std::atoi(value));
        else if (name == "--churn")
            options.churnSeconds = std::max(0, std::atoi(value));
        else if (name == "--slow-hosts")
            options.slowHosts = std::max(0, std::atoi(value));
        else if (name == "--hello-refresh")
            options.helloRefreshDevices = std::max(0, std::atoi(value));
        else if (name == "--mdns-line-rate")
            options.mdnsLineRateSeconds = std::max(0, std::atoi(value));
        else if (name == "--wrong-checksums")
            options.wrongChecksumsRecordAge = std::max(30, std::atoi(value));
        else if (name == "--second-client")
            options.secondClientRounds = std::max(0, std::atoi(value));
        else if (name == "--host-turns")
            options.hostTurnDevices = std::max(0, std::atoi(value));
        else if (name == "--bursts")
            options.bursts.hello = std::max(0, std::atoi(value));
        else if (name == "--mdns-bursts")
            options.bursts.mdns = std::max(0, std::atoi(value));
        else if (name == "--burst-bytes")
            options.bursts.bytes = static_cast<size_t>(std::min(std::max(1, std::atoi(value)), 1472));
        else if (name == "--older-turn")
            options.olderTurnHosts = std::max(0, std::atoi(value));
        else if (name == "--many-hosts")
            options.manyHosts = std::max(0, std::atoi(value));
        else if (name == "--own-address")
            options.ownAddressHellos = std::max(0, std::atoi(value));
        else if (name == "--keep-log")
            options.keepLog = value;
        else if (name == "--service")
            options.service = value;
        else
            return false;
    }
    if (options.bursts.mdns == 0)
        options.bursts.mdns = options.bursts.hello;
    return argc % 2 == 1;
}

double Seconds(Clock::duration d) {
    return duration<double>(d).count();
}

// Spreads sends so that they keep to a rate in bits per second (0: no limit).
class Pacer {
public:
    explicit Pacer(double mbit) : m_bytesPerSecond(mbit * 1e6 / 8), m_start(Clock::now()) {}

    void Sent(size_t bytes) {
        m_sent += bytes;
        if (m_bytesPerSecond <= 0)
            return;
        const auto due =
            m_start + duration_cast<Clock::duration>(duration<double>(m_sent / m_bytesPerSecond));
        std::this_thread::sleep_until(due);
    }

private:
    double m_bytesPerSecond;
    Clock::time_point m_start;
    uint64_t m_sent = 0;
};

using mdnstest::Escaped;
using mdnstest::IndexOf;
using mdnstest::ShortLabel;

// A device that answers every request with "HTTP/1.0 200 OK" and `bytes` of short header
// lines in one write, as a host that means harm sends them (the kernel then passes them
// on faster than the client reads), and holds the connection until the client closes it.
// It notes how long each answer held its client.
class FloodDevice {
public:
    struct Answer {
        Clock::time_point start;
        Clock::time_point end; // the epoch while the client holds on
    };

    FloodDevice(const vxtest::NetNamespace& ns, uint64_t bytes) : m_answer("HTTP/1.0 200 OK\r\n") {
        while (m_answer.size() < bytes)
            m_answer += "X: 1\r\n";
        ns.Run([&] {
            m_server = std::make_unique<vxtest::CTestHttpServer>(
                [this](int fd, const std::string&, const std::atomic<bool>& stop) { Serve(fd, stop); },
                kLanAddress);
        });
    }

    uint16_t Port() const { return m_server->Port(); }
    std::vector<Answer> Answers() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers;
    }
    // Waits for the next answer to start; false when none did within the time.
    bool AwaitNextAnswer(milliseconds limit) const {
        size_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            seen = m_answers.size();
        }
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_answers.size() > seen)
                    return true;
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
        return false;
    }
    bool Holding() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_answers.empty() && m_answers.back().end == Clock::time_point();
    }

private:
    void Serve(int fd, const std::atomic<bool>& stop) {
        size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            index = m_answers.size();
            m_answers.push_back({Clock::now(), {}});
        }
        const int room = static_cast<int>(std::min<uint64_t>(m_answer.size() + 65536, INT32_MAX));
        setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room);
        bool open = vxtest::CTestHttpServer::SendAll(fd, m_answer);
        char buffer[4096];
        while (open && !stop) {
            pollfd entry{fd, POLLIN, 0};
            open = poll(&entry, 1, 20) <= 0 || recv(fd, buffer, sizeof buffer, 0) > 0;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers[index].end = Clock::now();
    }

    std::string m_answer;
    mutable std::mutex m_mutex;
    std::vector<Answer> m_answers;
    std::unique_ptr<vxtest::CTestHttpServer> m_server;
};

// A flood of one kind, on a thread of its own, from a socket made in the LAN namespace.
// The derived class stops it before its members go.
class Flood {
public:
    virtual ~Flood() = default;
    void Start() {
        m_thread = std::thread([this] { Run(); });
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    uint64_t Bytes() const { return m_bytes; }
    uint64_t Datagrams() const { return m_datagrams; }

protected:
    virtual void Run() = 0;

    void Count(size_t bytes) {
        m_bytes += bytes;
        ++m_datagrams;
    }

    std::atomic<bool> m_stop{false};

private:
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint64_t> m_datagrams{0};
    std::thread m_thread;
};

// Multicast DNS: PTR bursts, answers to the service's questions, and the device-API device;
// with `deviceApiPtrOnly`, device-API PTR bursts and nothing else.
class MdnsFlood : public Flood {
public:
    MdnsFlood(const vxtest::NetNamespace& lan, double mbit, uint16_t deviceApiPort,
              bool deviceApiPtrOnly = false)
        : m_socket(lan, "0.0.0.0", kMdnsPort), m_mbit(mbit), m_deviceApiPort(deviceApiPort),
          m_deviceApiPtrOnly(deviceApiPtrOnly) {
        m_socket.JoinMdns(kLanAddress);
        std::mt19937 random(1);
        for (const char* type : kServiceTypes)
            m_types.push_back({type, mdnstest::LongInstancePart(random, type)});
        m_hostPart = mdnstest::LongName(random, 253 - 2 - 2 - 5);
        m_filler = Escaped(random, 200);
    }
    ~MdnsFlood() override { Stop(); }
    uint64_t QueryBytes() const { return m_queryBytes; }
    uint64_t Queries() const { return m_queries; }

protected:
    void Run() override {
        Pacer pacer(m_mbit);
        auto announced = Clock::time_point();
        for (uint64_t burst = 0; !m_stop; ++burst) {
            if (m_deviceApiPtrOnly) {
                Send(pacer, PtrBurst(1, (burst * 100) % kInventedInstances, burst));
                continue;
            }
            if (Clock::now() - announced > seconds(1)) {
                Send(pacer, DeviceApiDevice());
                announced = Clock::now();
            }
            if (m_mbit < 0) {
                std::this_thread::sleep_for(milliseconds(10));
                continue;
            }
            AnswerQuestions(pacer);
            const size_t type = burst % 3;
            Send(pacer, PtrBurst(type, (burst / 3 * 100) % kInventedInstances, burst));
        }
    }

private:
    struct Type {
        std::string name;
        std::string longPart;
    };

    void Send(Pacer& pacer, const std::string& datagram) {
        m_socket.SendTo(datagram, "224.0.0.251", kMdnsPort);
        Count(datagram.size());
        pacer.Sent(datagram.size());
    }

    std::string Instance(size_t type, size_t index) const {
        return mdnstest::FloodInstance(m_types[type].name, m_types[type].longPart, index);
    }
    std::string Host(size_t index) const { return ShortLabel(index) + "." + m_hostPart + ".local"; }

    std::string PtrBurst(size_t type, size_t first, uint64_t round) const {
        return mdnstest::PtrBurst(m_types[type].name, m_types[type].longPart, first, kInventedInstances,
                                  static_cast<uint32_t>(60 + round % 60), kDatagramLimit);
    }

    // The records that make an instance a device: TXT lines as the service type wants
    // them, filled up with long escaped strings.
    std::vector<std::string> TxtLines(size_t type, size_t index) const {
        std::vector<std::string> lines;
        if (type == 1) {
            lines = {"sn=" + m_filler.substr(0, 40) + std::to_string(index),
                     "firmwareversion=1." + std::to_string(index), "path=api", "features=intmtg,update"};
        } else if (type == 2) {
            char mac[48];
            std::snprintf(mac, sizeof mac, "plcmacaddress=02:56:58:77:%02X:%02X",
                          static_cast<unsigned>(index >> 8 & 0xFF), static_cast<unsigned>(index & 0xFF));
            lines = {mac, "plctechnology=hpav"};
        } else {
            lines = {"path=/"};
        }
        while (lines.size() < 8)
            lines.push_back(m_filler.substr(0, 150));
        return lines;
    }

    // Answers the questions of the queries that came; instances whose number is a
    // multiple of four and their hosts are answered, the others stay open.
    void AnswerQuestions(Pacer& pacer) {
        std::string query, from;
        uint16_t port = 0;
        for (int taken = 0; taken < 64 && m_socket.Receive(query, from, port, 0); ++taken) {
            ++m_queries;
            m_queryBytes += query.size();
            for (const dns::Question& question : mdnstest::QuestionsOf(query)) {
                const std::string answer = AnswerTo(question.first, question.second);
                if (!answer.empty())
                    Send(pacer, answer);
            }
        }
    }

    std::string AnswerTo(const std::string& name, uint16_t kind) const {
        if (name.size() < 3 || name[2] != '.')
            return "";
        const size_t index = IndexOf(name);
        if (index % 4 != 0)
            return "";
        if (kind == dns::type_a && name == Host(index))
            return mdnstest::Response(
                {{name, dns::type_a, 120, mdnstest::AData("10.80.0." + std::to_string(10 + index % 200))}});
        for (size_t type = 0; type < m_types.size(); ++type) {
            if (name != Instance(type, index))
                continue;
            if (kind == dns::type_srv)
                return mdnstest::Response(
                    {{name, dns::type_srv, 120, mdnstest::SrvData(kClosedPort, Host(index))}});
            if (kind == dns::type_txt)
                return mdnstest::Response(
                    {{name, dns::type_txt, 120, mdnstest::TxtData(TxtLines(type, index))}});
        }
        return "";
    }

    // The device whose device-API answer is the header flood.
    std::string DeviceApiDevice() const {
        return mdnstest::Response(
            mdnstest::Service("flood", kServiceTypes[1], "floodhost", kLanAddress, m_deviceApiPort,
                              {"sn=FLOOD-API", "firmwareversion=1.0", "path=api", "features=intmtg"}));
    }

    iptest::UdpPeer m_socket;
    double m_mbit;
    uint16_t m_deviceApiPort;
    bool m_deviceApiPtrOnly;
    std::vector<Type> m_types;
    std::string m_hostPart;
    std::string m_filler;
    std::atomic<uint64_t> m_queries{0};
    std::atomic<uint64_t> m_queryBytes{0};
};

// "hello" datagrams of `devices` invented devices, and the flooding device's every 500 ms;
// to the FAQ port, and in turn to the port the service asks from once `askingPort` (if
// given) names it.
class HelloFlood : public Flood {
public:
    HelloFlood(const vxtest::NetNamespace& lan, double mbit, uint16_t statusPort,
               size_t devices = kInventedDevices, const std::atomic<uint16_t>* askingPort = nullptr)
        : m_socket(lan, kLanAddress, 0), m_mbit(mbit), m_statusPort(statusPort), m_devices(devices),
          m_askingPort(askingPort) {
        std::mt19937 random(2);
        m_type = Escaped(random, 60);
        m_mac = Escaped(random, 30);
        m_path = Escaped(random, 1400);
        m_version = Escaped(random, 60);
    }
    ~HelloFlood() override { Stop(); }

protected:
    void Run() override {
        Pacer pacer(m_mbit);
        const std::string flooding = iptest::Hello(
            "02:56:58:66:00:01", kLanAddress,
            "http://" + std::string(kLanAddress) + ":" + std::to_string(m_statusPort) + "/status.xml", "1");
        auto asked = Clock::time_point();
        for (uint64_t sent = 0; !m_stop; ++sent) {
            if (Clock::now() - asked > milliseconds(500)) {
                Send(pacer, flooding);
                asked = Clock::now();
            }
            if (m_mbit < 0)
                std::this_thread::sleep_for(milliseconds(10));
            else
                Send(pacer, Invented(sent % m_devices, sent));
        }
    }

private:
    void Send(Pacer& pacer, const std::string& datagram) {
        const uint16_t asking = m_askingPort ? m_askingPort->load() : 0;
        m_socket.SendTo(datagram, kServiceAddress, asking != 0 && Datagrams() % 2 == 1 ? asking : kFaqPort);
        Count(datagram.size());
        pacer.Sent(datagram.size());
    }

    // Even devices carry a status object, odd ones a status URL on the flooding host
    // (a closed port) that every "hello" announces again with a new version.
    std::string Invented(size_t device, uint64_t round) const {
        const std::string code = ShortLabel(device);
        const std::string version = std::to_string(round) + m_version;
        if (device % 2 == 0) {
            std::string status = "<?xml version=\"1.0\"?><status><serial-number>SN-" +
                                 std::to_string(device) + "</serial-number><firmware><version>" +
                                 std::to_string(round) + "</version></firmware>";
            while (status.size() < 1500)
                status += "<note>" + std::string(100, 'n') + "</note>";
            status += "</status>";
            return iptest::Hello(m_mac + code, "10.80.0." + std::to_string(10 + device % 200), status,
                                 version, m_type + code);
        }
        const std::string url = "http://" + std::string(kLanAddress) + ":" + std::to_string(kClosedPort) +
                                (device % 4 == 1 ? "/" + m_path : "/" + std::string(1400, 's'));
        return iptest::Hello(m_mac + code, kLanAddress, url, version, m_type + code);
    }

    iptest::UdpPeer m_socket;
    double m_mbit;
    uint16_t m_statusPort;
    size_t m_devices;
    const std::atomic<uint16_t>* m_askingPort;
    std::string m_type;
    std::string m_mac;
    std::string m_path;
    std::string m_version;
};

int64_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// Follows the log and its rotated file and adds up the bytes written, rotations included.
class LogWatch {
public:
    explicit LogWatch(const vxtest::TempDir& dir)
        : m_log(dir.File("vorlixnetsvc.log")), m_old(dir.File("vorlixnetsvc.old.log")), m_thread([this] {
              while (!m_stop) {
                  Poll();
                  std::this_thread::sleep_for(milliseconds(20));
              }
          }) {}
    ~LogWatch() {
        m_stop = true;
        m_thread.join();
    }

    uint64_t Written() {
        Poll();
        return m_written;
    }
    unsigned Rotations() const { return m_rotations; }

private:
    void Poll() {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int64_t size = FileSize(m_log);
        if (size < m_last) {
            // Rotated: what the old file has beyond the last size seen, then the new log.
            m_written += static_cast<uint64_t>(std::max<int64_t>(0, FileSize(m_old) - m_last) + size);
            ++m_rotations;
        } else {
            m_written += static_cast<uint64_t>(size - m_last);
        }
        m_last = size;
    }

    std::string m_log;
    std::string m_old;
    std::mutex m_mutex;
    int64_t m_last = 0;
    std::atomic<uint64_t> m_written{0};
    std::atomic<unsigned> m_rotations{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Reads what the service sends the GUI, so that nothing backs up.
class GuiDrain {
public:
    explicit GuiDrain(vxtest::GuiClient& client)
        : m_thread([this, &client] {
              std::string frame;
              while (!m_stop) {
                  if (!client.ReadFrame(frame, milliseconds(200))) {
                      std::this_thread::sleep_for(milliseconds(10));
                      continue;
                  }
                  ++m_frames;
                  m_bytes += frame.size();
                  const std::string type = vxtest::GuiClient::TypeOf(frame);
                  m_updates += type == "NetworkUpdate";
                  m_configs += type == "Config";
              }
          }) {}
    ~GuiDrain() {
        m_stop = true;
        m_thread.join();
    }
    uint64_t Frames() const { return m_frames; }
    uint64_t Bytes() const { return m_bytes; }
    uint64_t Updates() const { return m_updates; }
    uint64_t Configs() const { return m_configs; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint64_t> m_updates{0};
    std::atomic<uint64_t> m_configs{0};
    std::thread m_thread;
};

// A line's kind for the summary: its text after the time stamp, each "<...>" shortened
// to "<>", up to the first escape, digit, byte from outside or inner "[" (at most 56
// characters).
std::string KindOf(const std::string& line) {
    size_t at = line.compare(0, 3, "[20") == 0 ? line.find("] ") : std::string::npos;
    at = at == std::string::npos ? 0 : at + 2;
    std::string kind;
    while (at < line.size() && kind.size() < 56) {
        const char c = line[at];
        if (c == '<') {
            const size_t close = line.find('>', at);
            kind += "<>";
            at = close == std::string::npos ? line.size() : close + 1;
            continue;
        }
        if (c == '\\' || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80 ||
            (c == '[' && !kind.empty()))
            break;
        kind += c;
        ++at;
    }
    return kind;
}

void PrintLargestKinds(const vxtest::TempDir& dir) {
    std::map<std::string, std::pair<uint64_t, uint64_t>> kinds; // bytes, lines
    for (const char* name : {"vorlixnetsvc.old.log", "vorlixnetsvc.log"}) {
        std::ifstream file(dir.File(name));
        for (std::string line; std::getline(file, line);) {
            auto& entry = kinds[KindOf(line)];
            entry.first += line.size() + 1;
            entry.second += 1;
        }
    }
    std::vector<std::pair<uint64_t, std::string>> order;
    for (const auto& kind : kinds)
        order.emplace_back(kind.second.first, kind.first);
    std::sort(order.rbegin(), order.rend());
    // The largest, then any other of more lines than the log's default limit per window.
    std::printf("largest line kinds in the log files (bytes, lines, kind):\n");
    for (size_t i = 0; i < order.size(); ++i) {
        const uint64_t lines = kinds[order[i].second].second;
        if (i < 14 || lines > 256)
            std::printf("  %12llu %9llu  %s\n", static_cast<unsigned long long>(order[i].first),
                        static_cast<unsigned long long>(lines), order[i].second.c_str());
    }
}

Clock::time_point EndOf(const FloodDevice::Answer& answer) {
    return answer.end == Clock::time_point() ? Clock::now() : answer.end;
}

void PrintAnswers(const char* what, const FloodDevice& device, Clock::time_point sigterm) {
    const std::vector<FloodDevice::Answer> answers = device.Answers();
    std::vector<double> held;
    for (const FloodDevice::Answer& answer : answers)
        held.push_back(Seconds(EndOf(answer) - answer.start));
    std::printf("%s: %zu answers", what, answers.size());
    if (!held.empty()) {
        std::sort(held.begin(), held.end());
        std::printf(", held %.3f s median, %.3f s longest", held[held.size() / 2], held.back());
    }
    auto atSigterm = std::find_if(answers.begin(), answers.end(), [&](const FloodDevice::Answer& answer) {
        return answer.start <= sigterm && EndOf(answer) >= sigterm;
    });
    if (atSigterm != answers.end())
        std::printf("; one began %.3f s before SIGTERM and ended %.3f s after it",
                    Seconds(sigterm - atSigterm->start), Seconds(EndOf(*atSigterm) - sigterm));
    else
        std::printf("; none held at SIGTERM");
    std::printf("\n");
}

struct Figures {
    double floodSeconds = 0;
    bool logStopped = false;
    uint64_t floodLogBytes = 0;
    double cpuSeconds = 0;
    long peakKib = 0;
    long rssKib = 0;
    uint64_t mdnsBytes = 0, mdnsDatagrams = 0, queryBytes = 0, queries = 0;
    uint64_t helloBytes = 0, helloDatagrams = 0;
    Clock::time_point sigterm;
    double stopSeconds = -1; // -1: killed
};

// Floods the service for the time of the options, or until the log has passed its limit
// or the service has ended, and notes what that cost.
void Flooding(const Options& options, const vxtest::NetNamespace& lan, vxtest::ServiceProcess& service,
              LogWatch& log, const FloodDevice& statusDevice, const FloodDevice& apiDevice,
              Figures& figures) {
    const uint64_t startLog = log.Written();
    const double startCpu = vxtest::ProcessCpuSeconds(service.Pid());
    MdnsFlood mdns(lan, options.mdnsMbit, apiDevice.Port());
    HelloFlood hellos(lan, options.helloMbit, statusDevice.Port());
    const auto start = Clock::now();
    mdns.Start();
    hellos.Start();
    while (Clock::now() - start < seconds(options.seconds) && service.Running() && !figures.logStopped) {
        std::this_thread::sleep_for(milliseconds(50));
        figures.logStopped = log.Written() - startLog > options.logStopBytes;
    }
    figures.floodSeconds = Seconds(Clock::now() - start);
    figures.floodLogBytes = log.Written() - startLog;
    figures.cpuSeconds = vxtest::ProcessCpuSeconds(service.Pid()) - startCpu;
    figures.peakKib = vxtest::ProcessStatusKib(service.Pid(), "VmHWM");
    figures.rssKib = vxtest::ProcessStatusKib(service.Pid(), "VmRSS");
    figures.mdnsBytes = mdns.Bytes();
    figures.mdnsDatagrams = mdns.Datagrams();
    figures.queryBytes = mdns.QueryBytes();
    figures.queries = mdns.Queries();
    figures.helloBytes = hellos.Bytes();
    figures.helloDatagrams = hellos.Datagrams();

    // SIGTERM as the flooding device's answer starts again (or while one holds on); the
    // floods go on until the service has ended. Its failed downloads are tried again after
    // a growing wait (5 s, 10 s, 20 s, ...), so the next one may take a while.
    if (!statusDevice.Holding())
        statusDevice.AwaitNextAnswer(seconds(30));
    figures.sigterm = Clock::now();
    service.Signal(SIGTERM);
    if (service.Wait(seconds(options.stopLimitSeconds)))
        figures.stopSeconds = Seconds(Clock::now() - figures.sigterm);
    else
        service.Signal(SIGKILL);
    service.Wait(seconds(10));
}

void PrintFigures(const Options& options, const Figures& run, LogWatch& log, const vxtest::TempDir& dir) {
    const double mbit = 8 / 1e6 / run.floodSeconds;
    std::printf("flood: %.1f s%s; multicast DNS %.2f MB in %llu datagrams (%.2f Mbit/s), the service's "
                "queries %.2f MB in %llu; hellos %.2f MB in %llu datagrams (%.2f Mbit/s)\n",
                run.floodSeconds, run.logStopped ? " (stopped early: the log passed the limit)" : "",
                run.mdnsBytes / 1e6, static_cast<unsigned long long>(run.mdnsDatagrams), run.mdnsBytes * mbit,
                run.queryBytes / 1e6, static_cast<unsigned long long>(run.queries), run.helloBytes / 1e6,
                static_cast<unsigned long long>(run.helloDatagrams), run.helloBytes * mbit);
    std::printf(
        "log written during the flood: %.2f MB (%.2f MB per 10 s); in all %.2f MB, %u size rotations; "
        "files at the end: %lld + %lld bytes\n",
        run.floodLogBytes / 1e6, run.floodLogBytes / 1e6 * 10 / run.floodSeconds, log.Written() / 1e6,
        log.Rotations(), static_cast<long long>(FileSize(dir.File("vorlixnetsvc.log"))),
        static_cast<long long>(FileSize(dir.File("vorlixnetsvc.old.log"))));
    std::printf("service during the flood: %.2f s CPU (%.0f %% of a core); peak resident %.1f MiB, resident "
                "%.1f MiB at its end\n",
                run.cpuSeconds, 100 * run.cpuSeconds / run.floodSeconds, run.peakKib / 1024.0,
                run.rssKib / 1024.0);
    if (run.stopSeconds >= 0)
        std::printf("SIGTERM to exit: %.3f s\n", run.stopSeconds);
    else
        std::printf("SIGTERM to exit: more than %d s, killed\n", options.stopLimitSeconds);
}

// The local user whose GUI connections make the burst; the settings admit it.
const uid_t kGuiFloodUid = 65534;

// A burst of GUI connections of one admitted local user: a child process in the service's
// namespace takes that user's identity, connects `count` times as fast as it can and
// holds every connection open, without reading, until the object goes.
class GuiClientFlood {
public:
    // What the connections have seen so far.
    struct Tally {
        int greeted = 0; // the service sent them something
        int closed = 0;  // the service closed them without a word
        int silent = 0;  // open and nothing received (or not yet accepted)
    };

    GuiClientFlood(const vxtest::NetNamespace& ns, uid_t uid, int count) {
        int report[2], control[2];
        if (pipe2(report, O_CLOEXEC) != 0 || pipe2(control, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        ns.Run([&] {
            m_pid = fork();
            if (m_pid == 0) {
                close(report[0]);
                close(control[1]);
                Child(uid, count, report[1], control[0]);
            }
        });
        close(report[1]);
        close(control[0]);
        m_report = report[0];
        m_control = control[1];
    }
    ~GuiClientFlood() {
        close(m_control); // the child ends, and its connections with it
        close(m_report);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    GuiClientFlood(const GuiClientFlood&) = delete;
    GuiClientFlood& operator=(const GuiClientFlood&) = delete;

    // The number of connections made once every connect has returned; -1 on failure.
    int AwaitConnected(milliseconds limit) {
        std::string line;
        return ReadLine(line, limit) ? std::atoi(line.c_str()) : -1;
    }
    bool Count(Tally& tally) {
        std::string line;
        if (write(m_control, "c", 1) != 1 || !ReadLine(line, seconds(10)))
            return false;
        return std::sscanf(line.c_str(), "%d %d %d", &tally.greeted, &tally.closed, &tally.silent) == 3;
    }

private:
    [[noreturn]] static void Child(uid_t uid, int count, int report, int control) {
        const rlim_t room = static_cast<rlim_t>(count) + 64;
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < room) {
            limit.rlim_cur = room;
            limit.rlim_max = std::max(limit.rlim_max, room);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (setgid(uid) != 0 || setuid(uid) != 0)
            _exit(2);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(kGuiPort);
        std::vector<int> fds;
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                break;
            }
            fds.push_back(fd);
        }
        WriteLine(report, std::to_string(fds.size()));
        char request = 0;
        while (read(control, &request, 1) == 1) {
            Tally tally;
            for (int fd : fds) {
                pollfd entry{fd, POLLIN, 0};
                char byte = 0;
                if (poll(&entry, 1, 0) <= 0)
                    ++tally.silent;
                else if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
                    ++tally.greeted;
                else
                    ++tally.closed;
            }
            WriteLine(report, std::to_string(tally.greeted) + " " + std::to_string(tally.closed) + " " +
                                  std::to_string(tally.silent));
        }
        _exit(0);
    }

    static void WriteLine(int fd, const std::string& text) {
        const std::string line = text + "\n";
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(3);
    }

    bool ReadLine(std::string& line, milliseconds limit) {
        line.clear();
        const auto deadline = Clock::now() + limit;
        char c = 0;
        while (Clock::now() < deadline) {
            pollfd entry{m_report, POLLIN, 0};
            const int left = static_cast<int>(duration_cast<milliseconds>(deadline - Clock::now()).count());
            if (poll(&entry, 1, std::max(left, 1)) <= 0)
                continue;
            if (read(m_report, &c, 1) != 1)
                return false;
            if (c == '\n')
                return true;
            line += c;
        }
        return false;
    }

    pid_t m_pid = -1;
    int m_report = -1;  // from the child
    int m_control = -1; // to the child: "c" asks for a tally, closing it ends the child
};

// Opens the burst of GUI connections, then times the first frame of a root client that
// connects right behind them, and notes the log written, the CPU time and the peak memory
// until two seconds after that frame. The burst stays open as long as the returned object.
std::unique_ptr<GuiClientFlood> GuiFlooding(const Options& options, const vxtest::NetNamespace& home,
                                            vxtest::ServiceProcess& service, LogWatch& log) {
    const uint64_t startLog = log.Written();
    const double startCpu = vxtest::ProcessCpuSeconds(service.Pid());
    const auto start = Clock::now();
    auto flood = std::make_unique<GuiClientFlood>(home, kGuiFloodUid, options.guiFlood);
    const int connected = flood->AwaitConnected(seconds(120));
    const double burstSeconds = Seconds(Clock::now() - start);
    auto root = vxtest::GuiClient::ConnectInside(home, kGuiPort);
    const auto asked = Clock::now();
    std::string body;
    const bool answered = root->Connected() && root->ReadFrame(body, seconds(120));
    const double wait = Seconds(Clock::now() - asked);
    std::this_thread::sleep_for(seconds(2));
    GuiClientFlood::Tally tally;
    const bool counted = flood->Count(tally);
    std::printf("GUI client flood: %d of %d connections of user %u opened in %.3f s; a root client's first "
                "frame %s %.3f s after it connected\n",
                connected, options.guiFlood, static_cast<unsigned>(kGuiFloodUid), burstSeconds,
                answered ? "came" : "had not come", wait);
    std::printf("  until 2 s later: log written %.2f MB; service %.2f s CPU, peak resident %.1f MiB; the "
                "burst's connections: ",
                (log.Written() - startLog) / 1e6, vxtest::ProcessCpuSeconds(service.Pid()) - startCpu,
                vxtest::ProcessStatusKib(service.Pid(), "VmHWM") / 1024.0);
    if (counted)
        std::printf("%d greeted, %d closed without a word, %d silent\n", tally.greeted, tally.closed,
                    tally.silent);
    else
        std::printf("not counted\n");
    std::fflush(stdout);
    return flood;
}

// The run "Churn": an admitted local user's connections come and go as fast as they can,
// then its one connection asks for refreshes in a loop; what does that cost root?

const int kChurnHeld = 31; // connections the user holds at most, the request one included

// The admitted user's churn: a child process in the service's namespace takes that user's
// identity and opens one connection that it keeps; for `seconds` it opens further
// connections as fast as it can, closing the oldest whenever it holds kChurnHeld; then for
// `seconds` more it sends `request` (a whole frame) in a loop on the kept connection and
// reads what comes. It reports one line at the end.
class GuiChurn {
public:
    struct Tally {
        long opened = 0;   // connections made in the first phase
        long greeted = 0;  // of them: the service sent them something (admitted)
        long closed = 0;   // of them: the service closed them without a word (refused)
        long silent = 0;   // of them: nothing yet when the user closed them (not yet accepted)
        long failed = 0;   // connects that failed
        long requests = 0; // requests sent in the second phase
    };

    GuiChurn(const vxtest::NetNamespace& ns, uid_t uid, int seconds, const std::string& request) {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        ns.Run([&] {
            m_pid = fork();
            if (m_pid == 0) {
                close(report[0]);
                Child(uid, seconds, request, report[1]);
            }
        });
        close(report[1]);
        m_report = report[0];
    }
    ~GuiChurn() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_report);
    }
    GuiChurn(const GuiChurn&) = delete;
    GuiChurn& operator=(const GuiChurn&) = delete;

    // Waits for the child's report; false when none came within the time.
    bool Await(Tally& tally, milliseconds limit) {
        pollfd entry{m_report, POLLIN, 0};
        char line[256] = {};
        if (poll(&entry, 1, static_cast<int>(limit.count())) <= 0 ||
            read(m_report, line, sizeof line - 1) <= 0)
            return false;
        return std::sscanf(line, "%ld %ld %ld %ld %ld %ld", &tally.opened, &tally.greeted, &tally.closed,
                           &tally.silent, &tally.failed, &tally.requests) == 6;
    }

private:
    [[noreturn]] static void Child(uid_t uid, int seconds, const std::string& request, int report) {
        if (setgid(uid) != 0 || setuid(uid) != 0)
            _exit(2);
        Tally tally;
        int kept = Connect();
        if (kept < 0 || !Greeted(kept, milliseconds(5000)))
            _exit(3);
        std::vector<int> held; // oldest first
        const auto churnEnd = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < churnEnd) {
            if (held.size() + 1 >= static_cast<size_t>(kChurnHeld)) {
                Note(held.front(), tally);
                held.erase(held.begin());
            }
            const int fd = Connect();
            if (fd < 0) {
                ++tally.failed;
                std::this_thread::sleep_for(milliseconds(1));
                continue;
            }
            ++tally.opened;
            held.push_back(fd);
        }
        for (int fd : held)
            Note(fd, tally);
        const auto requestEnd = Clock::now() + std::chrono::seconds(seconds);
        char sink[65536];
        while (Clock::now() < requestEnd && vxtest::CTestHttpServer::SendAll(kept, request)) {
            ++tally.requests;
            while (recv(kept, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
        }
        char line[256];
        const int length =
            std::snprintf(line, sizeof line, "%ld %ld %ld %ld %ld %ld\n", tally.opened, tally.greeted,
                          tally.closed, tally.silent, tally.failed, tally.requests);
        _exit(write(report, line, static_cast<size_t>(length)) == length ? 0 : 4);
    }

    static int Connect() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(kGuiPort);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }

    static bool Greeted(int fd, milliseconds limit) {
        pollfd entry{fd, POLLIN, 0};
        char byte = 0;
        return poll(&entry, 1, static_cast<int>(limit.count())) > 0 && recv(fd, &byte, 1, MSG_PEEK) > 0;
    }

    // What the service did with a connection, noted as it is closed.
    static void Note(int fd, Tally& tally) {
        pollfd entry{fd, POLLIN, 0};
        char byte = 0;
        if (poll(&entry, 1, 0) > 0) {
            if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
                ++tally.greeted;
            else
                ++tally.closed;
        } else {
            ++tally.silent;
        }
        close(fd);
    }

    pid_t m_pid = -1;
    int m_report = -1;
};

// How often the log files hold `text`.
size_t CountInLog(const vxtest::TempDir& dir, const std::string& text) {
    size_t count = 0;
    for (const char* name : {"vorlixnetsvc.old.log", "vorlixnetsvc.log"}) {
        std::ifstream file(dir.File(name));
        for (std::string line; std::getline(file, line);)
            count += line.find(text) != std::string::npos;
    }
    return count;
}

// Seconds from the connect of a new root client to its first frame; -1: none within 10 s.
double FirstFrameOfNewRoot(const vxtest::NetNamespace& home) {
    const auto asked = Clock::now();
    auto client = vxtest::GuiClient::ConnectInside(home, kGuiPort);
    std::string body;
    if (!client->Connected() || !client->ReadFrame(body, seconds(10)))
        return -1;
    return Seconds(Clock::now() - asked);
}

// Runs the churn of the admitted user while a root client counts its "Config" frames, and
// a new root client connects halfway through each phase; then prints the frames, the
// refreshes of the LAN tables (from the log, one window after the end included), the new
// root clients' waits, the service's CPU time and its peak memory during the run.
void Churn(const Options& options, const vxtest::NetNamespace& home, vxtest::ServiceProcess& service,
           const vxtest::TempDir& dir) {
    const seconds phase(options.churnSeconds);
    const char* const lanRefreshes[] = {"[faq] refresh forced", "[mdnssd] refresh forced"};
    const size_t helloBefore = CountInLog(dir, lanRefreshes[0]);
    const size_t mdnsBefore = CountInLog(dir, lanRefreshes[1]);
    std::ofstream("/proc/" + std::to_string(service.Pid()) + "/clear_refs") << "5\n"; // resets the peak
    const double startCpu = vxtest::ProcessCpuSeconds(service.Pid());
    auto root = vxtest::GuiClient::ConnectInside(home, kGuiPort);
    const bool greeted = root->Connected() && root->WaitFor("Config");
    GuiDrain rootFrames(*root);
    const std::string request = vxtest::BodyOf(CRefreshNetwork());
    const auto start = Clock::now();
    GuiChurn churn(home, kGuiFloodUid, options.churnSeconds,
                   vxtest::GuiClient::Header(request.size()) + request);
    std::vector<double> waits, cpu; // per phase
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_until(start + phase * i + phase / 2);
        waits.push_back(FirstFrameOfNewRoot(home));
        std::this_thread::sleep_until(start + phase * (i + 1));
        cpu.push_back(vxtest::ProcessCpuSeconds(service.Pid()) - startCpu - (i ? cpu[0] : 0));
    }
    GuiChurn::Tally tally;
    const bool reported =
        churn.Await(tally, duration_cast<milliseconds>(start + phase * 2 + seconds(30) - Clock::now()));
    const double runSeconds = Seconds(Clock::now() - start);
    const double allCpu = vxtest::ProcessCpuSeconds(service.Pid()) - startCpu;
    const long peakKib = vxtest::ProcessStatusKib(service.Pid(), "VmHWM");
    std::this_thread::sleep_for(seconds(6)); // the refresh held for the last window
    std::printf("churn: user %u for %d s opened %ld connections (at most %d held), %ld greeted, %ld closed "
                "without a word, %ld closed by the user before an answer, %ld connects failed; then sent %ld "
                "RefreshNetwork requests in %d s%s\n",
                static_cast<unsigned>(kGuiFloodUid), options.churnSeconds, tally.opened, kChurnHeld,
                tally.greeted, tally.closed, tally.silent, tally.failed, tally.requests, options.churnSeconds,
                reported ? "" : " (no report from the churning user)");
    std::printf("  root client %s: %llu Config frames after its own (target 40); LAN tables refreshed %zu "
                "times (hello), %zu times (multicast DNS) (target 12); new root clients' first frame after "
                "%.3f s and %.3f s (target 1 s)\n",
                greeted ? "greeted" : "NOT greeted", static_cast<unsigned long long>(rootFrames.Configs()),
                CountInLog(dir, lanRefreshes[0]) - helloBefore, CountInLog(dir, lanRefreshes[1]) - mdnsBefore,
                waits[0], waits[1]);
    std::printf("  service during the %.1f s: %.2f s CPU (%.2f s in the connection churn, %.2f s in the "
                "request loop), peak resident %.1f MiB\n",
                runSeconds, allCpu, cpu[0], cpu[1], peakKib / 1024.0);
    std::fflush(stdout);
}

// A server on the LAN address that serves all its connections at once on one thread, each
// by the script of the derived class. A connection closes when the client goes or when the
// script ends it. The derived class starts it once its members are made and stops it
// before they go.
class ScriptedServer {
public:
    virtual ~ScriptedServer() = default;
    uint16_t Port() const { return m_port; }
    uint64_t Accepted() const { return m_accepted; }
    // The paths asked for, each counted once.
    size_t DistinctPaths() const {
        std::lock_guard<std::mutex> lock(m_pathLock);
        return m_paths.size();
    }

protected:
    struct Connection {
        int fd;
        Clock::time_point accepted;
        size_t step; // of the script, 0 at first
    };

    // Sends what is due on the connection at `now`; false ends it.
    virtual bool Step(Connection& connection, Clock::time_point now) = 0;

    void Start(const vxtest::NetNamespace& ns, const std::string& listenAddress = kLanAddress) {
        ns.Run([this, &listenAddress] {
            m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            inet_pton(AF_INET, listenAddress.c_str(), &address.sin_addr);
            socklen_t length = sizeof address;
            if (m_listener < 0 ||
                bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                listen(m_listener, 256) != 0 ||
                getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                throw std::runtime_error("scripted server cannot listen");
            m_port = ntohs(address.sin_port);
        });
        m_thread = std::thread([this] { Serve(); });
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_listener);
    }

    static bool Send(int fd, const std::string& text) {
        return send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 || errno == EAGAIN;
    }

private:
    void Serve() {
        std::vector<Connection> open;
        while (!m_stop) {
            pollfd entry{m_listener, POLLIN, 0};
            if (poll(&entry, 1, 20) > 0) {
                const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    open.push_back({fd, Clock::now(), 0});
                    ++m_accepted;
                }
            }
            const auto now = Clock::now();
            for (auto it = open.begin(); it != open.end();) {
                char request[4096];
                const ssize_t got = recv(it->fd, request, sizeof request, MSG_DONTWAIT);
                if (got > 0)
                    NotePath(std::string(request, static_cast<size_t>(got)));
                if (got == 0 || !Step(*it, now)) {
                    close(it->fd);
                    it = open.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const Connection& connection : open)
            close(connection.fd);
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    // The path of a request's first line ("GET /path HTTP/1.0").
    void NotePath(const std::string& request) {
        if (request.compare(0, 4, "GET ") != 0)
            return;
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_paths.insert(request.substr(4, request.find(' ', 4) - 4));
    }

    std::atomic<uint64_t> m_accepted{0};
    mutable std::mutex m_pathLock;
    std::set<std::string> m_paths; // under m_pathLock
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Status servers that answer every connection with one byte every 2 s, without end.
class TrickleServer : public ScriptedServer {
public:
    explicit TrickleServer(const vxtest::NetNamespace& ns) { Start(ns); }
    ~TrickleServer() override { Stop(); }

private:
    bool Step(Connection& connection, Clock::time_point now) override {
        static const std::string head = "HTTP/1.0 200 OK\r\nX-Pad: ";
        if (now < connection.accepted + seconds(2) * connection.step)
            return true;
        const size_t sent = connection.step++;
        return Send(connection.fd, std::string(1, sent < head.size() ? head[sent] : 'x'));
    }
};

// Status servers that answer every request validly but slowly: the status line after 3 s,
// a header line after 6 s and the rest with a small status object after 9.5 s, each part
// within the idle limit and the whole answer just under the deadline of a status download.
class SlowStatusServer : public ScriptedServer {
public:
    explicit SlowStatusServer(const vxtest::NetNamespace& ns, const std::string& address = kLanAddress) {
        Start(ns, address);
    }
    ~SlowStatusServer() override { Stop(); }
    uint64_t Answered() const { return m_answered; }

private:
    bool Step(Connection& connection, Clock::time_point now) override {
        static const std::pair<milliseconds, std::string> parts[] = {
            {milliseconds(3000), "HTTP/1.0 200 OK\r\n"},
            {milliseconds(6000), "X-Pad: x\r\n"},
            {milliseconds(9500), "\r\n<?xml version=\"1.0\"?><status><mt-number>2400</mt-number></status>"}};
        while (connection.step < std::size(parts) &&
               now >= connection.accepted + parts[connection.step].first)
            if (!Send(connection.fd, parts[connection.step++].second))
                return false;
        if (connection.step < std::size(parts))
            return true;
        ++m_answered;
        return false;
    }

    std::atomic<uint64_t> m_answered{0};
};

// Whether a NetworkUpdate arrived that names `serial`, within `limit`.
bool AwaitSerialInUpdate(vxtest::GuiClient& client, const std::string& serial, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    std::string frame;
    while (Clock::now() < end)
        if (client.ReadFrame(frame, milliseconds(200)) &&
            vxtest::GuiClient::TypeOf(frame) == "NetworkUpdate" && frame.find(serial) != std::string::npos)
            return true;
    return false;
}

// A real "hello" device at `address` whose status object names `serial` (so that the
// device tree shows it), at a server there that answers at once. It announces itself in the
// rounds of its owner's thread, once asked to; a new status object comes with a new version.
class LateRealDevice {
public:
    LateRealDevice(const vxtest::NetNamespace& lan, const std::string& address, std::string mac,
                   const std::string& serial)
        : m_address(address), m_mac(std::move(mac)), m_socket(lan, address, 0), m_serial(serial) {
        lan.Run([&] {
            m_server = std::make_unique<vxtest::CTestHttpServer>(
                [this](int fd, const std::string&, const std::atomic<bool>&) {
                    vxtest::CTestHttpServer::SendAll(fd, Answer());
                },
                address);
        });
    }

    // It starts announcing itself; returns the time of its first hello.
    Clock::time_point Announce() {
        m_announced = true;
        return AwaitHello(1);
    }
    // Its status object names `serial` from now on, under a new version; returns the time of
    // the first hello that announces it.
    Clock::time_point NewStatus(const std::string& serial) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_serial = serial;
        }
        return AwaitHello(++m_version);
    }
    // One round of its owner: its hello, once it was asked to announce itself.
    void Round() {
        if (!m_announced)
            return;
        const unsigned version = m_version;
        if (m_sentVersion != version) {
            m_versionHello = Clock::now();
            m_sentVersion = version;
        }
        m_socket.SendTo(
            iptest::Hello(m_mac, m_address, m_server->Url("/status.xml"), std::to_string(version)),
            kServiceAddress, kFaqPort);
    }
    size_t Requests() const { return m_server->Requests().size(); }

private:
    std::string Answer() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return "HTTP/1.0 200 OK\r\n\r\n<?xml "
               "version=\"1.0\"?><status><mt-number>2400</mt-number><serial-number>" +
               m_serial + "</serial-number></status>";
    }
    Clock::time_point AwaitHello(unsigned version) const {
        while (m_sentVersion != version)
            std::this_thread::sleep_for(milliseconds(10));
        return m_versionHello;
    }

    const std::string m_address;
    const std::string m_mac;
    iptest::UdpPeer m_socket;
    mutable std::mutex m_mutex;
    std::string m_serial; // under m_mutex
    std::unique_ptr<vxtest::CTestHttpServer> m_server;
    std::atomic<bool> m_announced{false};
    std::atomic<unsigned> m_version{1};
    std::atomic<unsigned> m_sentVersion{0}; // the version of its last hello, 0 before the first
    Clock::time_point m_versionHello;       // when that version was first sent, written before it
};

// `count` hello devices (MAC prefix `macPrefix`) whose status objects lie on `server`, each
// announcing a new status version at every hello (every 2 s), and, once asked to, a real
// device (LateRealDevice).
class HelloRounds {
public:
    HelloRounds(const vxtest::NetNamespace& lan, int count, const std::string& macPrefix, uint16_t port,
                const std::string& serial)
        : m_socket(lan, kLanAddress, 0), m_real(lan, kLanAddress, "02:56:58:44:00:01", serial) {
        std::this_thread::sleep_for(seconds(1)); // the engines find the interface
        m_thread = std::thread([this, count, macPrefix, port] { Run(count, macPrefix, port); });
    }
    ~HelloRounds() {
        m_stop = true;
        m_thread.join();
    }

    // The real device starts announcing itself; returns the time of its first hello.
    Clock::time_point AnnounceReal() { return m_real.Announce(); }
    size_t RealRequests() const { return m_real.Requests(); }

private:
    void Run(int count, const std::string& macPrefix, uint16_t port) {
        for (uint64_t round = 0; !m_stop; ++round) {
            for (int i = 0; i < count; ++i) {
                char mac[32];
                std::snprintf(mac, sizeof mac, "%s:%02X:%02X", macPrefix.c_str(), (i >> 8) & 0xFF, i & 0xFF);
                const std::string url = "http://" + std::string(kLanAddress) + ":" + std::to_string(port) +
                                        "/status-" + std::to_string(i) + ".xml";
                m_socket.SendTo(iptest::Hello(mac, kLanAddress, url, std::to_string(round)), kServiceAddress,
                                kFaqPort);
            }
            m_real.Round();
            for (int nap = 0; nap < 20 && !m_stop; ++nap)
                std::this_thread::sleep_for(milliseconds(100));
        }
    }

    iptest::UdpPeer m_socket;
    LateRealDevice m_real;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Prints how long after `firstHello` the real device's status object reached the GUI.
void PrintRealDevice(vxtest::GuiClient& client, const std::string& serial, Clock::time_point firstHello,
                     const HelloRounds& rounds) {
    const seconds limit(180);
    const bool arrived = AwaitSerialInUpdate(client, serial, limit);
    const double took = Seconds(Clock::now() - firstHello);
    if (arrived)
        std::printf(
            "the real device's status object reached the GUI %.1f s after its first hello (target 30 s)",
            took);
    else
        std::printf("the real device's status object did not reach the GUI within %.0f s (target 30 s)",
                    Seconds(limit));
    std::printf("; its server was asked %zu times\n", rounds.RealRequests());
    std::fflush(stdout);
}

// `count` hello devices whose status servers trickle; 3 s later a real device starts
// announcing itself too.
void StatusTrickle(int count, const vxtest::NetNamespace& lan, vxtest::GuiClient& client) {
    const std::string serial = "REAL-TRICKLE-0001";
    TrickleServer trickle(lan);
    HelloRounds rounds(lan, count, "02:56:58:33", trickle.Port(), serial);
    std::this_thread::sleep_for(seconds(3));
    const Clock::time_point firstHello = rounds.AnnounceReal();
    std::printf("status trickle: %d devices whose status servers send one byte every 2 s; ", count);
    PrintRealDevice(client, serial, firstHello, rounds);
    std::printf("  the trickling servers were asked %llu times\n",
                static_cast<unsigned long long>(trickle.Accepted()));
}

// `count` hello devices whose status servers answer slowly but validly, so that each of
// their downloads ends in a restart (the version moved on) and asks again at once. Once
// every one of them has been asked (the service has known them for a while), a real
// device starts announcing itself too.
void SlowValidHosts(int count, const vxtest::NetNamespace& lan, vxtest::GuiClient& client) {
    const std::string serial = "REAL-SLOW-0001";
    SlowStatusServer slow(lan);
    HelloRounds rounds(lan, count, "02:56:58:55", slow.Port(), serial);
    const auto start = Clock::now();
    while (slow.DistinctPaths() < static_cast<size_t>(count) && Clock::now() - start < seconds(900))
        std::this_thread::sleep_for(milliseconds(100));
    std::printf("slow valid hosts: %d devices whose status servers answer validly 9.5 s after each request, "
                "each asked at least once in the first %.1f s (%llu requests); then ",
                count, Seconds(Clock::now() - start), static_cast<unsigned long long>(slow.Accepted()));
    PrintRealDevice(client, serial, rounds.AnnounceReal(), rounds);
    std::printf("  the slow servers were asked %llu times and completed %llu answers\n",
                static_cast<unsigned long long>(slow.Accepted()),
                static_cast<unsigned long long>(slow.Answered()));
}

// The datagrams the kernel dropped so far on the process's UDP sockets (in its network
// namespace) bound to one of `ports`, and to `address` unless that is 0: the last column
// of /proc/PID/net/udp.
uint64_t SocketDrops(pid_t pid, uint32_t address, const std::vector<uint16_t>& ports) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/net/udp");
    std::string line;
    std::getline(file, line); // the heading
    uint64_t drops = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, field, last;
        fields >> slot >> local;
        while (fields >> field)
            last = field;
        const size_t colon = local.find(':');
        if (colon == std::string::npos || last.empty())
            continue;
        const uint32_t bound = static_cast<uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16));
        const uint16_t port = static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
        if ((address == 0 || bound == address) && std::find(ports.begin(), ports.end(), port) != ports.end())
            drops += std::stoull(last);
    }
    return drops;
}

// A counter of the UDP statistics of the process's network namespace ("InDatagrams": the
// datagrams its sockets' readers took), from /proc/PID/net/snmp.
uint64_t UdpCounter(pid_t pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/net/snmp");
    std::string names, values;
    while (std::getline(file, names))
        if (names.compare(0, 4, "Udp:") == 0 && std::getline(file, values))
            break;
    std::istringstream nameFields(names), valueFields(values);
    std::string key, value;
    while (nameFields >> key && valueFields >> value)
        if (key == name)
            return std::stoull(value);
    return 0;
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Waits until the service's log names each of `parts`; false when `limit` ran out first.
bool AwaitLogLines(const vxtest::TempDir& dir, const std::vector<std::string>& parts, seconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        const std::string text = FileText(dir.File("vorlixnetsvc.log"));
        if (std::all_of(parts.begin(), parts.end(),
                        [&](const std::string& part) { return text.find(part) != std::string::npos; }))
            return true;
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(200));
    }
}

// A real "hello" device at an address of its own: it answers each "whoisthere" from there,
// 100 ms later (so that a fast flood fills the device list after a refresh before it
// answers), to the port that asked, with a status object whose serial number the device
// tree shows, and notes that port.
class RealHelloDevice : public iptest::HelloResponder {
public:
    RealHelloDevice(const vxtest::NetNamespace& lan, const std::string& address, const std::string& serial)
        : HelloResponder(lan, "0.0.0.0", address, milliseconds(100)) {
        Answer({iptest::Hello("02:56:58:55:00:01", address,
                              "<?xml version=\"1.0\"?><status><mt-number>2400</mt-number><serial-number>" +
                                  serial + "</serial-number></status>",
                              "1")});
    }
};

// Follows the network updates that a GUI client receives: whether the latest names a
// serial number, and, once it did, the longest time it was missing.
class PresenceWatch {
public:
    PresenceWatch(vxtest::GuiClient& client, std::string serial)
        : m_serial(std::move(serial)), m_thread([this, &client] { Follow(client); }) {}
    ~PresenceWatch() {
        m_stop = true;
        m_thread.join();
    }

    bool Present() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_present;
    }
    // In seconds, a current absence included.
    double LongestAbsence() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_present || !m_seen ? m_longest : std::max(m_longest, Seconds(Clock::now() - m_since));
    }
    unsigned Absences() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_absences;
    }
    uint64_t Updates() const { return m_updates; }

private:
    void Follow(vxtest::GuiClient& client) {
        std::string frame;
        while (!m_stop) {
            if (!client.ReadFrame(frame, milliseconds(200))) {
                std::this_thread::sleep_for(milliseconds(10));
                continue;
            }
            if (vxtest::GuiClient::TypeOf(frame) != "NetworkUpdate")
                continue;
            ++m_updates;
            const bool present = frame.find(m_serial) != std::string::npos;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (present && !m_present && m_seen)
                m_longest = std::max(m_longest, Seconds(Clock::now() - m_since));
            if (!present && m_present) {
                m_since = Clock::now();
                ++m_absences;
            }
            m_seen |= present;
            m_present = present;
        }
    }

    const std::string m_serial;
    mutable std::mutex m_mutex;
    bool m_present = false;
    bool m_seen = false;
    Clock::time_point m_since;
    double m_longest = 0;
    unsigned m_absences = 0;
    std::atomic<uint64_t> m_updates{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A real "hello" device is listed; invented devices flood both "hello" ports for 20 s, then
// three GUI clients connect in turn, 25 s apart (each admission refreshes the LAN tables),
// and the flood goes on for 25 s after the last. Prints the longest time the real device
// was missing from the first client's network updates (target 15 s).
void HelloRefreshInFlood(const Options& options, const vxtest::NetNamespace& home,
                         const vxtest::NetNamespace& lan, const vxtest::VethPair& link,
                         vxtest::ServiceProcess& service, vxtest::GuiClient& client) {
    const std::string serial = "REAL-HELLO-0001";
    link.FarIp("addr add 10.80.0.5/24 dev %s");
    RealHelloDevice real(lan, "10.80.0.5", serial);
    PresenceWatch watch(client, serial);
    const auto listing = Clock::now();
    while (!watch.Present() && Clock::now() - listing < seconds(60))
        std::this_thread::sleep_for(milliseconds(50));
    if (!watch.Present()) {
        std::printf("refresh in a hello flood: the real device was not listed within 60 s\n");
        return;
    }
    HelloFlood flood(lan, options.helloMbit, kClosedPort, static_cast<size_t>(options.helloRefreshDevices),
                     &real.AskingPort());
    const double startCpu = vxtest::ProcessCpuSeconds(service.Pid());
    const auto start = Clock::now();
    flood.Start();
    std::this_thread::sleep_for(seconds(20)); // the flood fills the device list
    std::vector<std::unique_ptr<vxtest::GuiClient>> clients;
    std::vector<std::unique_ptr<GuiDrain>> drains;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(seconds(25));
        clients.push_back(vxtest::GuiClient::ConnectInside(home, kGuiPort));
        const bool greeted =
            clients.back()->Connected() && clients.back()->WaitFor("Config", nullptr, seconds(10));
        drains.push_back(std::make_unique<GuiDrain>(*clients.back()));
        std::printf(
            "  GUI client %d connected %.1f s into the flood%s; the real device missing so far at most "
            "%.1f s\n",
            i + 1, Seconds(Clock::now() - start), greeted ? "" : " (no configuration came)",
            watch.LongestAbsence());
    }
    std::this_thread::sleep_for(seconds(25));
    flood.Stop();
    const double floodSeconds = Seconds(Clock::now() - start);
    const double cpu = vxtest::ProcessCpuSeconds(service.Pid()) - startCpu;
    const uint64_t drops = SocketDrops(service.Pid(), 0, {kFaqPort, real.AskingPort()});
    std::printf(
        "refresh in a hello flood: %d invented devices, %llu datagrams (%.2f MB, %.2f Mbit/s) in %.1f s "
        "to the FAQ port and port %u; the kernel dropped %llu datagrams on the service's hello sockets; "
        "service %.2f s CPU (%.0f %% of a core)\n",
        options.helloRefreshDevices, static_cast<unsigned long long>(flood.Datagrams()), flood.Bytes() / 1e6,
        flood.Bytes() * 8 / 1e6 / floodSeconds, floodSeconds, static_cast<unsigned>(real.AskingPort()),
        static_cast<unsigned long long>(drops), cpu, 100 * cpu / floodSeconds);
    std::printf(
        "  the real device answered %d \"whoisthere\"; it was missing from the GUI %u times, at most %.1f s "
        "(target 15 s), in %llu network updates\n",
        real.Questions(), watch.Absences(), watch.LongestAbsence(),
        static_cast<unsigned long long>(watch.Updates()));
}

// Multicast DNS devices, each at an address of its own (one the LAN namespace holds),
// announcing all their records every 10 s.
class MdnsDevices {
public:
    struct Device {
        std::string name; // of the instance and of the host
        const char* type;
        std::string address;
        uint16_t port;
        std::vector<std::string> txt;
    };

    MdnsDevices(const vxtest::NetNamespace& lan, const std::vector<Device>& devices) {
        for (const Device& device : devices) {
            m_peers.push_back(std::make_unique<iptest::UdpPeer>(lan, device.address, kMdnsPort));
            m_peers.back()->JoinMdns(device.address);
            m_announcements.push_back(mdnstest::Response(mdnstest::Service(
                device.name, device.type, device.name, device.address, device.port, device.txt)));
        }
        m_thread = std::thread([this] { Announce(); });
    }
    ~MdnsDevices() {
        m_stop = true;
        m_thread.join();
    }

private:
    void Announce() {
        while (!m_stop) {
            for (size_t i = 0; i < m_peers.size(); ++i)
                m_peers[i]->SendTo(m_announcements[i], "224.0.0.251", kMdnsPort);
            for (int nap = 0; nap < 100 && !m_stop; ++nap)
                std::this_thread::sleep_for(milliseconds(100));
        }
    }

    std::vector<std::unique_ptr<iptest::UdpPeer>> m_peers;
    std::vector<std::string> m_announcements;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Real multicast DNS devices: a device API and a web server.
class RealMdnsDevices : public MdnsDevices {
public:
    static constexpr const char* kApiAddress = "10.80.0.6";
    static constexpr const char* kWebAddress = "10.80.0.7";

    explicit RealMdnsDevices(const vxtest::NetNamespace& lan)
        : MdnsDevices(lan, {{"realapi",
                             kServiceTypes[1],
                             kApiAddress,
                             kClosedPort,
                             {"sn=REAL-MDNS-0001", "firmwareversion=1.0", "path=api", "features=intmtg"}},
                            {"realweb", kServiceTypes[0], kWebAddress, 80, {"path=/"}}}) {}
};

// The real devices are listed; device-API PTR records flood at full speed for `seconds`.
// Prints per 10 s the datagrams the kernel dropped on the service's multicast DNS socket
// and the log written, the datagrams per second the service took, every line that tells
// of a real device's record leaving, and the lines that end a run of ticks whose ages were
// held for a full queue.
void MdnsAtLineRate(int floodSeconds, const vxtest::NetNamespace& lan, const vxtest::VethPair& link,
                    vxtest::ServiceProcess& service, vxtest::GuiClient& client, const vxtest::TempDir& dir) {
    link.FarIp(std::string("addr add ") + RealMdnsDevices::kApiAddress + "/24 dev %s");
    link.FarIp(std::string("addr add ") + RealMdnsDevices::kWebAddress + "/24 dev %s");
    GuiDrain drain(client);
    LogWatch log(dir);
    RealMdnsDevices real(lan);
    if (!AwaitLogLines(
            dir, {"++ PTR _zrv-deviceapi._tcp.local => realapi.", "++ PTR _http._tcp.local => realweb."},
            seconds(60))) {
        std::printf("multicast DNS at line rate: the real devices were not listed within 60 s\n");
        return;
    }
    const uint32_t group = inet_addr("224.0.0.251");
    const pid_t pid = service.Pid();
    MdnsFlood flood(lan, 0, kClosedPort, true);
    uint64_t drops = SocketDrops(pid, group, {kMdnsPort});
    uint64_t written = log.Written();
    const uint64_t taken = UdpCounter(pid, "InDatagrams");
    const double startCpu = vxtest::ProcessCpuSeconds(pid);
    const auto start = Clock::now();
    flood.Start();
    bool droppedInEvery = true;
    double mostLog = 0;
    for (int window = 0; window * 10 < floodSeconds; ++window) {
        std::this_thread::sleep_until(start + seconds(10 * (window + 1)));
        const uint64_t nowDrops = SocketDrops(pid, group, {kMdnsPort});
        const uint64_t nowWritten = log.Written();
        std::printf("  %3d-%3d s: the kernel dropped %llu datagrams on the socket; log written %.2f MB\n",
                    window * 10, window * 10 + 10, static_cast<unsigned long long>(nowDrops - drops),
                    (nowWritten - written) / 1e6);
        droppedInEvery &= nowDrops > drops;
        mostLog = std::max(mostLog, (nowWritten - written) / 1e6);
        drops = nowDrops;
        written = nowWritten;
    }
    flood.Stop();
    const double took = Seconds(Clock::now() - start);
    const double cpu = vxtest::ProcessCpuSeconds(pid) - startCpu;
    const uint64_t read = UdpCounter(pid, "InDatagrams") - taken;
    std::printf(
        "multicast DNS at line rate: %llu datagrams (%.0f per second, %.1f Mbit/s) in %.1f s; the service "
        "took %.0f per second (%llu), at %.0f %% of a core; the drop count rose in %s 10 s (the run "
        "counts only if in every one); the most log in 10 s %.2f MB (target 2 MB)\n",
        static_cast<unsigned long long>(flood.Datagrams()), flood.Datagrams() / took,
        flood.Bytes() * 8 / 1e6 / took, took, read / took, static_cast<unsigned long long>(read),
        100 * cpu / took, droppedInEvery ? "every" : "NOT every", mostLog);
    unsigned lapses = 0;
    for (const char* name : {"vorlixnetsvc.old.log", "vorlixnetsvc.log"}) {
        std::istringstream lines(FileText(dir.File(name)));
        for (std::string line; std::getline(lines, line);)
            if (line.find("[mdnssd] -- ") != std::string::npos &&
                (line.find("realapi") != std::string::npos || line.find("realweb") != std::string::npos)) {
                ++lapses;
                std::printf("  lapse: %s\n", line.c_str());
            }
    }
    std::printf("  real devices' records that left during the flood: %u (target 0)\n", lapses);
    // The ticks whose ages were held for a full queue, as the line written when they end says.
    std::this_thread::sleep_for(seconds(3));
    for (const char* name : {"vorlixnetsvc.old.log", "vorlixnetsvc.log"}) {
        std::istringstream lines(FileText(dir.File(name)));
        for (std::string line; std::getline(lines, line);)
            if (line.find("[mdnssd] no datagrams dropped for a full queue") != std::string::npos)
                std::printf("  %s\n", line.c_str());
    }
}

// UDP datagrams from the LAN namespace through a raw socket, each with a UDP checksum that
// is wrong for its content: the service's kernel drops them when the service reads them.
class WrongChecksumSender {
public:
    WrongChecksumSender(const vxtest::NetNamespace& lan, size_t size)
        : m_fd(lan.Socket(AF_INET, SOCK_RAW, IPPROTO_UDP)), m_payload(size - 8, 'x') {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, kLanAddress, &local.sin_addr);
        in_addr outgoing = local.sin_addr;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) != 0)
            throw std::runtime_error("no raw socket for the wrong checksums");
    }
    ~WrongChecksumSender() { close(m_fd); }
    WrongChecksumSender(const WrongChecksumSender&) = delete;
    WrongChecksumSender& operator=(const WrongChecksumSender&) = delete;

    void SendTo(const char* address, uint16_t port) {
        const uint32_t source = inet_addr(kLanAddress);
        const uint32_t destination = inet_addr(address);
        std::string datagram(8, '\0');
        const uint16_t header[] = {htons(40000), htons(port),
                                   htons(static_cast<uint16_t>(8 + m_payload.size())), 0};
        std::memcpy(&datagram[0], header, sizeof header);
        datagram += m_payload;
        // The right checksum, changed; never 0, which would mean "none".
        uint16_t wrong = static_cast<uint16_t>(Checksum(source, destination, datagram) ^ 0x5555);
        if (wrong == 0)
            wrong = 0x1234;
        const uint16_t field = htons(wrong);
        std::memcpy(&datagram[6], &field, 2);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;
        if (sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) == static_cast<ssize_t>(datagram.size()))
            ++m_sent;
    }
    uint64_t Sent() const { return m_sent; }

private:
    // The UDP checksum of `datagram` (its checksum field 0) between the two addresses.
    static uint16_t Checksum(uint32_t source, uint32_t destination, const std::string& datagram) {
        uint64_t sum = 0;
        auto add16 = [&sum](uint32_t networkOrder) {
            const uint32_t host = ntohl(networkOrder);
            sum += (host >> 16) + (host & 0xFFFF);
        };
        add16(source);
        add16(destination);
        sum += IPPROTO_UDP + datagram.size();
        for (size_t i = 0; i < datagram.size(); i += 2) {
            const auto high = static_cast<unsigned char>(datagram[i]);
            const auto low = i + 1 < datagram.size() ? static_cast<unsigned char>(datagram[i + 1]) : 0u;
            sum += (high << 8) | low;
        }
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        return static_cast<uint16_t>(~sum);
    }

    int m_fd;
    std::string m_payload;
    std::atomic<uint64_t> m_sent{0};
};

// How many lines of the log files hold every one of `parts`.
size_t LogLinesWith(const vxtest::TempDir& dir, const std::vector<std::string>& parts) {
    size_t count = 0;
    for (const char* name : {"vorlixnetsvc.old.log", "vorlixnetsvc.log"}) {
        std::istringstream lines(FileText(dir.File(name)));
        for (std::string line; std::getline(lines, line);)
            count += std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
                return line.find(part) != std::string::npos;
            });
    }
    return count;
}

bool LogHasLine(const vxtest::TempDir& dir, const std::vector<std::string>& parts) {
    return LogLinesWith(dir, parts) > 0;
}

// Waits until the watch sees its device and the log names each of `parts`; false when
// either took more than 60 s.
bool AwaitListed(const PresenceWatch& watch, const vxtest::TempDir& dir,
                 const std::vector<std::string>& parts) {
    const auto listing = Clock::now();
    while (!watch.Present() && Clock::now() - listing < seconds(60))
        std::this_thread::sleep_for(milliseconds(50));
    return watch.Present() && AwaitLogLines(dir, parts, seconds(60));
}

// The ticks whose ages were held for a full queue, as the lines written when a run of them
// ends say ("... ages go on after N ticks"), of the lines that hold `kind`.
uint64_t HeldTicks(const vxtest::TempDir& dir, const std::string& kind) {
    uint64_t ticks = 0;
    const std::string marker = "ages go on after ";
    for (const char* name : {"vorlixnetsvc.old.log", "vorlixnetsvc.log"}) {
        std::istringstream lines(FileText(dir.File(name)));
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(marker);
            if (at != std::string::npos && line.find(kind) != std::string::npos)
                ticks += std::strtoull(line.c_str() + at + marker.size(), nullptr, 10);
        }
    }
    return ticks;
}

// The datagrams the kernel dropped so far on the service's FAQ socket and on its multicast
// DNS socket.
struct LanDrops {
    uint64_t faq = 0;
    uint64_t mdns = 0;

    static LanDrops Of(pid_t pid) {
        return {SocketDrops(pid, 0, {kFaqPort}), SocketDrops(pid, inet_addr("224.0.0.251"), {kMdnsPort})};
    }
    LanDrops Since(const LanDrops& before) const { return {faq - before.faq, mdns - before.mdns}; }
};

// How long after `left` the watch's device was gone from the GUI and the real multicast DNS
// device's records from the service's tables, in seconds; -1 for what was not gone within
// `limit`.
struct Gone {
    double hello = -1;
    double records = -1;

    static Gone Await(const PresenceWatch& watch, const vxtest::TempDir& dir, Clock::time_point left,
                      seconds limit) {
        Gone gone;
        while (Clock::now() - left < limit && (gone.hello < 0 || gone.records < 0)) {
            std::this_thread::sleep_for(milliseconds(100));
            if (gone.hello < 0 && !watch.Present())
                gone.hello = Seconds(Clock::now() - left);
            if (gone.records < 0 && LogHasLine(dir, {"[mdnssd] -- ", "realapi"}))
                gone.records = Seconds(Clock::now() - left);
        }
        return gone;
    }
    // "after 29.9 s", or "NOT within 150 s".
    static std::string Text(double after, seconds limit) {
        char text[64];
        if (after < 0)
            std::snprintf(text, sizeof text, "NOT within %lld s", static_cast<long long>(limit.count()));
        else
            std::snprintf(text, sizeof text, "after %.1f s", after);
        return text;
    }
};

// A real "hello" device and a real multicast DNS device are listed, then a LAN host sends
// datagrams with wrong UDP checksums (8 a second to the FAQ port, 2 a second to the
// multicast DNS group), and 10 s later both devices leave. Prints how long after leaving
// each was gone (targets: 35 s, and the record age plus 5 s).
void WrongChecksums(int recordAge, const vxtest::NetNamespace& lan, const vxtest::VethPair& link,
                    vxtest::ServiceProcess& service, vxtest::GuiClient& client, const vxtest::TempDir& dir) {
    const std::string serial = "REAL-HELLO-0001";
    link.FarIp("addr add 10.80.0.5/24 dev %s");
    link.FarIp(std::string("addr add ") + RealMdnsDevices::kApiAddress + "/24 dev %s");
    link.FarIp(std::string("addr add ") + RealMdnsDevices::kWebAddress + "/24 dev %s");
    auto hello = std::make_unique<RealHelloDevice>(lan, "10.80.0.5", serial);
    auto mdns = std::make_unique<RealMdnsDevices>(lan);
    PresenceWatch watch(client, serial);
    if (!AwaitListed(watch, dir, {"++ PTR _zrv-deviceapi._tcp.local => realapi."})) {
        std::printf("wrong checksums: the real devices were not listed within 60 s\n");
        return;
    }
    const pid_t pid = service.Pid();
    const LanDrops dropsBefore = LanDrops::Of(pid);
    const size_t pausesBefore = CountInLog(dir, "datagrams for a full queue");
    WrongChecksumSender sender(lan, 242);
    std::atomic<bool> stop{false};
    std::thread sending([&] {
        const auto start = Clock::now();
        for (uint64_t tick = 0; !stop; ++tick) {
            std::this_thread::sleep_until(start + milliseconds(125) * tick);
            sender.SendTo(kServiceAddress, kFaqPort);
            if (tick % 4 == 0)
                sender.SendTo("224.0.0.251", kMdnsPort);
        }
    });
    std::this_thread::sleep_for(seconds(10));
    const bool listedInTheFlood = watch.Present() && !LogHasLine(dir, {"[mdnssd] -- ", "realapi"});
    hello.reset();
    mdns.reset();
    const seconds limit(150);
    const Gone gone = Gone::Await(watch, dir, Clock::now(), limit);
    stop = true;
    sending.join();
    std::printf(
        "wrong checksums: %llu datagrams of 242 bytes with a wrong UDP checksum (8/s to the FAQ port, "
        "2/s to 224.0.0.251:5353); both devices still listed after 10 s of them: %s\n",
        static_cast<unsigned long long>(sender.Sent()), listedInTheFlood ? "yes" : "NO");
    std::printf("  after leaving, the hello device was gone from the GUI %s (target 35 s); the multicast DNS "
                "device's records left %s (target %d s, mdns_record_age %d)\n",
                Gone::Text(gone.hello, limit).c_str(), Gone::Text(gone.records, limit).c_str(), recordAge + 5,
                recordAge);
    const LanDrops drops = LanDrops::Of(pid).Since(dropsBefore);
    std::printf("  the kernel counted %llu drops on the service's FAQ socket and %llu on its multicast DNS "
                "socket; log lines of ages held for a full queue: %zu\n",
                static_cast<unsigned long long>(drops.faq), static_cast<unsigned long long>(drops.mdns),
                CountInLog(dir, "datagrams for a full queue") - pausesBefore);
}

// Bursts as the plan says, from the LAN address, each sent as fast as the socket takes it,
// so that each fills the service's receive queue for a moment.
class BurstSender {
public:
    BurstSender(const vxtest::NetNamespace& lan, const BurstPlan& plan)
        : m_socket(lan, kLanAddress, 0), m_plan(plan), m_datagram(plan.bytes, 'b') {
        m_socket.JoinMdns(kLanAddress);
        m_thread = std::thread([this] { Run(); });
    }
    ~BurstSender() {
        m_stop = true;
        m_thread.join();
    }
    uint64_t Sent() const { return m_sent; }

private:
    void Run() {
        const auto start = Clock::now();
        for (uint64_t tick = 0; !m_stop; ++tick) {
            std::this_thread::sleep_until(start + milliseconds(250) * tick);
            Burst(m_plan.hello, kServiceAddress, kFaqPort);
            if (tick % 4 == 0)
                Burst(m_plan.mdns, "224.0.0.251", kMdnsPort);
        }
    }
    void Burst(int count, const char* address, uint16_t port) {
        for (int i = 0; i < count; ++i)
            m_socket.SendTo(m_datagram, address, port);
        m_sent += static_cast<uint64_t>(count);
    }

    iptest::UdpPeer m_socket;
    const BurstPlan m_plan;
    std::string m_datagram;
    std::atomic<uint64_t> m_sent{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The run "Bursts": a real "hello" device and a real multicast DNS device (a device API)
// that will leave, and one of each that stays, are listed; then a LAN host sends bursts as
// `plan` says, and 10 s later the two devices leave. Prints how long after leaving each was
// gone (target 3 x 30 s + 5 s, mdns_record_age 30) and whether the devices that stay were
// ever dropped (target: never).
void Bursts(const BurstPlan& plan, const vxtest::NetNamespace& lan, const vxtest::VethPair& link,
            vxtest::ServiceProcess& service, vxtest::GuiClient& client, const vxtest::TempDir& dir) {
    const std::string serial = "REAL-HELLO-0001";
    const char* const stayingMac = "02:56:58:57:00:02";
    for (const char* address :
         {"10.80.0.5", RealMdnsDevices::kApiAddress, RealMdnsDevices::kWebAddress, "10.80.0.9"})
        link.FarIp(std::string("addr add ") + address + "/24 dev %s");
    auto inlineStatus = [](const std::string& serialNumber) {
        return "<?xml version=\"1.0\"?><status><mt-number>2400</mt-number><serial-number>" + serialNumber +
               "</serial-number></status>";
    };
    const std::string staying = iptest::Hello(stayingMac, "10.80.0.5", inlineStatus("REAL-STAYS-0001"), "1");
    iptest::HelloResponder hellos(lan, "0.0.0.0", "10.80.0.5", milliseconds(100));
    hellos.Answer({iptest::Hello("02:56:58:57:00:01", "10.80.0.5", inlineStatus(serial), "1"), staying});
    auto leaving = std::make_unique<RealMdnsDevices>(lan);
    MdnsDevices stays(lan, {{"stayapi",
                             kServiceTypes[1],
                             "10.80.0.9",
                             kClosedPort,
                             {"sn=REAL-MDNS-0002", "firmwareversion=1.0", "path=api", "features=intmtg"}}});
    PresenceWatch watch(client, serial);
    if (!AwaitListed(watch, dir,
                     {"++ PTR _zrv-deviceapi._tcp.local => realapi.",
                      "++ PTR _zrv-deviceapi._tcp.local => stayapi.",
                      std::string("<") + stayingMac + ">: newly arrived"})) {
        std::printf("bursts: the real devices were not listed within 60 s\n");
        return;
    }
    const pid_t pid = service.Pid();
    const LanDrops dropsBefore = LanDrops::Of(pid);
    const char* const holdEnded = "while ages were held for twice its age";
    const size_t holdsEndedBefore = CountInLog(dir, holdEnded);
    const uint64_t faqHeldBefore = HeldTicks(dir, "[faq]");
    const uint64_t mdnsHeldBefore = HeldTicks(dir, "[mdnssd]");
    const double startCpu = vxtest::ProcessCpuSeconds(pid);
    const auto start = Clock::now();
    const seconds limit(150);
    Gone gone;
    {
        BurstSender bursts(lan, plan);
        std::this_thread::sleep_for(seconds(10));
        const bool listedInTheBursts = watch.Present() && !LogHasLine(dir, {"[mdnssd] -- ", "realapi"});
        hellos.Answer({staying});
        leaving.reset();
        gone = Gone::Await(watch, dir, Clock::now(), limit);
        std::printf("bursts: %d datagrams of %zu bytes every 250 ms to the FAQ port and %d every second to "
                    "224.0.0.251:5353, %llu in %.1f s; all devices still listed after 10 s of them: %s\n",
                    plan.hello, plan.bytes, plan.mdns, static_cast<unsigned long long>(bursts.Sent()),
                    Seconds(Clock::now() - start), listedInTheBursts ? "yes" : "NO");
    }
    const double runSeconds = Seconds(Clock::now() - start);
    std::printf("  after leaving, the hello device was gone from the GUI %s and the multicast DNS device's "
                "records left %s (target 95 s each)\n",
                Gone::Text(gone.hello, limit).c_str(), Gone::Text(gone.records, limit).c_str());
    std::printf("  the devices that stay: hello device dropped %zu times, multicast DNS records dropped %zu "
                "times (target 0)\n",
                CountInLog(dir, std::string("<") + stayingMac + ">: vanished"),
                LogLinesWith(dir, {"[mdnssd] -- ", "stayapi"}));
    std::this_thread::sleep_for(seconds(3)); // the last runs of held ticks end
    const LanDrops drops = LanDrops::Of(pid).Since(dropsBefore);
    std::printf(
        "  the kernel dropped %llu datagrams on the service's FAQ socket and %llu on its multicast DNS "
        "socket; ticks held for a full queue: %llu of the hello engine (250 ms), %llu of the multicast "
        "DNS browser (1 s); lines of holds that ended: %zu; service %.2f s CPU in %.1f s\n",
        static_cast<unsigned long long>(drops.faq), static_cast<unsigned long long>(drops.mdns),
        static_cast<unsigned long long>(HeldTicks(dir, "[faq]") - faqHeldBefore),
        static_cast<unsigned long long>(HeldTicks(dir, "[mdnssd]") - mdnsHeldBefore),
        CountInLog(dir, holdEnded) - holdsEndedBefore, vxtest::ProcessCpuSeconds(pid) - startCpu, runSeconds);
}

// Reads a GUI client's frames on a thread of its own and notes when the first
// NetworkUpdate that names every one of `serials` came.
class WholeTreeWatch {
public:
    WholeTreeWatch(std::unique_ptr<vxtest::GuiClient> client, Clock::time_point connected,
                   std::vector<std::string> serials)
        : m_client(std::move(client)), m_connected(connected), m_serials(std::move(serials)),
          m_thread([this] { Follow(); }) {}
    ~WholeTreeWatch() {
        m_stop = true;
        m_thread.join();
    }

    // Seconds from the connection to that update; -1 when none came within `limit` of it.
    double Await(seconds limit) const {
        while (m_took < 0 && Clock::now() - m_connected < limit)
            std::this_thread::sleep_for(milliseconds(10));
        return m_took;
    }

private:
    void Follow() {
        std::string frame;
        while (!m_stop && m_took < 0 && m_client->Connected()) {
            if (!m_client->ReadFrame(frame, milliseconds(200))) {
                std::this_thread::sleep_for(milliseconds(10)); // closed, or nothing yet
                continue;
            }
            if (vxtest::GuiClient::TypeOf(frame) == "NetworkUpdate" &&
                std::all_of(m_serials.begin(), m_serials.end(), [&](const std::string& serial) {
                    return frame.find(serial) != std::string::npos;
                }))
                m_took = Seconds(Clock::now() - m_connected);
        }
    }

    std::unique_ptr<vxtest::GuiClient> m_client;
    Clock::time_point m_connected;
    std::vector<std::string> m_serials;
    std::atomic<double> m_took{-1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Two real "hello" devices make the network. `rounds` times: after a quiet while, a GUI
// client connects (its refresh runs at once) and a second one 0.5, 1, 2, 3 or 4 s later.
// Prints for each trial how soon each got a NetworkUpdate that lists the whole network.
void SecondClientInAWindow(int rounds, const vxtest::NetNamespace& home, const vxtest::NetNamespace& lan,
                           const vxtest::VethPair& link, vxtest::GuiClient& client) {
    GuiDrain drain(client);
    const std::vector<std::string> serials = {"REAL-WINDOW-0001", "REAL-WINDOW-0002"};
    link.FarIp("addr add 10.80.0.5/24 dev %s");
    iptest::HelloResponder devices(lan, "0.0.0.0", "10.80.0.5", milliseconds(0));
    std::vector<std::string> hellos;
    for (size_t i = 0; i < serials.size(); ++i)
        hellos.push_back(
            iptest::Hello("02:56:58:57:00:0" + std::to_string(i + 1), "10.80.0.5",
                          "<?xml version=\"1.0\"?><status><mt-number>2400</mt-number><serial-number>" +
                              serials[i] + "</serial-number></status>",
                          "1"));
    devices.Answer(hellos);
    // Listed first, seen by a client of its own.
    {
        const auto connected = Clock::now();
        WholeTreeWatch listing(vxtest::GuiClient::ConnectInside(home, kGuiPort), connected, serials);
        if (listing.Await(seconds(60)) < 0) {
            std::printf("second client in a window: the real devices were not listed within 60 s\n");
            return;
        }
    }
    const double delays[] = {0.5, 1, 2, 3, 4};
    double worst = 0;
    int missed = 0;
    std::printf("second client in a window: two real hello devices; a client connects, a second one after "
                "a delay (target for the second: a NetworkUpdate listing both within 1.5 s)\n");
    for (int round = 0; round < rounds; ++round) {
        for (double delay : delays) {
            // Two windows of quiet (5 s each by default): the first client's refresh runs at once.
            std::this_thread::sleep_for(seconds(11));
            const auto firstConnected = Clock::now();
            WholeTreeWatch first(vxtest::GuiClient::ConnectInside(home, kGuiPort), firstConnected, serials);
            std::this_thread::sleep_until(firstConnected +
                                          duration_cast<Clock::duration>(duration<double>(delay)));
            const auto secondConnected = Clock::now();
            WholeTreeWatch second(vxtest::GuiClient::ConnectInside(home, kGuiPort), secondConnected, serials);
            const double secondTook = second.Await(seconds(15));
            const double firstTook = first.Await(seconds(15));
            std::printf(
                "  %.1f s later: the second client's whole network after %.3f s; the first's after %.3f s\n",
                delay, secondTook, firstTook);
            if (secondTook < 0 || secondTook > 1.5)
                ++missed;
            worst = std::max(worst, secondTook < 0 ? 99.0 : secondTook);
            std::fflush(stdout);
        }
    }
    std::printf("  the second client's longest wait %.3f s; over 1.5 s: %d of %d trials\n", worst, missed,
                rounds * static_cast<int>(std::size(delays)));
}
// Hosts of the LAN, each at an address of its own, that announce "hello" devices whose
// status objects lie on a slow status server (one that listens on every address of the LAN
// namespace), or at a port of the host's own that `Host::port` names; and, once asked to, a
// real device at another address whose status object (with `serial`) comes at once. In the
// mode `renewing` each host announces its devices every 2 s, each "hello" with a new status
// version; in the mode `fresh` each announces its number of devices never heard before
// every 500 ms. The hosts' announcements start at once, or with Flood.
class SlowDeviceHosts {
public:
    struct Host {
        std::string address;
        int devices;
        uint16_t port = 0; // of the status URLs; 0: the slow server's
    };
    enum class Mode { renewing, fresh };

    SlowDeviceHosts(const vxtest::NetNamespace& lan, const std::vector<Host>& hosts,
                    const std::string& macPrefix, const std::string& realAddress, const std::string& realMac,
                    const std::string& serial, Mode mode = Mode::renewing, bool flooding = true)
        : m_server(lan, "0.0.0.0"), m_real(lan, realAddress, realMac, serial), m_mode(mode),
          m_flooding(flooding) {
        for (const Host& host : hosts)
            m_hosts.push_back(std::make_unique<Announcer>(lan, host));
        m_thread = std::thread([this, macPrefix] { Run(macPrefix); });
    }
    ~SlowDeviceHosts() {
        m_stop = true;
        m_thread.join();
    }

    void Flood() { m_flooding = true; }
    LateRealDevice& Real() { return m_real; }
    // Requests the slow server took.
    uint64_t Asked() const { return m_server.Accepted(); }
    // What the real device's server and the slow server were asked, for the summary.
    std::string Tally() const {
        return "its server was asked " + std::to_string(m_real.Requests()) +
               " times; the slow server was asked " + std::to_string(m_server.Accepted()) +
               " times and completed " + std::to_string(m_server.Answered()) + " answers";
    }

private:
    struct Announcer {
        Announcer(const vxtest::NetNamespace& lan, const Host& announced)
            : host(announced), socket(lan, announced.address, 0) {}
        Host host;
        iptest::UdpPeer socket;
    };

    void Run(const std::string& macPrefix) {
        const int roundsPerRealHello = m_mode == Mode::fresh ? 4 : 1;
        uint64_t fresh = 0;
        for (uint64_t round = 0; !m_stop; ++round) {
            for (size_t h = 0; h < m_hosts.size() && m_flooding; ++h) {
                const Announcer& host = *m_hosts[h];
                const uint16_t port = host.host.port != 0 ? host.host.port : m_server.Port();
                for (int i = 0; i < host.host.devices; ++i) {
                    const uint64_t device = m_mode == Mode::fresh ? fresh++ : static_cast<uint64_t>(i);
                    char mac[48];
                    std::snprintf(mac, sizeof mac, "%s:%02X:%04llX", macPrefix.c_str(),
                                  static_cast<unsigned>(h), static_cast<unsigned long long>(device));
                    const std::string url = "http://" + host.host.address + ":" + std::to_string(port) +
                                            "/status-" + std::to_string(device) + ".xml";
                    const std::string version = m_mode == Mode::fresh ? "1" : std::to_string(round);
                    host.socket.SendTo(iptest::Hello(mac, host.host.address, url, version), kServiceAddress,
                                       kFaqPort);
                }
            }
            if (round % roundsPerRealHello == 0)
                m_real.Round();
            for (int nap = 0; nap < 20 / roundsPerRealHello && !m_stop; ++nap)
                std::this_thread::sleep_for(milliseconds(100));
        }
    }

    SlowStatusServer m_server;
    std::vector<std::unique_ptr<Announcer>> m_hosts;
    LateRealDevice m_real;
    const Mode m_mode;
    std::atomic<bool> m_flooding;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Reads the GUI client's frames for `time`, so that it does not fall behind while a run waits.
void DrainFor(vxtest::GuiClient& client, Clock::duration time) {
    AwaitSerialInUpdate(client, "no serial number is this", time);
}

// Seconds from `hello` until a NetworkUpdate names `serial`; -1 when none did within `limit`.
double SecondsUntilSerial(vxtest::GuiClient& client, const std::string& serial, Clock::time_point hello,
                          seconds limit) {
    return AwaitSerialInUpdate(client, serial, limit) ? Seconds(Clock::now() - hello) : -1;
}

// "after 2.5 s (target 30 s)", or "not within 300 s (target 30 s)".
std::string Took(double took, seconds limit, int target) {
    char text[96];
    if (took < 0)
        std::snprintf(text, sizeof text, "not within %lld s (target %d s)",
                      static_cast<long long>(limit.count()), target);
    else
        std::snprintf(text, sizeof text, "after %.1f s (target %d s)", took, target);
    return text;
}

// One phase of the runs of slow hosts: `hosts` announce their devices (`what` says which);
// 25 s later the real device appears. Prints how soon its status object reached the GUI
// client.
void HostTurnPhase(const char* what, const vxtest::NetNamespace& lan, vxtest::GuiClient& client,
                   const std::vector<SlowDeviceHosts::Host>& hosts, const std::string& macPrefix,
                   const std::string& realAddress, const std::string& realMac, const std::string& serial) {
    SlowDeviceHosts rounds(lan, hosts, macPrefix, realAddress, realMac, serial);
    DrainFor(client, seconds(25));
    const uint64_t askedBefore = rounds.Asked();
    const seconds limit(600);
    const double took = SecondsUntilSerial(client, serial, rounds.Real().Announce(), limit);
    int devices = 0;
    for (const SlowDeviceHosts::Host& host : hosts)
        devices += host.devices;
    std::printf("%s: %d devices on %zu host(s); %llu requests to the slow server in the 25 s before the real "
                "device appeared; its status object reached the GUI %s; %s\n",
                what, devices, hosts.size(), static_cast<unsigned long long>(askedBefore),
                Took(took, limit, 30).c_str(), rounds.Tally().c_str());
    std::fflush(stdout);
}

// The run "One host's many devices first": `devices` on one host, then, once they have
// gone (not heard for 30 s), as many spread over four hosts.
void HostTurns(int devices, const vxtest::NetNamespace& lan, const vxtest::VethPair& link,
               vxtest::GuiClient& client) {
    for (const char* address :
         {"10.80.0.10", "10.80.0.11", "10.80.0.12", "10.80.0.13", "10.80.0.14", "10.80.0.20", "10.80.0.21"})
        link.FarIp("addr add " + std::string(address) + "/24 dev %s");
    std::this_thread::sleep_for(seconds(1)); // the engines find the interface
    const char* const slow = "status servers answer validly 9.5 s after each request";
    HostTurnPhase((std::string("one host's many devices first, ") + slow).c_str(), lan, client,
                  {{"10.80.0.10", devices}}, "02:56:58:66", "10.80.0.20", "02:56:58:44:00:10",
                  "REAL-TURNS-0001");
    DrainFor(client, seconds(40));
    const int each = devices / 4;
    HostTurnPhase((std::string("the same over four hosts, ") + slow).c_str(), lan, client,
                  {{"10.80.0.11", each},
                   {"10.80.0.12", each},
                   {"10.80.0.13", each},
                   {"10.80.0.14", devices - 3 * each}},
                  "02:56:58:67", "10.80.0.21", "02:56:58:44:00:11", "REAL-TURNS-0002");
}

// `count` hosts of one device each, at 10.80.0.`first` on, and a real device's address
// `real`, all given to the LAN end of the link.
std::vector<SlowDeviceHosts::Host> OneDeviceHosts(const vxtest::VethPair& link, int first, int count,
                                                  const std::string& real) {
    std::vector<SlowDeviceHosts::Host> hosts;
    for (int i = 0; i < count; ++i) {
        hosts.push_back({"10.80.0." + std::to_string(first + i), 1});
        link.FarIp("addr add " + hosts.back().address + "/24 dev %s");
    }
    link.FarIp("addr add " + real + "/24 dev %s");
    std::this_thread::sleep_for(seconds(1)); // the engines find the interface
    return hosts;
}

// The run "Many hosts, one device each": `count` hosts (at 10.80.0.30 on) each announce one
// device whose status server answers validly 9.5 s after each request; 25 s later a real
// device of another host appears.
void ManyHosts(int count, const vxtest::NetNamespace& lan, const vxtest::VethPair& link,
               vxtest::GuiClient& client) {
    const std::vector<SlowDeviceHosts::Host> hosts =
        OneDeviceHosts(link, 30, std::min(count, 200), "10.80.0.24");
    HostTurnPhase("many hosts, one device each whose status server answers validly 9.5 s after each request",
                  lan, client, hosts, "02:56:58:69", "10.80.0.24", "02:56:58:44:00:24", "REAL-HOSTS-0001");
}

// A port of the LAN namespace that never accepts: its listening socket's queue is full
// after the first connection, so further connects wait for nothing.
class DeafPort {
public:
    DeafPort(const vxtest::NetNamespace& lan, const std::string& address)
        : m_fd(lan.Socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        socklen_t length = sizeof local;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            listen(m_fd, 0) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            throw std::runtime_error("no deaf port");
        m_port = ntohs(local.sin_port);
    }
    ~DeafPort() { close(m_fd); }
    DeafPort(const DeafPort&) = delete;
    DeafPort& operator=(const DeafPort&) = delete;
    uint16_t Port() const { return m_port; }

private:
    int m_fd;
    uint16_t m_port = 0;
};

// The run "Hellos from the real device's address": `count` "hello" devices announced from
// the real device's own address (a new version every 2 s), their status URLs at a port of
// that host that never accepts; 25 s later the real device appears.
void OwnAddress(int count, const vxtest::NetNamespace& lan, const vxtest::VethPair& link,
                vxtest::GuiClient& client) {
    const std::string real = "10.80.0.25";
    link.FarIp("addr add " + real + "/24 dev %s");
    std::this_thread::sleep_for(seconds(1)); // the engines find the interface
    DeafPort deaf(lan, real);
    HostTurnPhase("hellos from the real device's own address, status URLs at a port of it that never accepts",
                  lan, client, {{real, count, deaf.Port()}}, "02:56:58:6A", real, "02:56:58:44:00:25",
                  "REAL-OWN-0001");
}

// The run "Devices asked before": a real device is listed with its status object, then
// gets a new one (no attack); then `hosts` hosts each announce 2 devices never heard
// before a second, whose status servers answer validly 9.5 s after each request, and 25 s
// later the real device gets a new status object again. Prints how soon each new status
// object reached the GUI (target 60 s under the attack).
void OlderTurn(int hosts, const vxtest::NetNamespace& lan, const vxtest::VethPair& link,
               vxtest::GuiClient& client) {
    const std::vector<SlowDeviceHosts::Host> flooding =
        OneDeviceHosts(link, 11, std::min(hosts, 4), "10.80.0.23");
    SlowDeviceHosts rounds(lan, flooding, "02:56:58:68", "10.80.0.23", "02:56:58:44:00:23", "REAL-OLDER-0001",
                           SlowDeviceHosts::Mode::fresh, false);
    const seconds limit(200);
    const double listed =
        SecondsUntilSerial(client, "REAL-OLDER-0001", rounds.Real().Announce(), seconds(60));
    const double quiet = SecondsUntilSerial(client, "REAL-OLDER-0002",
                                            rounds.Real().NewStatus("REAL-OLDER-0002"), seconds(60));
    rounds.Flood();
    DrainFor(client, seconds(25));
    const uint64_t askedBefore = rounds.Asked();
    const double flooded =
        SecondsUntilSerial(client, "REAL-OLDER-0003", rounds.Real().NewStatus("REAL-OLDER-0003"), limit);
    std::printf("devices asked before: a real device's status object reached the GUI %.1f s after its first "
                "hello, a new one %.1f s after the hello that announced it; then %zu hosts each announced 2 "
                "devices never heard before a second, whose status server answers validly 9.5 s after each "
                "request (%llu requests in 25 s); the real device's next status object reached the GUI %s; "
                "%s\n",
                listed, quiet, flooding.size(), static_cast<unsigned long long>(askedBefore),
                Took(flooded, limit, 60).c_str(), rounds.Tally().c_str());
}

// Copies the service's log to `path` (unless empty) when it goes: after the service ended.
class LogKeeper {
public:
    LogKeeper(const vxtest::TempDir& dir, std::string path) : m_dir(dir), m_path(std::move(path)) {}
    ~LogKeeper() {
        if (!m_path.empty())
            std::ofstream(m_path) << FileText(m_dir.File("vorlixnetsvc.old.log"))
                                  << FileText(m_dir.File("vorlixnetsvc.log"));
    }
    LogKeeper(const LogKeeper&) = delete;
    LogKeeper& operator=(const LogKeeper&) = delete;

private:
    const vxtest::TempDir& m_dir;
    std::string m_path;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: %s [--seconds N] [--mdns-mbit R|off] [--hello-mbit R|off] [--flood-mib M] "
            "[--log-stop-mb L] [--stop-limit S] [--gui-flood C] [--trickle T] [--churn U] "
            "[--slow-hosts H] [--hello-refresh D] [--mdns-line-rate S] [--wrong-checksums A] "
            "[--second-client R] [--host-turns D] [--bursts C] [--mdns-bursts M] [--burst-bytes B] "
            "[--older-turn H] [--many-hosts H] [--own-address H] [--keep-log FILE] [--service PATH]\n",
            argv[0]);
        return 2;
    }
    if (!vxtest::IsRoot()) {
        std::fprintf(stderr, "bench_HostileLan: needs root (network namespaces)\n");
        return 2;
    }
    if (options.service.empty())
        options.service = vxtest::BuiltProgram("source/vorlixnetsvc");
    std::signal(SIGPIPE, SIG_IGN);

    vxtest::NetNamespace home;
    vxtest::NetNamespace lan;
    vxtest::VethPair link(&home, &lan);
    link.NearIp(std::string("addr add ") + kServiceAddress + "/24 brd + dev %s");
    link.FarIp(std::string("addr add ") + kLanAddress + "/24 brd + dev %s");
    FloodDevice statusDevice(lan, options.floodBytes);
    FloodDevice apiDevice(lan, options.floodBytes);

    vxtest::TempDir dir;
    mkdir(dir.File("trigger").c_str(), 0755);
    const int mdnsRecordAge = options.bursts.hello > 0 ? 30 : options.wrongChecksumsRecordAge;
    const std::string recordAge =
        mdnsRecordAge > 0 ? "<mdns_record_age>" + std::to_string(mdnsRecordAge) + "</mdns_record_age>" : "";
    dir.Write("settings.xml", "<settings><install_root>" + dir.Path() + "</install_root><trigger_file>" +
                                  dir.File("trigger/notify") +
                                  "</trigger_file><update_host>127.0.0.1:9</update_host>"
                                  "<gui_extra_uids>" +
                                  std::to_string(kGuiFloodUid) + "</gui_extra_uids>" + recordAge +
                                  "</settings>");
    const LogKeeper keeper(dir, options.keepLog);
    vxtest::ServiceProcess service(options.service, {"-", link.NearName()}, dir.Path(), &home);
    auto client = vxtest::GuiClient::ConnectInside(home, kGuiPort);
    if (!client->Connected() || !client->WaitFor("Config")) {
        std::fprintf(stderr, "the service did not serve the GUI: %s\n", service.Output().c_str());
        return 1;
    }
    if (options.trickleDevices > 0)
        StatusTrickle(options.trickleDevices, lan, *client);
    if (options.slowHosts >= 0)
        SlowValidHosts(options.slowHosts, lan, *client);
    if (options.helloRefreshDevices > 0) {
        HelloRefreshInFlood(options, home, lan, link, service, *client);
        return 0;
    }
    if (options.mdnsLineRateSeconds > 0) {
        MdnsAtLineRate(options.mdnsLineRateSeconds, lan, link, service, *client, dir);
        return 0;
    }
    if (options.wrongChecksumsRecordAge > 0) {
        WrongChecksums(options.wrongChecksumsRecordAge, lan, link, service, *client, dir);
        return 0;
    }
    if (options.secondClientRounds > 0) {
        SecondClientInAWindow(options.secondClientRounds, home, lan, link, *client);
        return 0;
    }
    if (options.hostTurnDevices > 0) {
        HostTurns(options.hostTurnDevices, lan, link, *client);
        return 0;
    }
    if (options.bursts.hello > 0) {
        Bursts(options.bursts, lan, link, service, *client, dir);
        return 0;
    }
    if (options.olderTurnHosts > 0) {
        OlderTurn(options.olderTurnHosts, lan, link, *client);
        return 0;
    }
    if (options.manyHosts > 0) {
        ManyHosts(options.manyHosts, lan, link, *client);
        return 0;
    }
    if (options.ownAddressHellos > 0) {
        OwnAddress(options.ownAddressHellos, lan, link, *client);
        return 0;
    }
    GuiDrain drain(*client);
    LogWatch log(dir);
    std::this_thread::sleep_for(seconds(1)); // the engines find the interface
    if (options.churnSeconds > 0)
        Churn(options, home, service, dir);
    std::unique_ptr<GuiClientFlood> guiFlood;
    if (options.guiFlood > 0)
        guiFlood = GuiFlooding(options, home, service, log);
    Figures run;
    Flooding(options, lan, service, log, statusDevice, apiDevice, run);

    PrintFigures(options, run, log, dir);
    std::printf("GUI client: %llu frames, %llu network updates, %.2f MB\n",
                static_cast<unsigned long long>(drain.Frames()),
                static_cast<unsigned long long>(drain.Updates()), drain.Bytes() / 1e6);
    PrintAnswers("status download header flood", statusDevice, run.sigterm);
    PrintAnswers("device-API header flood", apiDevice, run.sigterm);
    PrintLargestKinds(dir);
    return 0;
}
