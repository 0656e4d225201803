// Bursts of 1000 management frames over a veth pair between two namespaces, through the
// raw Ethernet port on both ends (management filter installed): sending, sending and
// receiving, receiving a burst already queued (the receive cost alone), how long a lone
// frame takes from the sender's call to the receiver's handler on an idle port, and what
// is lost of a trickle (a frame each 3 ms for 0.6 s) that comes while the receiver is away.
#include "packet/IPacketInterfaceFactory.h"

#include "TestFrames.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int kBurst = 1000;
using PortPtr = std::unique_ptr<IPacketInterface, PacketInterfaceReleaser>;

struct CountingReceiver : IPacketReceiver {
    bool PacketIndication(const CMACAddress&, const IPacket& packet) override {
        bytes += packet.Size();
        return ++count >= target;
    }
    int count = 0;
    int target = kBurst;
    unsigned long bytes = 0;
};

class Bed {
public:
    Bed() : veth(&near, &far) {
        nearMac = CMACAddress(veth.NearMac());
        farMac = CMACAddress(veth.FarMac());
        near.Run([&] { sender.reset(PacketInterfaceFactory().CreatePacketInterface(veth.NearName())); });
        far.Run([&] { receiver.reset(PacketInterfaceFactory().CreatePacketInterface(veth.FarName())); });
        std::unique_ptr<IPacketFilter, PacketFilterReleaser> filter(
            PacketInterfaceFactory().CreatePacketFilter(PacketFilterIds::KwelFilter));
        sender->SetPacketFilter(*filter);
        receiver->SetPacketFilter(*filter);
    }

    // Receives until `count` frames came or a second passed without one; frames received.
    int Receive(int count) {
        CountingReceiver counter;
        counter.target = count;
        while (counter.count < count) {
            int before = counter.count;
            if (!receiver->ReceivePackets(counter, 1000) && counter.count == before)
                break;
        }
        return counter.count;
    }

    vxtest::NetNamespace near, far;
    vxtest::VethPair veth;
    CMACAddress nearMac = CMACAddress::Null(), farMac = CMACAddress::Null();
    PortPtr sender, receiver;
};

// The test bed, or null (and the benchmark marked skipped) without root.
std::unique_ptr<Bed> MakeBed(benchmark::State& state) {
    if (!vxtest::IsRoot()) {
        state.SkipWithError("needs root");
        return nullptr;
    }
    return std::make_unique<Bed>();
}

// A frame of the benchmark's size from the near end to the far end.
vxtest::TestFrame BurstFrame(const Bed& bed, const benchmark::State& state) {
    return vxtest::TestFrame(bed.farMac, bed.nearMac, 0x88E1,
                             std::vector<unsigned char>(state.range(0) - 14, 0x5A));
}

void SendBurst(Bed& bed, const vxtest::TestFrame& frame) {
    for (int i = 0; i < kBurst; ++i)
        bed.sender->SendPacket(bed.nearMac, frame);
}

void CountFrameRate(benchmark::State& state) {
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * kBurst, benchmark::Counter::kIsRate);
}

void BM_SendBurst(benchmark::State& state) {
    std::unique_ptr<Bed> bed = MakeBed(state);
    if (!bed)
        return;
    const vxtest::TestFrame frame = BurstFrame(*bed, state);
    for (auto _ : state) {
        SendBurst(*bed, frame);
        state.PauseTiming();
        bed->Receive(kBurst); // keep the far queue from filling
        state.ResumeTiming();
    }
    CountFrameRate(state);
}

// Bursts received as they are sent, or (`queuedFirst`) only once all of them are queued,
// which times the receive alone.
void ReceiveBursts(benchmark::State& state, bool queuedFirst) {
    std::unique_ptr<Bed> bed = MakeBed(state);
    if (!bed)
        return;
    const vxtest::TestFrame frame = BurstFrame(*bed, state);
    long lost = 0;
    for (auto _ : state) {
        if (queuedFirst)
            state.PauseTiming();
        SendBurst(*bed, frame);
        if (queuedFirst) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30)); // all of it queued
            state.ResumeTiming();
        }
        lost += kBurst - bed->Receive(kBurst);
    }
    CountFrameRate(state);
    state.counters["lost"] = double(lost);
}

void BM_SendAndReceiveBurst(benchmark::State& state) {
    ReceiveBursts(state, false);
}

void BM_ReceiveQueuedBurst(benchmark::State& state) {
    ReceiveBursts(state, true);
}

void BM_IdleFrameLatency(benchmark::State& state) {
    std::unique_ptr<Bed> bed = MakeBed(state);
    if (!bed)
        return;
    const vxtest::TestFrame frame = BurstFrame(*bed, state);
    double longest = 0;
    long lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // an idle port
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bed->sender->SendPacket(bed->nearMac, frame);
        lost += 1 - bed->Receive(1);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        longest = std::max(longest, took.count());
    }
    state.counters["longest_ms"] = longest;
    state.counters["lost"] = double(lost);
}

void BM_TrickleWhileAway(benchmark::State& state) {
    std::unique_ptr<Bed> bed = MakeBed(state);
    if (!bed)
        return;
    const vxtest::TestFrame frame = BurstFrame(*bed, state);
    constexpr int kTrickle = 200;
    long lost = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTrickle; ++i) {
            bed->sender->SendPacket(bed->nearMac, frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        lost += kTrickle - bed->Receive(kTrickle);
    }
    state.counters["lost"] = double(lost);
}

} // namespace

BENCHMARK(BM_SendBurst)->Arg(60)->Arg(1514)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendAndReceiveBurst)->Arg(60)->Arg(1514)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveQueuedBurst)
    ->Arg(60)
    ->Arg(1514)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IdleFrameLatency)->Arg(60)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrickleWhileAway)->Arg(60)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
