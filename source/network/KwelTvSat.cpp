/*
 * Gives a streaming adapter a static address by rewriting one record of its EEPROM.
 * KwelTvSat_SetIpConfig runs the exchanges in a fixed order through Step, which adds the stop
 * check and the status check to ExecuteCommand; that in turn sends, lets AwaitReply collect one
 * datagram and CheckReply compare it with the command. All exchanges share one socket and one
 * Reply, and each exchange overwrites that Reply, so the adapter's address and the record it sent
 * are taken out before the next command.
 */
#include "network/KwelTvSat.h"

#include "log/debug.h"
#include "ipdevices/HttpRequest.h"
#include "ipdevices/IpDeviceLimits.h"
#include "messages/CIPAddress.h"
#include "util/OsTime.h"

#include <algorithm>
#include <arpa/inet.h>
#include <boost/crc.hpp>
#include <cstring>

namespace KwelTvSat {
namespace {

using Crc32Mpeg2 = boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false>;

// Waits are cut into slices of this length so that the stop flag is seen in time.
const unsigned long kWaitSliceMs = 100;

// A null stop flag means that the sequence cannot be stopped from outside.
bool Stopped(const Context& context) {
    return context.stop && context.stop->load();
}

uint64_t Now(const Context& context) {
    return context.clock ? context.clock() : util::osGetTickCount();
}

// Waits for a datagram from `onlyFrom` (any sender when unset) until the reply wait has
// passed; false when none came or the stop flag was set.
bool AwaitReply(ZrvUdpSocket& socket, Reply& reply, std::optional<uint32_t> onlyFrom,
                const Context& context) {
    // The wait is measured from this one start, so dropped datagrams do not lengthen it. With a
    // wait of 1000 ms, a stray datagram at 950 ms leaves one last slice of 50 ms instead of 100.
    const uint64_t start = Now(context);
    bool toldIgnored = false;
    while (!Stopped(context)) {
        const uint64_t waited = Now(context) - start;
        if (waited >= context.replyWaitMs)
            return false;
        // Without this, a short datagram would leave bytes of an earlier reply behind its end in
        // the shared buffer.
        reply.bytes.fill(0);
        uint32_t sender = 0;
        uint16_t senderPort = 0;
        const size_t got = socket.ReceiveFrom(reply.bytes.data(), reply.bytes.size(), sender, senderPort,
                                              std::min(kWaitSliceMs, context.replyWaitMs - waited));
        // Zero stands for an elapsed slice, a failed receive and an empty datagram alike; the loop
        // then checks the stop flag and the time again.
        if (got == 0)
            continue;
        // One log line per wait is enough, however many datagrams other senders deliver.
        if (onlyFrom && sender != *onlyFrom) {
            if (!toldIgnored)
                debug("[kweltvsatlib] Ignoring a reply from %s\n", CIPAddress(sender).ToString().c_str());
            toldIgnored = true;
            continue;
        }
        reply.length = got;
        reply.sender = sender;
        return true;
    }
    debug("[kweltvsatlib] Stopped while waiting for a response\n");
    return false;
}

bool ParseDottedQuad(const std::string& text, uint32_t& address) {
    in_addr parsed{};
    // Four decimal numbers 0 to 255 joined by dots, nothing else (no NUL byte inside).
    if (text.size() > 15 || text.find('\0') != std::string::npos ||
        inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

template <typename Command>
void SetUserDataRange(Command& command) {
    // The write must cover exactly the range that was read, so both commands get their range here
    // and the verify inherits it by copy.
    command.offset.Set(kUserDataOffset);
    command.length.Set(kUserDataSize);
}

// One step of the sequence: the exchange, and the reply's status 0. `sent` tells whether
// the command went out (a stopped sequence sends nothing more).
bool Step(const char* name, ZrvUdpSocket& socket, uint32_t broadcast, uint16_t code, RequestHeader* command,
          uint16_t length, Reply& reply, const CMACAddress& mac, std::optional<uint32_t> onlyFrom,
          const Context& context, bool* sent = nullptr) {
    if (Stopped(context))
        return false;
    // Set before the exchange, so a send that fails counts too: the caller then reports a possible
    // write rather than miss a real one.
    if (sent)
        *sent = true;
    debug("[kweltvsatlib] calling ExecuteCommand( ... %s ... )\n", name);
    // The status is looked at only once the exchange is accepted. A matching reply of 4 or 5 bytes
    // passes ExecuteCommand but fails here, since the status field ends at byte 6.
    return ExecuteCommand(socket, broadcast, code, command, length, reply, &mac, onlyFrom, context) &&
           reply.Succeeded();
}

// Returns false in every case, so that a caller can log and leave in one statement.
bool Failed(bool recordMayBeWritten) {
    if (recordMayBeWritten)
        debug("[kweltvsatlib] The new address may have been written to the adapter's EEPROM\n");
    debug("[kweltvsatlib] FAILED!\n");
    return false;
}

} // namespace

// The order matters: length and code fill the first 4 bytes, so neither is read before that many
// have come. The length field is a lower bound only: 12 bytes received with 16 in the header are
// refused, while 20 bytes go on to the code check.
ReplyCheck CheckReply(const Reply& reply, uint16_t code) {
    if (reply.length < 4)
        return ReplyCheck::too_small;
    if (reply.length < reply.Header().length.Get())
        return ReplyCheck::shorter_than_header;
    if (reply.Header().code.Get() != code)
        return ReplyCheck::other_code;
    return ReplyCheck::ok;
}

// With no reflection and no final XOR the checksum equals the register, so the result can be
// passed back in as `crc`. Starting at 0xFFFFFFFF and feeding a buffer byte by byte gives the same
// value as CalcCrc.
uint32_t CalcCrcHelp(uint32_t crc, unsigned char byte) {
    Crc32Mpeg2 engine(crc);
    engine.process_byte(byte);
    return engine.checksum();
}

// For a length of 0 the preset comes back unchanged: 0xFFFFFFFF.
uint32_t CalcCrc(const unsigned char* data, size_t length) {
    Crc32Mpeg2 engine;
    engine.process_bytes(data, length);
    return engine.checksum();
}

void InsertUserDataCrc(NvsUserData* record) {
    // The checksum covers its own field, so that field needs a fixed content first; otherwise the
    // old CRC would flow into the new one.
    record->crc.Set(0xBEEFBABE);
    // CalcCrc finishes before Set stores its result, so it still sees the placeholder. A change to
    // the record after this point makes the CRC stale.
    record->crc.Set(CalcCrc(reinterpret_cast<const unsigned char*>(record), sizeof(NvsUserData)));
}

bool BuildWriteBlock(const Reply& readReply, uint32_t address, uint32_t netmask,
                     unsigned char (&block)[kEepromBlockSize]) {
    // At least 16 + 32 = 48 bytes are needed, which also keeps the subtraction below from wrapping
    // around.
    if (readReply.length < kReplyDataOffset + kUserDataSize)
        return false;
    // A reply of 272 bytes or more fills the whole block; one of 100 bytes supplies 84, and the
    // other 172 stay zero.
    const size_t available = std::min(kEepromBlockSize, readReply.length - kReplyDataOffset);
    std::memset(block, 0, sizeof block);
    std::memcpy(block, readReply.bytes.data() + kReplyDataOffset, available);
    auto* record = reinterpret_cast<NvsUserData*>(block);
    // Only bit 0 changes, for example 0x83 becomes 0x82; the other flags go back as the adapter
    // sent them.
    record->flags = static_cast<unsigned char>(record->flags & ~1u);
    // Both values are already in network order, so they are copied as they stand, without a BE32
    // conversion.
    std::memcpy(record->netmask, &netmask, sizeof record->netmask);
    std::memcpy(record->address, &address, sizeof record->address);
    InsertUserDataCrc(record);
    return true;
}

bool ExecuteCommand(ZrvUdpSocket& socket, uint32_t broadcast, uint16_t code, RequestHeader* command,
                    uint16_t length, Reply& reply, const CMACAddress* target,
                    std::optional<uint32_t> onlyFrom, const Context& context) {
    // This length leaves out the envelope, which carries its own. An EEPROM command has 268 here
    // and 288 in the envelope; the connect has 10 and 30.
    command->length.Set(length);
    command->code.Set(code);
    const auto* bytes = reinterpret_cast<const unsigned char*>(command);
    // Zero-filled, because the envelope's last 10 bytes are not written below and have to go out
    // as zeros.
    std::array<unsigned char, kMaxDatagram> envelope{};
    size_t size = length;
    if (target) {
        // Leaves at most 1472 - 20 = 1452 bytes for an enveloped command.
        if (size + kEnvelopeSize > kMaxDatagram) {
            debug("[kweltvsatlib] Command too large for broadcast\n");
            return false;
        }
        auto* head = reinterpret_cast<Envelope*>(envelope.data());
        head->length.Set(static_cast<uint16_t>(size + kEnvelopeSize));
        head->tag.Set(kEnvelopeTag);
        std::memcpy(head->target, static_cast<const unsigned char*>(*target), sizeof head->target);
        std::memcpy(envelope.data() + kEnvelopeSize, bytes, size);
        bytes = envelope.data();
        size += kEnvelopeSize;
    }
    if (!socket.Send(bytes, size, broadcast, kPort)) {
        debug("[kweltvsatlib] Error sending packet\n");
        return false;
    }
    debug("[kweltvsatlib] %d bytes sent\n", static_cast<int>(size));

    // Forgets the previous exchange, so that after a timeout the log shows 0 bytes and no caller
    // finds an old length or sender.
    reply.length = 0;
    reply.sender = 0;
    const bool received = AwaitReply(socket, reply, onlyFrom, context);
    debug("[kweltvsatlib] %d bytes received\n", static_cast<int>(reply.length));
    if (!received) {
        // When the stop flag ended the wait, AwaitReply has logged that already.
        if (!Stopped(context))
            debug("[kweltvsatlib] Timeout while waiting for response to command (0x%04x)\n", code);
        return false;
    }
    switch (CheckReply(reply, code)) {
    case ReplyCheck::ok:
        return true;
    case ReplyCheck::too_small:
        debug("[kweltvsatlib] Packet length (%d) is too small\n", static_cast<int>(reply.length));
        return false;
    case ReplyCheck::shorter_than_header:
        debug("[kweltvsatlib] Packet length (%d) is smaller than length in header (%d)\n",
              static_cast<int>(reply.length), static_cast<int>(reply.Header().length.Get()));
        return false;
    case ReplyCheck::other_code:
        // The adapter may answer its reboot with code 3; that is no mismatch worth a line.
        if (!(code == cCmdReboot && reply.Header().code.Get() == 3))
            debug("[kweltvsatlib] Response (0x%04x) does not match command (0x%04x)\n",
                  reply.Header().code.Get(), code);
        return false;
    }
    return false;
}

uint32_t BroadcastAddressOf(uint32_t interfaceAddress, uint32_t interfaceNetmask) {
    return interfaceAddress | ~interfaceNetmask;
}

} // namespace KwelTvSat

bool KwelTvSat_SetIpConfig(uint32_t broadcast, const CMACAddress& mac, const std::string& addressText,
                           const std::string& netmaskText, const KwelTvSat::Context& context) {
    using namespace KwelTvSat;
    uint32_t address = 0;
    uint32_t netmask = 0;
    if (!ParseDottedQuad(addressText, address) || !ParseDottedQuad(netmaskText, netmask)) {
        debug("[kweltvsatlib] Not an IPv4 address and netmask: %s %s\n", LogText(addressText, 64).c_str(),
              LogText(netmaskText, 64).c_str());
        return Failed(false);
    }
    // The commands go to the subnet broadcast of a host interface: never to this host,
    // "this network", a multicast group or every network at once.
    if (!IsHttpDestinationAllowed(broadcast)) {
        debug("[kweltvsatlib] Not a subnet broadcast address: %s\n",
              CIPAddress(broadcast).ToString().c_str());
        return Failed(false);
    }
    ZrvUdpSocket socket(context.system);
    socket.Open(0); // a failure shows at the first send
    Reply reply;

    ConnectCommand connect{};
    connect.payload[5] = 0x1E;
    // The adapter's address is not known before it answers, so no sender filter can be given yet.
    if (!Step("cCmdConnect", socket, broadcast, cCmdConnect, &connect.header, sizeof connect, reply, mac,
              std::nullopt, context))
        return Failed(false);
    // From here on only the adapter that answered is listened to.
    const uint32_t adapter = reply.sender;

    EepromCommand read{};
    SetUserDataRange(read);
    EepromCommand write{};
    SetUserDataRange(write);
    // BuildWriteBlock runs only after a reply with status 0, and must run before the write, whose
    // answer replaces the record in `reply`.
    if (!Step("cCmdNvsEepromRead", socket, broadcast, cCmdNvsEepromRead, &read.header, sizeof read, reply,
              mac, adapter, context) ||
        !BuildWriteBlock(reply, address, netmask, write.data))
        return Failed(false);

    // The record is written once, and only after a complete read; a write that was sent
    // may have taken effect whatever its answer.
    EepromCommand verify = write;
    bool writeSent = false;
    if (!Step("cCmdNvsEepromWrite", socket, broadcast, cCmdNvsEepromWrite, &write.header, sizeof write, reply,
              mac, adapter, context, &writeSent))
        return Failed(writeSent);
    // The copy was taken before the write went out, so it holds the same range and data;
    // ExecuteCommand gives it its own code. By now the write has been answered with success, so
    // any failure here reports a possible write.
    if (!Step("cCmdNvsEepromVerify", socket, broadcast, cCmdNvsEepromVerify, &verify.header, sizeof verify,
              reply, mac, adapter, context))
        return Failed(true);

    RebootCommand reboot{};
    debug("[kweltvsatlib] calling ExecuteCommand( ... cCmdReboot ... )\n");
    // Called without Step because neither the answer nor its status changes the outcome once the
    // verify has passed. No stop check comes first either: if the flag is set after the verify,
    // the reboot is still sent and only the wait for its answer is cut short. The null target
    // sends the bare 4 bytes without an envelope.
    ExecuteCommand(socket, broadcast, cCmdReboot, &reboot.header, sizeof reboot, reply, nullptr, adapter,
                   context);
    debug("[kweltvsatlib] SUCCESSFULL!\n");
    return true;
}
