/*
 * Runs the complete address change against a fake adapter over a veth pair between two network
 * namespaces. KwelTvSat_SetIpConfig broadcasts connect, read, write, verify and reboot in that
 * order, and a failed step ends the sequence. The tests compare the commands the adapter received
 * and its EEPROM afterwards with bytes built here by hand. Other cases add an impostor on the same
 * link, a failing or silent adapter, and a stop flag raised during the wait.
 */
#include "network/KwelTvSat.h"

#include "messages/CIPAddress.h"
#include "network/FakeTvSatAdapter.h"
#include "support/LogCapture.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"
#include "util/OsTime.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using tvsattest::FakeTvSatAdapter;

namespace {

const CMACAddress kMac(0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01);
const uint32_t kBroadcast = static_cast<uint32_t>(CIPAddress("10.77.0.255"));

// Takes ints so that values above 0x7F can be listed without a narrowing error, and keeps zero
// bytes, which would end a C string.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

// The envelope is 20 bytes: total length, a two-byte code, the adapter's MAC address and ten
// zeros. The length includes the envelope, so the 10-byte connect command becomes 30 (0x001E).
std::string Enveloped(const std::string& command) {
    return tvsattest::Be16Bytes(static_cast<uint16_t>(command.size() + 20)) + Bytes({0xC2, 0xF8}) +
           std::string(static_cast<const char*>(kMac), 6) + std::string(10, '\0') + command;
}

// The leading 0x010C is 268, the 12 bytes here plus 256 bytes of data; with the envelope this
// makes the 288 bytes seen in the log. Read, write and verify differ only in the code and the
// data.
std::string EepromCommand(int code, const std::string& data) {
    return Bytes({0x01, 0x0C, 0x01, code, 0x00, 0x00, 0x7F, 0xC0, 0x00, 0x00, 0x00, 0x20}) + data;
}

// The service in one namespace (10.77.0.1/24), the adapter in another (10.77.0.2/24, an
// impostor at 10.77.0.3), on one veth pair.
class TvSatNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        VX_REQUIRE_ROOT();
        m_client = std::make_unique<vxtest::NetNamespace>();
        m_adapters = std::make_unique<vxtest::NetNamespace>();
        m_link = std::make_unique<vxtest::VethPair>(m_client.get(), m_adapters.get());
        m_link->NearIp("addr add 10.77.0.1/24 brd + dev %s");
        m_link->FarIp("addr add 10.77.0.2/24 brd + dev %s");
        m_link->FarIp("addr add 10.77.0.3/24 brd + dev %s");
    }

    std::unique_ptr<FakeTvSatAdapter> Adapter(const FakeTvSatAdapter::Script& script = {}) {
        std::unique_ptr<FakeTvSatAdapter> adapter;
        // On Linux a socket belongs to the namespace its thread is in when it is opened, so the
        // adapter is built inside its own.
        m_adapters->Run([&] {
            adapter = std::make_unique<FakeTvSatAdapter>(*m_adapters, "10.77.0.2", "10.77.0.255", "10.77.0.3",
                                                         kMac, script);
        });
        return adapter;
    }

    bool SetIpConfig(const KwelTvSat::Context& context = {}) {
        bool ok = false;
        m_client->Run(
            [&] { ok = KwelTvSat_SetIpConfig(kBroadcast, kMac, "192.168.1.50", "255.255.255.0", context); });
        return ok;
    }

    // The adapter's EEPROM bytes with the record as the sequence writes it.
    static std::string Rewritten(std::string eeprom) {
        eeprom[20] = 0x02;
        eeprom.replace(24, 8, Bytes({0xFF, 0xFF, 0xFF, 0x00, 192, 168, 1, 50}));
        // The marker has to be in place before the CRC is taken, since the CRC covers these four
        // bytes too and then replaces them, high byte first.
        eeprom.replace(0, 4, Bytes({0xBE, 0xEF, 0xBA, 0xBE}));
        const uint32_t crc = KwelTvSat::CalcCrc(reinterpret_cast<const unsigned char*>(eeprom.data()), 32);
        eeprom.replace(0, 4, tvsattest::Be16Bytes(crc >> 16) + tvsattest::Be16Bytes(crc & 0xFFFF));
        return eeprom;
    }

    vxtest::CLogCapture m_log;
    std::unique_ptr<vxtest::NetNamespace> m_client;
    std::unique_ptr<vxtest::NetNamespace> m_adapters;
    // Declared last and so destroyed first, while the two namespaces it was given pointers to
    // still exist.
    std::unique_ptr<vxtest::VethPair> m_link;
};

} // namespace

