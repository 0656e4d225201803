/*
 * Builds the headers the simulator puts before its messages and splits long version 1 messages.
 * Each header function starts from a shorter one and adds its fields behind it. The ethertype is
 * big-endian and the message type little-endian, so they need different Put functions.
 */
#include "SimFrame.h"

namespace sim {

const uint8_t kIntellonOui[3] = {0x00, 0xB0, 0x52};
const uint8_t kGigleOui[3] = {0x00, 0x1F, 0x84};

Bytes EthHeader(const CMACAddress& dst, const CMACAddress& src, uint16_t ethertype) {
    Bytes b(14, 0);
    PutMac(b, 0, dst);
    PutMac(b, 6, src);
    Put16Be(b, 12, ethertype);
    return b;
}

Bytes HpavVsHeader(const CMACAddress& dst, const CMACAddress& src, uint16_t mmtype, const uint8_t* oui) {
    Bytes b = EthHeader(dst, src, kEtherHpav);
    Put8(b, 14, 0);
    Put16(b, 15, mmtype);
    for (int i = 0; i < 3; ++i)
        Put8(b, 17 + static_cast<size_t>(i), oui[i]);
    return b;
}

Bytes HpavV1Header(const CMACAddress& dst, const CMACAddress& src, uint16_t mmtype) {
    Bytes b = EthHeader(dst, src, kEtherHpav);
    Put8(b, 14, 1);
    Put16(b, 15, mmtype);
    Put8(b, 17, 0);
    Put8(b, 18, 0);
    return b;
}

Bytes HpavV1VsHeader(const CMACAddress& dst, const CMACAddress& src, uint16_t mmtype, const uint8_t* oui,
                     uint16_t ethertype) {
    Bytes b = HpavV1Header(dst, src, mmtype);
    // Replaces the ethertype HpavV1Header has put there, so that the same layout can go out under
    // another one.
    Put16Be(b, 12, ethertype);
    for (int i = 0; i < 3; ++i)
        Put8(b, 19 + static_cast<size_t>(i), oui[i]);
    return b;
}

std::vector<Bytes> HpavFragments(const Bytes& message, size_t payload, uint8_t sequence) {
    // A message that fits is returned unchanged, without the sequence number, and its
    // fragmentation bytes stay as they were.
    if (message.size() <= 19 || payload == 0 || message.size() - 19 <= payload)
        return {message};
    size_t total = message.size() - 19;
    size_t count = (total + payload - 1) / payload;
    // The last index has four bits, so 16 fragments are the limit and a longer message gets larger
    // pieces. With 30000 bytes and a payload of 1400, 22 would be needed; the payload becomes 1875
    // and the count 16.
    if (count > 16) {
        payload = (total + 15) / 16;
        count = (total + payload - 1) / payload;
    }
    std::vector<Bytes> fragments;
    for (size_t k = 0; k < count; ++k) {
        // Bytes 17 and 18 are not copied from the message; each fragment gets its own pair.
        Bytes f(message.begin(), message.begin() + 17);
        f.push_back(sequence);
        f.push_back(static_cast<uint8_t>(((count - 1) << 4) | k));
        size_t from = 19 + k * payload;
        size_t to = from + payload < message.size() ? from + payload : message.size();
        f.insert(f.end(), message.begin() + static_cast<long>(from), message.begin() + static_cast<long>(to));
        fragments.push_back(f);
    }
    return fragments;
}

} // namespace sim
