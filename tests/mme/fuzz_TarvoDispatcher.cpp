// Received IPv4 frames are outside input: the Hello tests and accessors must stay within
// the frame and the record whatever the bytes say.
#include "mme/TarvoDispatcher.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class Reader : public Tarvo::CDispatcher {
public:
    uint64_t sink = 0;
    void OnTarvoHello(const CMACAddress&, const Tarvo::CHello& hello) override {
        sink += hello.GetStreamingFileName().size() + hello.GetStreamingPort() + hello.GetChannel() +
                hello.IsServer() + hello.GetIpAddress() + hello.GetAddress()[0];
    }
};

class OwnedFrame : public IPacket {
public:
    OwnedFrame(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    const unsigned char* Data() const override { return m_bytes.data(); }
    unsigned long Size() const override { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    OwnedFrame frame(data, size);
    Reader reader;
    reader.Dispatch(CMACAddress(0x02, 0x00, 0x00, 0x00, 0x00, 0x01), frame);
    if (size >= 6)
        reader.Dispatch(CMACAddress(data), frame);
    return static_cast<int>(reader.sink & 0);
}