TEST_F(TvSatNetTest, WritesVerifiesAndRebootsWithTheExactCommands) {
    auto adapter = Adapter();
    // Taken before the call, because the write changes the adapter's EEPROM and the expected block
    // is derived from the old contents.
    const std::string before = adapter->Eeprom();
    ASSERT_TRUE(SetIpConfig()) << m_log.Text();

    const std::string block = Rewritten(before);
    // The read carries 256 zeros as its data, write and verify carry the same block, and the
    // reboot goes out bare, without the envelope.
    const std::vector<std::string> expected = {
        Enveloped(Bytes({0x00, 0x0A, 0x00, 0x01, 0, 0, 0, 0, 0, 0x1E})),
        Enveloped(EepromCommand(0x07, std::string(256, '\0'))),
        Enveloped(EepromCommand(0x06, block)),
        Enveloped(EepromCommand(0x05, block)),
        Bytes({0x00, 0x04, 0xC2, 0xF3}),
    };
    EXPECT_EQ(adapter->Received(), expected);
    EXPECT_EQ(adapter->Eeprom(), block);
    EXPECT_EQ(block.substr(4, 16), before.substr(4, 16));
    EXPECT_EQ(block.substr(21, 3), before.substr(21, 3));
    EXPECT_TRUE(m_log.Has("[kweltvsatlib] 30 bytes sent\n"));
    EXPECT_TRUE(m_log.Has("[kweltvsatlib] 288 bytes sent\n"));
    EXPECT_TRUE(m_log.Has("[kweltvsatlib] 272 bytes received\n"));
    EXPECT_TRUE(m_log.Has("[kweltvsatlib] SUCCESSFULL!\n"));
}

// The read is the exchange worth disturbing: its reply is the base of the block written back, so a
// foreign one would put another device's record into this adapter.
TEST_F(TvSatNetTest, RepliesFromAnotherSenderAreIgnored) {
    FakeTvSatAdapter::Script script;
    script.impostorAnswers = KwelTvSat::cCmdNvsEepromRead;
    auto adapter = Adapter(script);
    const std::string before = adapter->Eeprom();
    ASSERT_TRUE(SetIpConfig()) << m_log.Text();
    // The impostor's record (all 0x66) never reached the write.
    EXPECT_EQ(adapter->Eeprom(), Rewritten(before));
    EXPECT_TRUE(m_log.Has("[kweltvsatlib] Ignoring a reply from 10.77.0.3\n")) << m_log.Text();
}

// The number of commands shows where the sequence stopped. A failed verify is the fourth command,
// so the EEPROM already holds the new record although the call returns false, and the reboot is
// not sent; the log line warns of this. The refused connect does get its 16-byte reply and fails
// by the status in it.
TEST_F(TvSatNetTest, FailedStepsEndTheSequence) {
    struct Case {
        const char* what;
        FakeTvSatAdapter::Script script;
        size_t commands;     // what the adapter received
        bool written;        // the EEPROM holds the new record
        std::string logLine; // besides "FAILED!"
    };
    FakeTvSatAdapter::Script refusesConnect;
    refusesConnect.connectStatus = 5;
    FakeTvSatAdapter::Script failsVerify;
    failsVerify.verifyStatus = 1;
    FakeTvSatAdapter::Script silent;
    silent.silent = true;
    const Case cases[] = {
        {"connect refused", refusesConnect, 1, false, "[kweltvsatlib] 16 bytes received\n"},
        {"written, not verified", failsVerify, 4, true,
         "[kweltvsatlib] The new address may have been written to the adapter's EEPROM\n"},
        {"silent", silent, 1, false,
         "[kweltvsatlib] Timeout while waiting for response to command (0x0001)\n"},
    };
    for (const Case& c : cases) {
        // A fresh adapter for each row gives a new command list and an EEPROM that no earlier row
        // has written.
        auto adapter = Adapter(c.script);
        const std::string before = adapter->Eeprom();
        EXPECT_FALSE(SetIpConfig()) << c.what;
        EXPECT_EQ(adapter->Received().size(), c.commands) << c.what;
        EXPECT_EQ(adapter->Eeprom(), c.written ? Rewritten(before) : before) << c.what;
        EXPECT_TRUE(m_log.Has(c.logLine)) << c.what << m_log.Text();
        EXPECT_TRUE(m_log.Has("[kweltvsatlib] FAILED!\n")) << c.what;
    }
}

// Code 3 in reply to the reboot is accepted: the call succeeds and no mismatch is logged.
TEST_F(TvSatNetTest, ARebootAnsweredWithCodeThreeIsNoMismatch) {
    FakeTvSatAdapter::Script script;
    script.rebootReplyCode = 3;
    auto adapter = Adapter(script);
    EXPECT_TRUE(SetIpConfig());
    EXPECT_EQ(adapter->Received().size(), 5u);
    EXPECT_FALSE(m_log.Has("does not match")) << m_log.Text();
}

TEST_F(TvSatNetTest, TheStopFlagEndsTheWait) {
    FakeTvSatAdapter::Script silent;
    silent.silent = true;
    auto adapter = Adapter(silent);
    std::atomic<bool> stop{false};
    KwelTvSat::Context context;
    context.stop = &stop;
    // Far above the 2000 ms allowed below, so a prompt return can only come from the flag and not
    // from the timeout.
    context.replyWaitMs = 10000;
    bool ok = true;
    const uint64_t start = util::osGetTickCount();
    std::thread worker([&] { ok = SetIpConfig(context); });
    util::osSleep(200);
    stop = true;
    // The join comes before ok is read: ok is a plain bool written by the worker.
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(util::osGetTickCount() - start, 2000u);
    // One command, the connect: nothing more is sent once the flag is up.
    EXPECT_EQ(adapter->Received().size(), 1u);
}
