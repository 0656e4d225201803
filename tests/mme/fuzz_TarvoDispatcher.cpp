// Received IPv4 frames are outside input: the Hello tests and accessors must stay within
// the frame and the record whatever the bytes say.
#include "FuzzFrames.h"
#include "mme/TarvoDispatcher.h"

#include <cstddef>
#include <cstdint>

namespace {

class Reader : public Tarvo::CDispatcher {
public:
    uint64_t sink = 0;
    void OnTarvoHello(const CMACAddress&, const Tarvo::CHello& hello) override {
        sink += hello.GetStreamingFileName().size() + hello.GetStreamingPort() + hello.GetChannel() +
                hello.IsServer() + hello.GetIpAddress() + hello.GetAddress()[0];
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vxfuzz::FuzzWhole<Reader>(data, size, 4096);
}
