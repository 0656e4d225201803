// Received IPv4 frames are outside input: the Hello tests and accessors must stay within
// the frame and the record whatever the bytes say. The input is used as it is, and again
// with its IPv4 header checksum and (unless absent) its UDP checksum made right, so that
// the fuzzer's time goes into the Hello behind them.
#include "FuzzFrames.h"
#include "mme/TarvoDispatcher.h"

#include <cstddef>
#include <cstdint>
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

// One's complement sum of big-endian 16-bit words (RFC 1071).
uint32_t SumWords(const unsigned char* p, size_t length, uint32_t sum) {
    for (size_t i = 0; i < length; i += 2)
        sum += static_cast<uint32_t>(p[i] << 8 | (i + 1 < length ? p[i + 1] : 0));
    return sum;
}

uint16_t Complement(uint32_t sum) {
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void PutBE16(unsigned char* p, uint16_t value) {
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

// The frame with a correct checksum over the 20-byte IPv4 header and, where the UDP
// length lies within the frame and the checksum is not 0 (absent), over the pseudo-header
// and the datagram.
std::vector<unsigned char> WithChecksums(const uint8_t* data, size_t size) {
    std::vector<unsigned char> frame(data, data + size);
    if (size < cUdpOffset)
        return frame;
    unsigned char* ip = frame.data() + cIpOffset;
    PutBE16(ip + 10, 0);
    PutBE16(ip + 10, Complement(SumWords(ip, cIpHeaderLength, 0)));
    if (size < cUdpOffset + 8)
        return frame;
    unsigned char* udp = frame.data() + cUdpOffset;
    const size_t udpLength = static_cast<size_t>(udp[4] << 8 | udp[5]);
    if (udpLength < 8 || udpLength > size - cUdpOffset || (udp[6] == 0 && udp[7] == 0))
        return frame;
    const unsigned char pseudo[12] = {ip[12], ip[13], ip[14], ip[15], ip[16], ip[17],
                                      ip[18], ip[19], 0,      ip[9],  udp[4], udp[5]};
    PutBE16(udp + 6, 0);
    const uint16_t sum = Complement(SumWords(udp, udpLength, SumWords(pseudo, sizeof pseudo, 0)));
    PutBE16(udp + 6, sum == 0 ? 0xFFFF : sum);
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
