/*
 * Checks the parts of the adapter protocol without a network: CRC, EEPROM record, reply checks and
 * single exchanges. The fixture puts fake UDP calls and a fake clock into the Context, and every
 * datagram sent is handed to the test's answer function, whose replies are queued on the same
 * socket. ExecuteCommand then reads them as if they came from the link, and timeouts pass in
 * simulated time. The last tests look at what KwelTvSat_SetIpConfig refuses before opening a
 * socket, at a socket that fails to open, and at copies of a socket.
 */
#include "network/KwelTvSat.h"

#include "ipdevices/FakeUdpSockets.h"
#include "messages/CIPAddress.h"
#include "network/FakeTvSatAdapter.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace KwelTvSat;

namespace {

const CMACAddress kMac(0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01);
const uint32_t kAdapter = 0x0201A8C0; // 192.168.1.2 in network order

const unsigned char* Data(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Takes a std::string and not a C string because replies hold zero bytes; its size becomes the
// received length that the checks work with.
Reply ReplyOf(const std::string& bytes, uint32_t sender = kAdapter) {
    Reply reply;
    std::memcpy(reply.bytes.data(), bytes.data(), std::min(bytes.size(), reply.bytes.size()));
    reply.length = bytes.size();
    reply.sender = sender;
    return reply;
}

// Scripted UDP calls in simulated time; `answer` gives the replies to each datagram sent.
class TvSatUnitTest : public ::testing::Test {
protected:
    TvSatUnitTest() : m_udp(std::make_shared<vxtest::FakeUdpSockets>(m_clock)) {
        m_context.system = m_udp;
        m_context.clock = m_clock.AsFunction();
        // The handler looks up answer at each send, so a test may set or replace it after
        // construction. While it is unset, a datagram gets no reply and the exchange runs into its
        // timeout.
        m_udp->onSend = [this](const vxtest::FakeUdpSockets::Sent& sent) {
            if (answer)
                for (const auto& reply : answer(sent.data)) {
                    platform::DatagramInfo info;
                    // The second half of the pair is the sender's address, which the filter on the
                    // connected adapter goes by.
                    info.source = reply.second;
                    m_udp->Queue(sent.fd, reply.first, info);
                }
        };
    }

    std::function<std::vector<std::pair<std::string, uint32_t>>(const std::string&)> answer;
    // Has to stay above m_udp: members are initialised in the order of declaration, and the fake
    // sockets take the clock in their constructor.
    vxtest::FakeClock m_clock;
    std::shared_ptr<vxtest::FakeUdpSockets> m_udp;
    Context m_context;
    vxtest::CLogCapture m_log;
};

} // namespace

// The value for "123456789" is the check value of this CRC variant. An empty input returns the
// start value 0xFFFFFFFF, so there is no final inversion, and feeding single bytes through
// CalcCrcHelp from that start value must give the same result as one call.
TEST(TvSatCrc, MatchesTheCrc32Mpeg2Vectors) {
    EXPECT_EQ(CalcCrc(Data("123456789"), 9), 0x0376E6E7u);
    EXPECT_EQ(CalcCrc(Data(""), 0), 0xFFFFFFFFu);
    uint32_t crc = 0xFFFFFFFF;
    for (char c : std::string("123456789"))
        crc = CalcCrcHelp(crc, static_cast<unsigned char>(c));
    EXPECT_EQ(crc, 0x0376E6E7u);
}

// InsertUserDataCrc puts the marker BE EF BA BE into the CRC field, computes over the 32 bytes and
// then stores the result there with the high byte first, so byte 0 is 0x45 and byte 3 is 0xEA.
TEST(TvSatCrc, TheRecordCrcIsTakenOverTheMarkerNotTheOldCrc) {
    NvsUserData record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (unsigned i = 0; i < sizeof record; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    InsertUserDataCrc(&record);
    EXPECT_EQ(record.crc.Get(), 0x457211EAu); // computed bit by bit over BE EF BA BE 04 05 ... 1F
    EXPECT_EQ(bytes[0], 0x45);
    EXPECT_EQ(bytes[3], 0xEA);
    // Whatever stood in the field before makes no difference, because the marker overwrites it;
    // inserting the CRC twice therefore gives the same value.
    record.crc.Set(0x12345678);
    InsertUserDataCrc(&record);
    EXPECT_EQ(record.crc.Get(), 0x457211EAu);
}

// Takes the record from a read reply, changes it and fills the rest of the 256-byte block with
// zeros. The arguments are address, then netmask, but the block stores the netmask first: FF FF FF
// 00, then C0 A8 01 32 for 192.168.1.50.
TEST(TvSatRecord, TheWriteBlockChangesOnlyAddressNetmaskFlagAndCrc) {
    std::string read = tvsattest::ReplyBytes(cCmdNvsEepromRead, 0, std::string(84, '\x77'));
    // The data starts after the 16-byte reply header, so this is byte 20 of the record. It starts
    // as 0x03 to show that the block really gets 0x02.
    read[16 + 20] = 0x03;
    unsigned char block[kEepromBlockSize];
    ASSERT_TRUE(BuildWriteBlock(ReplyOf(read), 0x3201A8C0, 0x00FFFFFF, block));
    EXPECT_EQ(block[20], 0x02);
    // These offsets are the edges of what must survive: 4 and 19 before the flag, 21 and 23
    // between flag and netmask, 32 just after the record and 83, the last byte received.
    for (int i : {4, 19, 21, 23, 32, 83})
        EXPECT_EQ(block[i], 0x77) << i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 24, 8),
              std::string("\xFF\xFF\xFF\x00\xC0\xA8\x01\x32", 8));
    EXPECT_EQ(block[84], 0); // the reply ended here
    EXPECT_EQ(block[255], 0);
    // The CRC is worked out again on a copy. This is a fair comparison because the CRC already in
    // the copy does not enter the calculation.
    EXPECT_EQ(reinterpret_cast<NvsUserData*>(block)->crc.Get(), [&] {
        NvsUserData copy;
        std::memcpy(&copy, block, sizeof copy);
        InsertUserDataCrc(&copy);
        return copy.crc.Get();
    }());
    // A reply that ends inside the record is refused.
    EXPECT_FALSE(BuildWriteBlock(ReplyOf(read.substr(0, 47)), 0, 0, block));
}

