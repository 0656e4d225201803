#pragma once

#include "network/ZrvUdpSocket.h"
#include "packet/CMACAddress.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class CUdpSockets;
}

// The UDP command protocol of TV/satellite streaming adapters, which keep their static
// IPv4 address and netmask in a 32-byte user record of their EEPROM: commands go to the
// subnet broadcast address of the host interface that heard the adapter, port 11111,
// each but the reboot inside an envelope that names the adapter by its MAC. Numbers on
// the wire are big-endian; IPv4 addresses are in network order.
namespace KwelTvSat {

constexpr uint16_t kPort = 11111;
constexpr unsigned long kReplyWaitMs = 1000; // per command
constexpr size_t kMaxDatagram = 1472;        // envelope and command together; reply buffer
constexpr size_t kEnvelopeSize = 20;
constexpr uint16_t kEnvelopeTag = 0xC2F8;
constexpr size_t kReplyDataOffset = 16; // where a reply's data begins
constexpr uint32_t kUserDataOffset = 0x7FC0;
constexpr uint32_t kUserDataSize = 32;
constexpr size_t kEepromBlockSize = 256;

constexpr uint16_t cCmdConnect = 0x0001;
constexpr uint16_t cCmdNvsEepromRead = 0x0107;
constexpr uint16_t cCmdNvsEepromWrite = 0x0106;
constexpr uint16_t cCmdNvsEepromVerify = 0x0105;
constexpr uint16_t cCmdReboot = 0xC2F3;

#pragma pack(push, 1)
template <typename T, size_t N>
struct BigEndian {
    unsigned char bytes[N];

    T Get() const {
        T value = 0;
        for (size_t i = 0; i < N; ++i)
            value = static_cast<T>(value << 8 | bytes[i]);
        return value;
    }
    void Set(T value) {
        for (size_t i = N; i-- > 0; value = static_cast<T>(value >> 8))
            bytes[i] = static_cast<unsigned char>(value & 0xFF);
    }
};
using BE16 = BigEndian<uint16_t, 2>;
using BE32 = BigEndian<uint32_t, 4>;

// What every command begins with; ExecuteCommand fills both fields.
struct RequestHeader {
    BE16 length; // of the whole command, this header included
    BE16 code;
};

struct ConnectCommand {
    RequestHeader header;
    unsigned char payload[6]; // 00 00 00 00 00 1E
};

// Read, write and verify of the user record.
struct EepromCommand {
    RequestHeader header;
    BE32 offset; // kUserDataOffset
    BE32 length; // kUserDataSize
    unsigned char data[kEepromBlockSize];
};

struct RebootCommand {
    RequestHeader header;
};

struct Envelope {
    BE16 length; // command length + 20
    BE16 tag;    // kEnvelopeTag
    unsigned char target[6];
    unsigned char zero[10];
};

struct ReplyHeader {
    BE16 length;
    BE16 code;   // the request's
    BE16 status; // 0: success
    unsigned char reserved[10];
};

// The adapter's 32-byte user record.
struct NvsUserData {
    BE32 crc;
    unsigned char kept[16];
    unsigned char flags; // bit 0 cleared for a static address
    unsigned char kept2[3];
    unsigned char netmask[4];
    unsigned char address[4];
};
#pragma pack(pop)

static_assert(sizeof(ConnectCommand) == 10 && sizeof(EepromCommand) == 268 && sizeof(RebootCommand) == 4 &&
                  sizeof(Envelope) == kEnvelopeSize && sizeof(ReplyHeader) == kReplyDataOffset &&
                  sizeof(NvsUserData) == kUserDataSize,
              "commands and records are wire images");

// One received reply, as received (never enveloped).
struct Reply {
    std::array<unsigned char, kMaxDatagram> bytes{};
    size_t length = 0;   // bytes received
    uint32_t sender = 0; // the address it came from

    const ReplyHeader& Header() const { return *reinterpret_cast<const ReplyHeader*>(bytes.data()); }
    // At least 6 bytes with status 0.
    bool Succeeded() const { return length >= 6 && Header().status.Get() == 0; }
};

// What a reply is to the command it answers.
enum class ReplyCheck {
    ok,
    too_small,           // fewer than 4 bytes: no command code
    shorter_than_header, // fewer bytes than its length field says
    other_code,          // the code is not the command's
};
ReplyCheck CheckReply(const Reply& reply, uint16_t code);

// Where the calls go and how long each may take. The stop flag ends a wait within
// 100 ms; the clock (milliseconds) measures the reply waits.
struct Context {
    std::shared_ptr<platform::CUdpSockets> system; // null: the real calls
    std::function<uint64_t()> clock;               // null: the monotonic clock
    const std::atomic<bool>* stop = nullptr;
    unsigned long replyWaitMs = kReplyWaitMs;
};

// CRC-32/MPEG-2: polynomial 0x04C11DB7, register preset to all ones, most significant
// bit first, no reflection, no final XOR. CalcCrcHelp feeds one byte into the register.
uint32_t CalcCrcHelp(uint32_t crc, unsigned char byte);
uint32_t CalcCrc(const unsigned char* data, size_t length);

// Bytes 0-3 become BE EF BA BE, then the CRC of all 32 bytes is stored there big-endian.
void InsertUserDataCrc(NvsUserData* record);

// The data block of write and verify from the reply to the read: its 256 bytes from
// byte 16 on (zero where the reply ended), with bit 0 of the flag byte cleared, the
// address and netmask stored and the CRC inserted. False when the reply does not hold
// the whole record.
bool BuildWriteBlock(const Reply& readReply, uint32_t address, uint32_t netmask,
                     unsigned char (&block)[kEepromBlockSize]);

// One exchange: writes length and code into the command's header, sends it (inside an
// envelope to `target` when one is given) to the broadcast address, port 11111, and
// waits up to the context's reply wait for the reply. With `onlyFrom` set, datagrams
// from any other sender are dropped and the wait goes on. True when a reply came whose
// code is the command's (its status is the caller's to judge).
bool ExecuteCommand(ZrvUdpSocket& socket, uint32_t broadcast, uint16_t code, RequestHeader* command,
                    uint16_t length, Reply& reply, const CMACAddress* target,
                    std::optional<uint32_t> onlyFrom, const Context& context);

// The subnet broadcast address of a host interface (address and netmask in network
// order).
uint32_t BroadcastAddressOf(uint32_t interfaceAddress, uint32_t interfaceNetmask);

} // namespace KwelTvSat

// Writes a static IPv4 address and netmask into the user record of the adapter with
// this MAC: connect, read the record, write it changed, verify it, reboot the adapter,
// all over one socket. Only the adapter that answered the connect is listened to after
// it. Address and netmask must be dotted quads, and `broadcast` no address of this host,
// "this network", multicast or the limited broadcast; anything else fails before
// anything is sent. True when the verify succeeded (the reboot's answer is not looked at). A
// failure after the write was sent is logged as such: the record may then be written.
bool KwelTvSat_SetIpConfig(uint32_t broadcast, const CMACAddress& mac, const std::string& address,
                           const std::string& netmask, const KwelTvSat::Context& context = {});
