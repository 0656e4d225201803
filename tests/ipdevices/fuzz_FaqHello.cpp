// "hello" datagrams come from any host on the local network: whatever they hold, the
// device engine must keep its list sorted and within its limit, give an address only to
// devices of the receiving interface's network, and let silent devices go. The input is one datagram (seeds
// are real hellos); the engine hears it on both ports, from the address it announces and from another, and
// ages its devices in between.
#include "ipdevices/CFaqEngine.h"
#include "ipdevices/FaqMessage.h"

#include "log/debug.h"
#include "support/LogCapture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

namespace {

const size_t kDevices = 8;
const uint32_t kReceivingNetwork = static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress("10.1.0.0")));

class FuzzEngine : public CFaqEngine {
public:
    FuzzEngine() : CFaqEngine(false, true, Timings(), Limits()) {}

    void Hear(const std::string& datagram, uint16_t port, uint32_t source) {
        OnResponse(datagram, CIPNetwork(CIPAddress("10.1.0.1"), CIPAddress("255.255.255.0")), port, source);
        Check();
    }
    void Age(uint64_t ticks) {
        AgeDevices(ticks);
        Check();
    }

private:
    static IpDeviceLimits Limits() {
        IpDeviceLimits limits;
        limits.faqDevices = kDevices;
        return limits;
    }
    void Check() const {
        const CFaqDevice* previous = nullptr;
        size_t count = 0;
        for (const CFaqDeviceIntern& device : DeviceList()) {
            if (previous && !(std::tie(previous->m_strType, previous->m_strMacAddress) <
                              std::tie(device.m_strType, device.m_strMacAddress)))
                std::abort();
            // Only a hello from the receiving interface's own network gives an address.
            if (device.m_uIpAddress != 0 && (device.m_uIpAddress & device.m_uNetmask) != kReceivingNetwork)
                std::abort();
            if (device.m_nStatusState == CFaqDeviceIntern::status_downloading || device.m_pStatusThread)
                std::abort(); // this engine downloads nothing
            previous = &device;
            ++count;
        }
        if (count > kDevices)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static FILE* sink = std::fopen("/dev/null", "w");
    set_debug_file(sink);
    vxtest::HoldNoLinesBack();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string datagram(reinterpret_cast<const char*>(data), size);
    faq::Hello hello;
    const faq::Kind kind = faq::ParseDatagram(datagram, hello);
    const uint32_t announced = static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress(hello.address)));

    FuzzEngine engine;
    engine.Hear(datagram, CFaqEngine::m_usFaqPort, announced);
    engine.Hear(datagram, 0, announced);
    engine.Age(60);
    engine.Hear(datagram, 0, static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress("10.1.0.99"))));
    if (kind != faq::Kind::hello && !engine.DeviceList().empty())
        std::abort();
    engine.Age(200);
    if (!engine.DeviceList().empty()) // every device has been silent for longer than it may
        std::abort();
    return 0;
}