// CheckReply and Succeeded answer different questions, and neither replaces the other. A reply
// with status 2 is well formed but no success, while one cut to 6 bytes still shows status 0 and
// counts as succeeded although its header announces more. With 4 bytes there is a valid header but
// no status, which is no success; below 4 bytes there is not even a header.
TEST(TvSatRecord, RepliesAreCheckedAgainstTheirCommand) {
    struct Case {
        std::string bytes;
        ReplyCheck check;
        bool succeeded;
    };
    const Case cases[] = {
        {tvsattest::ReplyBytes(cCmdConnect, 0), ReplyCheck::ok, true},
        {tvsattest::ReplyBytes(cCmdConnect, 2), ReplyCheck::ok, false},
        {tvsattest::ReplyBytes(cCmdConnect, 0).substr(0, 6), ReplyCheck::shorter_than_header, true},
        {std::string("\x00\x04\x00\x01", 4), ReplyCheck::ok, false}, // no status word
        {std::string("\x00", 1), ReplyCheck::too_small, false},
        {std::string("\x00\x01\x00", 3), ReplyCheck::too_small, false},
        {tvsattest::ReplyBytes(cCmdReboot, 0), ReplyCheck::other_code, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckReply(ReplyOf(c.bytes), cCmdConnect), c.check) << c.bytes.size();
        EXPECT_EQ(ReplyOf(c.bytes).Succeeded(), c.succeeded) << c.bytes.size();
    }
}

