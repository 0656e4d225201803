// Encoding the device model: a network of 64 local adapters with 8 remotes each, every
// remote linked both ways to its local adapter.
#include "messages/CNetworkUpdate.h"
#include "messages/XmlMessageBody.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

namespace {

// Spreads the low 24 bits of the index over the last three bytes, so each device gets its own
// address: index 300 is 0x12C and gives 00:B0:52:00:01:2C.
CMACAddress MacOf(unsigned int index) {
    return CMACAddress(0x00, 0xB0, 0x52, static_cast<unsigned char>(index >> 16),
                       static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index));
}

// Works for local and remote devices alike through their common base. Name, serial number and
// address depend on the index, the other fields are the same for every device.
void FillDevice(CDevice& device, unsigned int index) {
    device.encrypted = true;
    device.type = "powerline";
    device.name = "Adapter " + std::to_string(index);
    device.network = "home";
    device.version = "7.10.5.123";
    device.date = "2024-05-01";
    device.product = "vorlix Orvanta 2 LAN";
    device.serialno = "S" + std::to_string(100000 + index);
    device.classes = {"plc", "lan"};
    device.states = {{"led", "on"}, {"standby", "off"}, {"traffic", "on"}};
    device.actions = {{"identify", {{"seconds", "30"}}}, {"reset", {{"confirm", "1"}}}};
    device.macAddress = MacOf(index);
}

// The index runs on across locals and remotes, so no address repeats. With 64 and 8 that makes 64
// * 9 = 576 devices, and each local holds 16 rate entries, two per remote.
boost::shared_ptr<CNetworkUpdate> BuildUpdate(unsigned int locals, unsigned int remotesPerLocal) {
    std::list<CLocalDevice> devices;
    unsigned int index = 0;
    for (unsigned int l = 0; l < locals; ++l) {
        CLocalDevice local;
        FillDevice(local, index++);
        for (unsigned int r = 0; r < remotesPerLocal; ++r) {
            CRemoteDevice remote;
            FillDevice(remote, index++);
            local.dataRates[{local.macAddress, remote.macAddress}] = CDataRates(512.5 + r, 480.25 + r);
            local.dataRates[{remote.macAddress, local.macAddress}] = CDataRates(470.0 + r, 500.75 + r);
            local.remotes.push_back(remote);
        }
        devices.push_back(local);
    }
    return boost::make_shared<CNetworkUpdate>(devices);
}

// The message is built once before the loop, so only the writing is timed.
void BM_EncodeNetworkUpdate(benchmark::State& state) {
    const CXmlMessage message(BuildUpdate(64, 8));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string body = SaveXmlMessageBody(message);
        // The body has the same size in every round, so the last one serves for the counter and
        // for the throughput.
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["body_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeNetworkUpdate)->Unit(benchmark::kMillisecond);

void BM_DecodeNetworkUpdate(benchmark::State& state) {
    // Encoded once up front; the loop times parsing plus creating and destroying the payload.
    const std::string body = SaveXmlMessageBody(CXmlMessage(BuildUpdate(64, 8)));
    for (auto _ : state) {
        auto payload = LoadXmlMessageBody(body);
        benchmark::DoNotOptimize(payload.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeNetworkUpdate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
