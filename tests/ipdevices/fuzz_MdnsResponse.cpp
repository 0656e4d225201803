// Multicast DNS responses come from any host on the local network: whatever they hold,
// the browser's caches must stay within their limit and list only hosts that offer the
// device API. The input is taken once as one datagram (seeds are real responses) and
// once as a series of datagrams, each with a two-byte length in front, with ageing in
// between, so that records of several responses meet in the caches; the series then comes
// again, last datagram first, to a new browser with the standing of the first, so that
// records listed longer take the places of others (both browsers keep few records of each
// type, so that they are full soon). Standing is counted on a clock of the input's ticks.
#include "ipdevices/CSimpleMdnsSD.h"

#include "log/debug.h"
#include "support/LogCapture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const size_t kCacheRecords = 16;
const size_t kFewRecords = 2;

class FuzzBrowser : public CSimpleMdnsSD {
public:
    explicit FuzzBrowser(size_t records = kCacheRecords, std::shared_ptr<CLanRanks> ranks = nullptr)
        : CSimpleMdnsSD(Timings(), Limits(records), nullptr, std::move(ranks)), m_records(records) {}

    void Take(const uint8_t* data, size_t size, uint32_t source = 0) {
        DecodeResponse(data, size, m_nowhere, source); // follow-up questions go nowhere
        Check();
    }
    void Age(int ticks) {
        AgeCache(ticks);
        Check();
    }

private:
    static IpDeviceLimits Limits(size_t records) {
        IpDeviceLimits limits;
        limits.mdnsTypeRecords.fill(records);
        return limits;
    }
    void Check() const {
        size_t listed = 0;
        for (const Device& device : DeviceList()) {
            if (device.deviceApiPort == 0)
                std::abort();
            ++listed;
        }
        if (listed > m_records)
            std::abort();
    }

    size_t m_records;
    Sockets m_nowhere;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static FILE* sink = std::fopen("/dev/null", "w");
    set_debug_file(sink); // the log lines are built, then discarded
    vxtest::HoldNoLinesBack();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        FuzzBrowser browser;
        browser.Take(data, size);
        browser.Take(data, size); // the same again: a renewal
        browser.Age(1);
    }
    struct Part {
        const uint8_t* data;
        size_t size;
        size_t length; // as announced
    };
    std::vector<Part> series;
    for (size_t at = 0; at + 2 <= size;) {
        const size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t taken = length < size - at ? length : size - at;
        series.push_back({data + at, taken, length});
        at += taken;
    }
    uint64_t now = 0;
    auto ranks = std::make_shared<CLanRanks>(IpDeviceLimits(),
                                             std::make_shared<util::CStandingClock>([&now] { return now; }));
    {
        FuzzBrowser browser(kFewRecords, ranks);
        for (const Part& part : series) {
            browser.Take(part.data, part.size, static_cast<uint32_t>(part.length % 2));
            browser.Age(static_cast<int>(part.length % 3)); // 0, 1 or 2 ticks
            now += 1000 * (part.length % 3);
        }
    }
    FuzzBrowser next(kFewRecords, ranks);
    for (auto part = series.rbegin(); part != series.rend(); ++part)
        next.Take(part->data, part->size, static_cast<uint32_t>(part->length % 2));
    return 0;
}