// The limit applies to command and envelope together: 1452 + 20 = 1472, which is kMaxDatagram and
// appears as 05 C0 in the envelope. One byte more is refused before anything is sent.
TEST_F(TvSatUnitTest, CommandsUpToTheEnvelopeLimitAreSent) {
    answer = [](const std::string& sent) {
        // The command's code lies at offset 22, two bytes into the command behind the 20-byte
        // envelope. Echoing it makes the reply match whatever was sent.
        return std::vector<std::pair<std::string, uint32_t>>{
            {tvsattest::ReplyBytes(tvsattest::Be16(sent, 22), 0), kAdapter}};
    };
    ZrvUdpSocket socket(m_udp);
    ASSERT_TRUE(socket.Open(0));
    // Sized for the larger of the two calls, so that both read inside the buffer. The 0xAB filling
    // shows that ExecuteCommand writes the length (05 AC) and the code (00 42) into the header
    // itself.
    std::vector<unsigned char> command(1453, 0xAB);
    Reply reply;
    EXPECT_TRUE(ExecuteCommand(socket, 0xFF01A8C0, 0x0042, reinterpret_cast<RequestHeader*>(command.data()),
                               1452, reply, &kMac, std::nullopt, m_context));
    auto sent = m_udp->TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data.size(), kMaxDatagram);
    EXPECT_EQ(sent[0].data.substr(0, 10), std::string("\x05\xC0\xC2\xF8\x02\xAA\xBB\xCC\xDD\x01", 10));
    EXPECT_EQ(sent[0].data.substr(20, 4), std::string("\x05\xAC\x00\x42", 4));
    EXPECT_EQ(sent[0].address, 0xFF01A8C0u);
    EXPECT_EQ(sent[0].port, 11111);

    EXPECT_FALSE(ExecuteCommand(socket, 0xFF01A8C0, 0x0042, reinterpret_cast<RequestHeader*>(command.data()),
                                1453, reply, &kMac, std::nullopt, m_context));
    EXPECT_TRUE(m_udp->TakeSent().empty());
    EXPECT_TRUE(m_log.Has("[kweltvsatlib] Command too large for broadcast\n"));
}

// Every row makes the exchange fail; what differs is the log line. Code 3 in reply to the reboot
// also returns false here and only the mismatch line is left out. The short row cuts a 20-byte
// reply to 18 bytes, so both numbers appear in its message.
TEST_F(TvSatUnitTest, BadRepliesFailTheExchangeWithTheirLine) {
    struct Case {
        const char* what;
        std::string reply;
        uint16_t code;
        std::string line; // empty: none of the mismatch lines
    };
    const Case cases[] = {
        {"code 3 to the reboot", tvsattest::ReplyBytes(3, 0), cCmdReboot, ""},
        {"one byte", std::string(1, '\0'), cCmdConnect, "[kweltvsatlib] Packet length (1) is too small\n"},
        {"shorter than its header says", tvsattest::ReplyBytes(cCmdConnect, 0, "abcd").substr(0, 18),
         cCmdConnect, "[kweltvsatlib] Packet length (18) is smaller than length in header (20)\n"},
        {"another code", tvsattest::ReplyBytes(0x0107, 0), cCmdConnect,
         "[kweltvsatlib] Response (0x0107) does not match command (0x0001)\n"},
        {"nothing", "", cCmdConnect,
         "[kweltvsatlib] Timeout while waiting for response to command (0x0001)\n"},
    };
    for (const Case& c : cases) {
        // Holds a reference to the current row, so it has to be set again in each round.
        answer = [&](const std::string&) {
            return c.reply.empty() ? std::vector<std::pair<std::string, uint32_t>>{}
                                   : std::vector<std::pair<std::string, uint32_t>>{{c.reply, kAdapter}};
        };
        ZrvUdpSocket socket(m_udp);
        ASSERT_TRUE(socket.Open(0));
        RebootCommand command{};
        Reply reply;
        const uint64_t start = m_clock.Now();
        EXPECT_FALSE(ExecuteCommand(socket, 0xFF01A8C0, c.code, &command.header, sizeof command, reply,
                                    nullptr, std::nullopt, m_context))
            << c.what;
        if (c.line.empty()) {
            EXPECT_FALSE(m_log.Has("does not match")) << c.what;
        } else {
            EXPECT_TRUE(m_log.Has(c.line)) << c.what << m_log.Text();
        }
        if (c.reply.empty()) {
            // Silence costs exactly the reply wait, measured on the fake clock, so the test itself
            // does not wait.
            EXPECT_EQ(m_clock.Now() - start, kReplyWaitMs) << c.what;
        }
    }
}

