// What one datagram of a multicast DNS flood costs the browser, beside what parsing it alone
// costs. The datagram is the one a line-rate flood sends: 87 device-API PTR records of
// instances with names of 253 bytes, mostly control characters, compressed into 2 KB.
//  - BM_ParseFloodDatagram: the DNS parser alone.
//  - BM_HandleFloodDatagram/0: the device-API PTR cache is full of other instances, so every
//    record is refused (target: at most twice the parse).
//  - BM_HandleFloodDatagram/1: the cache holds the datagram's instances, which it renews; it
//    asks for their missing SRV and TXT records, and the log limits those lines.
// The log goes to /dev/null, so that its rate limit and formatting run as in the service.
#include "FakeUdpSockets.h"
#include "MdnsFloodMessages.h"
#include "ipdevices/CSimpleMdnsSD.h"
#include "log/debug.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

namespace {

const size_t kDatagramLimit = 2000;
const size_t kInstances = 1 << 14;        // what a short label tells apart
const uint32_t kFloodSource = 0x0200500A; // 10.80.0.2 in network order

// Sends go nowhere: the browser asks after every datagram that leaves questions open.
class DiscardingSockets : public vxtest::FakeUdpSockets {
public:
    using FakeUdpSockets::FakeUdpSockets;
    long SendTo(int, const void*, std::size_t size, uint32_t, uint16_t) override {
        return static_cast<long>(size);
    }
};

class Browser : public CSimpleMdnsSD {
public:
    using CSimpleMdnsSD::CSimpleMdnsSD;
    bool Hear(const std::string& datagram) {
        return DecodeResponse(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(),
                              Interfaces().begin()->second, kFloodSource);
    }
};

class FloodFixture {
public:
    FloodFixture() : m_system(std::make_shared<DiscardingSockets>(m_clock)) {
        std::mt19937 random(1);
        m_longPart = mdnstest::LongInstancePart(random, CSimpleMdnsSD::srv_type_deviceapi);
        platform::Ipv4Interface eth0;
        eth0.name = "eth0";
        eth0.address = 0x0100500A; // 10.80.0.1
        eth0.netmask = 0x00FFFFFF;
        eth0.up = true;
        m_system->interfaces = {eth0};
        CSimpleMdnsSD::Timings timings;
        timings.clock = m_clock.AsFunction();
        m_browser = std::make_unique<Browser>(timings, IpDeviceLimits(), m_system);
        m_browser->WaitForUpdate(10); // opens the interface
    }

    // Fills the device-API PTR cache with the instances numbered from `first`.
    void Fill(size_t first) {
        const size_t cap = IpDeviceLimits().mdnsTypeRecords[IpDeviceLimits::mdnsDeviceApi];
        for (size_t next = first; next < first + cap;) {
            const std::string datagram = Datagram(next);
            next += Records(datagram);
            m_browser->Hear(datagram);
        }
    }

    // The flood's datagram, naming the instances from `first` on.
    std::string Datagram(size_t first) const {
        return mdnstest::PtrBurst(CSimpleMdnsSD::srv_type_deviceapi, m_longPart, first, kInstances, 120,
                                  kDatagramLimit);
    }

    static size_t Records(const std::string& datagram) {
        dns::Response response;
        dns::ParseResponse(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(), response);
        return response.ptr.size();
    }

    Browser& Engine() { return *m_browser; }

private:
    vxtest::FakeClock m_clock;
    std::shared_ptr<DiscardingSockets> m_system;
    std::string m_longPart;
    std::unique_ptr<Browser> m_browser;
};

// The log as the service has it: a stream, so that the limit and formatting run.
class NullLog {
public:
    NullLog() : m_stream(std::fopen("/dev/null", "w")) { set_debug_file(m_stream); }
    ~NullLog() { replace_debug_file(nullptr, m_stream); }

private:
    FILE* m_stream;
};

// One datagram each, apart from the set-up, so that callgrind can count their instructions
// alone (--toggle-collect='*ParseOnce*' or '*HandleOnce*').
__attribute__((noinline)) bool ParseOnce(const std::string& datagram) {
    dns::Response response;
    return dns::ParseResponse(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(), response);
}

__attribute__((noinline)) bool HandleOnce(Browser& browser, const std::string& datagram) {
    return browser.Hear(datagram);
}

void BM_ParseFloodDatagram(benchmark::State& state) {
    const FloodFixture fixture;
    const std::string datagram = fixture.Datagram(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseOnce(datagram));
    state.counters["records"] = static_cast<double>(FloodFixture::Records(datagram));
}
BENCHMARK(BM_ParseFloodDatagram)->Unit(benchmark::kMicrosecond);

void BM_HandleFloodDatagram(benchmark::State& state) {
    const NullLog log;
    FloodFixture fixture;
    const bool known = state.range(0) == 1;
    fixture.Fill(known ? 0 : 1000);
    const std::string datagram = fixture.Datagram(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(HandleOnce(fixture.Engine(), datagram));
    state.counters["records"] = static_cast<double>(FloodFixture::Records(datagram));
}
BENCHMARK(BM_HandleFloodDatagram)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
