// Multicast DNS responses come from any host on the local network: whatever they hold,
// the browser's caches must stay within their limit and list only hosts that offer the
// device API. The input is taken once as one datagram (seeds are real responses) and
// once as a series of datagrams, each with a two-byte length in front, with ageing in
// between, so that records of several responses meet in the caches.
#include "ipdevices/CSimpleMdnsSD.h"

#include "log/debug.h"
#include "support/LogCapture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const size_t kCacheRecords = 16;

class FuzzBrowser : public CSimpleMdnsSD {
public:
    FuzzBrowser() : CSimpleMdnsSD(Timings(), Limits()) {}

    void Take(const uint8_t* data, size_t size) {
        DecodeResponse(data, size, m_nowhere, 0); // follow-up questions go nowhere
        Check();
    }
    void Age(int ticks) {
        AgeCache(ticks);
        Check();
    }

private:
    static IpDeviceLimits Limits() {
        IpDeviceLimits limits;
        limits.mdnsTypeRecords.fill(kCacheRecords);
        return limits;
    }
    void Check() const {
        size_t listed = 0;
        for (const Device& device : DeviceList()) {
            if (device.deviceApiPort == 0)
                std::abort();
            ++listed;
        }
        if (listed > kCacheRecords)
            std::abort();
    }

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
    FuzzBrowser browser;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t taken = length < size - at ? length : size - at;
        browser.Take(data + at, taken);
        at += taken;
        browser.Age(static_cast<int>(length % 3)); // 0, 1 or 2 ticks
    }
    return 0;
}