// Replies from another sender are skipped without ending the exchange or extending it: after two
// of them the call still fails exactly at the deadline.
TEST_F(TvSatUnitTest, OnlyTheConnectedAdapterIsHeardUntilTheDeadline) {
    const uint32_t other = kAdapter + 0x01000000;
    answer = [&](const std::string&) {
        return std::vector<std::pair<std::string, uint32_t>>{{tvsattest::ReplyBytes(cCmdConnect, 0), other},
                                                             {tvsattest::ReplyBytes(cCmdConnect, 0), other}};
    };
    ZrvUdpSocket socket(m_udp);
    ASSERT_TRUE(socket.Open(0));
    ConnectCommand command{};
    Reply reply;
    const uint64_t start = m_clock.Now();
    EXPECT_FALSE(ExecuteCommand(socket, 0xFF01A8C0, cCmdConnect, &command.header, sizeof command, reply,
                                &kMac, kAdapter, m_context));
    EXPECT_EQ(m_clock.Now() - start, kReplyWaitMs);
    EXPECT_TRUE(m_log.Has("[kweltvsatlib] Ignoring a reply from 192.168.1.3\n")) << m_log.Text();
    // Without a sender to keep to, the first reply is taken.
    EXPECT_TRUE(ExecuteCommand(socket, 0xFF01A8C0, cCmdConnect, &command.header, sizeof command, reply, &kMac,
                               std::nullopt, m_context));
    // The sender is reported back with the reply, so the caller can learn which adapter answered
    // and hold later exchanges to it.
    EXPECT_EQ(reply.sender, other);
}

TEST_F(TvSatUnitTest, AddressesThatAreNoDottedQuadsAndNoSubnetBroadcastsFailBeforeAnySocket) {
    const std::pair<std::string, std::string> cases[] = {
        {"192.168.1", "255.255.255.0"},
        {"192.168.1.2.3", "255.255.255.0"},
        {"256.1.1.1", "255.255.255.0"},
        {"0x7f.0.0.1", "255.255.255.0"},
        {"1.2.3.4 ", "255.255.255.0"},
        {"", "255.255.255.0"},
        {std::string("1.2.3.4\0x", 9), "255.255.255.0"},
        {"192.168.1.2", "255.255.255"},
        {"192.168.1.2", "-1"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(KwelTvSat_SetIpConfig(0xFF01A8C0, kMac, c.first, c.second, m_context))
            << c.first << c.second;
    }
    // Nor do broadcast addresses that are no subnet's.
    for (const char* broadcast : {"0.0.0.0", "127.255.255.255", "255.255.255.255", "239.255.255.255"}) {
        EXPECT_FALSE(KwelTvSat_SetIpConfig(static_cast<uint32_t>(CIPAddress(broadcast)), kMac, "192.168.1.50",
                                           "255.255.255.0", m_context))
            << broadcast;
    }
    // Both counters stay at zero because the arguments are checked before the socket is opened.
    EXPECT_EQ(m_udp->Opened(), 0u);
    EXPECT_TRUE(m_udp->TakeSent().empty());
}

// The failed open is not reported by itself: it shows at the first send, which logs the closed
// socket and then the send error. The text is searched without its times because the two lines
// have to follow each other directly.
TEST_F(TvSatUnitTest, WithoutASocketTheFirstSendFails) {
    m_udp->failOpens = 1;
    EXPECT_FALSE(KwelTvSat_SetIpConfig(0xFF01A8C0, kMac, "192.168.1.50", "255.255.255.0", m_context));
    EXPECT_NE(m_log.TextWithoutTimes().find(
                  "[kweltvsatlib] UDP socket not open\n[kweltvsatlib] Error sending packet\n"),
              std::string::npos)
        << m_log.Text();
    EXPECT_TRUE(m_log.Has("[kweltvsatlib] FAILED!\n"));
}

// Neither copy construction nor assignment takes over the open socket, so the original remains its
// one owner and a copy cannot close it. Port 0 lets the system choose a free port.
TEST(TvSatSocket, ACopyIsClosed) {
    ZrvUdpSocket socket;
    ASSERT_TRUE(socket.Open(0));
    ZrvUdpSocket copy(socket);
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_FALSE(copy.IsOpen());
    copy = socket;
    EXPECT_FALSE(copy.IsOpen());
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
}
