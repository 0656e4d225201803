// Building the device tree from the monitor's tables under the default budget of links
// that remotes report: a home network of 64 adapters seen through 16 local adapters, and
// floods of invented local adapters, each listing its own remotes or all the same ones.
//
//   bench_DeviceTreeBuilder
//
// Arguments of each run: local adapters, remotes per local adapter, links each remote
// reports, and whether the local adapters list the same remotes (1) or each its own (0).
#include "DeviceTreeFixtures.h"
#include "util/CSettings.h"

#include <benchmark/benchmark.h>

using namespace treetest;

namespace {

CMACAddress MacOf(unsigned char group, size_t index) {
    return CMACAddress(0x02, 0x56, 0x58, group, static_cast<unsigned char>(index >> 8),
                       static_cast<unsigned char>(index));
}

// `count` remotes MacOf(group, first...), each reporting links to the `peers` adapters
// that follow it.
std::list<CKwelRemoteDevice> Remotes(unsigned char group, size_t first, size_t count, size_t peers) {
    AdapterInfo info;
    info.mft = "vorlix B";
    std::list<CKwelRemoteDevice> remotes;
    for (size_t n = first; n < first + count; ++n) {
        std::map<CMACAddress, Rates> links;
        for (size_t k = 1; k <= peers; ++k)
            links[MacOf(group, n + k)] = {10, 20, 0, 0};
        remotes.push_back(Remote(MacOf(group, n), kPanther, info, {100, 90, 0, 0}, links));
    }
    return remotes;
}

// Local adapters listed in the reverse order of their standing, so that seniority is sorted.
Snapshot Flood(size_t locals, size_t remotes, size_t peers, bool shared) {
    Snapshot snapshot;
    snapshot.linkBudget = util::CSettings().TreeRemoteLinkBudget();
    const std::list<CKwelRemoteDevice> same = Remotes(2, 0, remotes, peers);
    for (size_t n = 0; n < locals; ++n) {
        AdapterInfo info;
        info.mft = "vorlix A";
        info.standing = n + 1;
        snapshot.locals.push_back(Local(CMACAddress(0x02, 0, 0, 0, 0, 1), MacOf(1, n), kPanther, info,
                                        shared ? same : Remotes(3, n * remotes, remotes, peers)));
    }
    return snapshot;
}

// A home network of 64 adapters, 16 of them local, each remote reporting a link to every
// other adapter.
Snapshot Home() {
    Snapshot snapshot;
    snapshot.linkBudget = util::CSettings().TreeRemoteLinkBudget();
    for (size_t n = 0; n < 16; ++n) {
        AdapterInfo info;
        info.mft = "vorlix A";
        info.standing = 16 - n;
        std::list<CKwelRemoteDevice> remotes;
        for (const CKwelRemoteDevice& remote : Remotes(1, 0, 64, 63))
            if (remote.GetAddress() != MacOf(1, n))
                remotes.push_back(remote);
        snapshot.locals.push_back(
            Local(CMACAddress(0x02, 0, 0, 0, 0, 1), MacOf(1, n), kPanther, info, remotes));
    }
    return snapshot;
}

void Run(benchmark::State& state, const Snapshot& snapshot) {
    size_t links = 0;
    for (auto _ : state) {
        const std::list<CLocalDevice> tree = snapshot.Build();
        links = 0;
        for (const CLocalDevice& local : tree)
            links += local.dataRates.size();
        benchmark::DoNotOptimize(links);
    }
    state.counters["links_shown"] = static_cast<double>(links);
}

void BM_BuildHomeTree(benchmark::State& state) {
    Run(state, Home());
}
BENCHMARK(BM_BuildHomeTree)->Unit(benchmark::kMillisecond);

void BM_BuildFloodTree(benchmark::State& state) {
    Run(state,
        Flood(size_t(state.range(0)), size_t(state.range(1)), size_t(state.range(2)), state.range(3) != 0));
}
BENCHMARK(BM_BuildFloodTree)
    ->Args({512, 64, 8, 0})
    ->Args({512, 64, 64, 1})
    ->Args({4096, 1, 8, 0})
    ->Args({4096, 8, 8, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
