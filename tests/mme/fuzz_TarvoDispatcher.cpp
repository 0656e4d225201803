// Received IPv4 frames are outside input: the Hello tests and accessors must stay within
// the frame and the record whatever the bytes say. The input is used as it is, and again
// with its IPv4 header checksum and (unless absent) its UDP checksum made right, so that
// the fuzzer's time goes into the Hello behind them.
#include "FuzzFrames.h"
#include "mme/TarvoDispatcher.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const size_t cMaxInput = 4096;
const size_t cIpOffset = 14;
const size_t cIpHeaderLength = 20;
const size_t cUdpOffset = cIpOffset + cIpHeaderLength;

class Reader : public Tarvo::CDispatcher {
public:
    uint64_t sink = 0;
    void OnTarvoHello(const CMACAddress&, const Tarvo::CHello& hello) override {
        sink += hello.GetStreamingFileName().size() + hello.GetStreamingPort() + hello.GetChannel() +
                hello.IsServer() + hello.GetIpAddress() + hello.GetAddress()[0];
    }
};

// The frame with a correct checksum over the 20-byte IPv4 header and, where the UDP
// length lies within the frame and the checksum is not 0 (absent), over the pseudo-header
// and the datagram.
std::vector<unsigned char> WithChecksums(const uint8_t* data, size_t size) {
    std::vector<unsigned char> frame(data, data + size);
    if (size < cUdpOffset)
        return frame;
    unsigned char* ip = frame.data() + cIpOffset;
    ip[10] = ip[11] = 0;
    const uint16_t ipSum = static_cast<uint16_t>(~Tarvo::IPHdr::Checksum(ip, cIpHeaderLength, 0));
    std::memcpy(ip + 10, &ipSum, 2);
    if (size < sizeof(Tarvo::UDPHdr))
        return frame;
    Tarvo::UDPHdr& udp = *reinterpret_cast<Tarvo::UDPHdr*>(frame.data());
    const size_t udpLength = static_cast<size_t>(udp.length[0] << 8 | udp.length[1]);
    if (udpLength < 8 || udpLength > size - cUdpOffset || (udp.checksum[0] == 0 && udp.checksum[1] == 0))
        return frame;
    udp.UpdateChecksum();
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > cMaxInput)
        return 0;
    Reader reader;
    vxfuzz::DispatchWhole(reader, data, size);
    const std::vector<unsigned char> fixed = WithChecksums(data, size);
    vxfuzz::DispatchWhole(reader, fixed.data(), fixed.size());
    return static_cast<int>(reader.sink & 0);
}
