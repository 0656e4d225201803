// Flattening status objects of the shapes that cost most for their size: a long name
// above many children, a flat document of the largest size, and the largest document
// still taken (the most keys, long keys below a long prefix).
#include "ipdevices/CFaqDevice.h"

#include <benchmark/benchmark.h>
#include <string>
#include <sys/resource.h>

namespace {

std::string Children(const std::string& name, size_t count, const std::string& child) {
    std::string xml = "<" + name + ">";
    for (size_t i = 0; i < count; ++i)
        xml += child;
    return xml + "</" + name + ">";
}

std::string Shape(int which) {
    switch (which) {
    case 0: // refused: 128 KiB name around 32K children
        return Children(std::string(128 * 1024, 'n'), 32 * 1024, "<a/>");
    case 1: // refused: 1 MiB of empty elements
        return Children("status", (1 << 20) / 4 - 8, "<a/>");
    case 2: // taken: the most keys
        return Children("status", CFaqDevice::kMaxStatusEntries - 1, "<a>1</a>");
    default: // taken: 0.8 MiB of keys below a 200-byte prefix
        return Children("status", 1, Children(std::string(200, 'p'), 4000, "<a/>"));
    }
}

void BM_LoadStatusObject(benchmark::State& state) {
    const std::string xml = Shape(static_cast<int>(state.range(0)));
    CFaqDevice::CStatusObjectMap map;
    for (auto _ : state)
        benchmark::DoNotOptimize(map.Load(xml, CFaqDevice::kMaxStatusObjectBytes));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["document_bytes"] = static_cast<double>(xml.size());
    state.counters["keys"] = static_cast<double>(map.size());
    state.counters["process_peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_LoadStatusObject)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
