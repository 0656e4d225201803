// Replies of TV/satellite adapters come from any host of the subnet. The input scripts
// the replies to the sequence's commands: each record is a control byte, a big-endian
// length and that many reply bytes; the control byte can make the header's length,
// code and status right (to get past the checks into the record handling), send the
// reply from another address, and send a second copy. Whatever the replies hold, the
// sequence must send its commands in order, write only a record with the new address,
// netmask and a valid CRC built from the read reply, verify exactly what it wrote, and
// reboot only after a verify.
#include "network/KwelTvSat.h"

#include "log/debug.h"
#include "ipdevices/FakeUdpSockets.h"
#include "support/FakeClock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const uint32_t kAdapter = 0x0201A8C0; // 192.168.1.2
const uint32_t kOther = 0x0301A8C0;
const uint32_t kBroadcast = 0xFF01A8C0;
const CMACAddress kMac(0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01);
const uint16_t kSequence[] = {KwelTvSat::cCmdConnect, KwelTvSat::cCmdNvsEepromRead,
                              KwelTvSat::cCmdNvsEepromWrite, KwelTvSat::cCmdNvsEepromVerify,
                              KwelTvSat::cCmdReboot};

struct Scripted {
    uint8_t control = 0;
    std::string bytes;
};

std::vector<Scripted> Parse(const uint8_t* data, size_t size) {
    std::vector<Scripted> replies;
    size_t at = 0;
    while (at + 3 <= size && replies.size() < 5) {
        Scripted reply;
        reply.control = data[at];
        const size_t length =
            std::min<size_t>(static_cast<size_t>(data[at + 1] << 8 | data[at + 2]), size - at - 3);
        reply.bytes.assign(reinterpret_cast<const char*>(data + at + 3), length);
        replies.push_back(reply);
        at += 3 + length;
    }
    return replies;
}

uint16_t Be16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (set_debug_file(nullptr), true);
    (void)quiet;
    std::vector<Scripted> replies = Parse(data, size);
    vxtest::FakeClock clock;
    auto udp = std::make_shared<vxtest::FakeUdpSockets>(clock);
    size_t next = 0;
    std::string readReply;
    udp->onSend = [&](const vxtest::FakeUdpSockets::Sent& sent) {
        if (next >= replies.size())
            return;
        Scripted& reply = replies[next++];
        std::string bytes = reply.bytes;
        const uint16_t code = Be16(sent.data, sent.data.size() == 4 ? 2 : 22);
        if ((reply.control & 1) && bytes.size() >= 2) {
            bytes[0] = static_cast<char>(bytes.size() >> 8);
            bytes[1] = static_cast<char>(bytes.size() & 0xFF);
        }
        if ((reply.control & 2) && bytes.size() >= 4) {
            bytes[2] = static_cast<char>(code >> 8);
            bytes[3] = static_cast<char>(code & 0xFF);
        }
        if ((reply.control & 4) && bytes.size() >= 6)
            bytes[4] = bytes[5] = 0;
        if (code == KwelTvSat::cCmdNvsEepromRead)
            readReply = bytes;
        platform::DatagramInfo info;
        info.source = (reply.control & 8) ? kOther : kAdapter;
        udp->Queue(sent.fd, bytes, info);
        if (reply.control & 16) {
            info.source = kAdapter;
            udp->Queue(sent.fd, bytes, info);
        }
    };

    KwelTvSat::Context context;
    context.system = udp;
    context.clock = clock.AsFunction();
    const bool ok = KwelTvSat_SetIpConfig(kBroadcast, kMac, "192.168.1.50", "255.255.255.0", context);

    const std::vector<vxtest::FakeUdpSockets::Sent> sent = udp->TakeSent();
    Check(sent.size() <= 5);
    for (size_t i = 0; i < sent.size(); ++i) {
        const bool reboot = kSequence[i] == KwelTvSat::cCmdReboot;
        Check(sent[i].address == kBroadcast && sent[i].port == KwelTvSat::kPort);
        Check(Be16(sent[i].data, reboot ? 2 : 22) == kSequence[i]);
        Check(reboot ? sent[i].data.size() == 4
                     : sent[i].data.compare(4, 6, static_cast<const char*>(kMac), 6) == 0);
    }
    Check(ok == (sent.size() == 5));
    if (sent.size() >= 3) {
        const std::string block = sent[2].data.substr(32);
        Check(block.size() == KwelTvSat::kEepromBlockSize);
        Check(readReply.size() >= 48);
        // The record as the sequence must write it, from the read reply.
        std::string expected = readReply.substr(16, KwelTvSat::kEepromBlockSize);
        expected.resize(KwelTvSat::kEepromBlockSize, '\0');
        expected[20] = static_cast<char>(expected[20] & ~1);
        expected.replace(24, 8, std::string("\xFF\xFF\xFF\x00\xC0\xA8\x01\x32", 8));
        KwelTvSat::NvsUserData record;
        std::memcpy(&record, expected.data(), sizeof record);
        KwelTvSat::InsertUserDataCrc(&record);
        expected.replace(0, sizeof record, reinterpret_cast<const char*>(&record), sizeof record);
        Check(block == expected);
        if (sent.size() >= 4)
            Check(sent[3].data.substr(32) == block);
    }
    return 0;
}
