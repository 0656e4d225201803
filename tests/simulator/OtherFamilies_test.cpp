// Gigle, G.hn, HomePlug 1.0/Turbo and streaming-device answers of the simulator core.

#include "CSimulator.h"
#include "SimGhn.h"
#include "SimKeys.h"
#include "SimRequests.h"
#include "SimTarvo.h"
#include "SimTestHelpers.h"

#include <gtest/gtest.h>

using namespace sim;
using simtest::Host;

namespace {

const CMACAddress kGigle(0x00, 0x1F, 0x84, 0x00, 0x00, 0x01);
const CMACAddress kGhn(0x00, 0x13, 0x9D, 0x00, 0x00, 0x01);
const CMACAddress kGhnRemote(0x00, 0x13, 0x9D, 0x00, 0x00, 0x02);
const CMACAddress kTurbo(0x00, 0x04, 0x87, 0x00, 0x00, 0x01);

// The raw string keeps \n in boot-message as a backslash and a letter, while the test expects real
// line breaks in the answer. The coex-ms value of 1000 is the announcement period that the two
// G.hn timing checks count on.
const char* const kConfig = R"(interface sim0
adapter gigle1
  family gigle
  mac 00:1F:84:00:00:01
  local
  user-name Den
  manufacturer vorlix Quendra 1200+
  boot-message \nGGL301 boot\nVersion 2.4.1 (build 9)\n
  station 00:1F:84:00:00:02 0xF8D2 150
adapter ghn1
  family ghn
  mac 00:13:9D:00:00:01
  local
  user-name Study
  ghn-password secret
  bridged 00:11:22:33:44:55
  ghn-param SYSTEM.PRODUCTION.PRODUCT_CLASS text Quendra 1200
  ghn-param DIDMNG.GENERAL.MACS mac 00:13:9D:00:00:02
  ghn-param DIDMNG.GENERAL.ACTUAL_TX_BPS fail
  ghn-param DIDMNG.GENERAL.TX_BPS u32 1000
  coex-ms 1000
adapter ghn2
  family ghn
  mac 00:13:9D:00:00:02
adapter turbo1
  family turbo
  mac 00:04:87:00:00:01
  local
  manufacturer vorlix
  mft-hfid Quendra 85
  station 00:04:87:00:00:02 10 10
adapter audio1
  family tarvo
  mac 00:0E:0D:00:00:01
  ip 192.168.1.40
  channel 3
  stream-port 8080
  stream-file live.mp3
)";

class OtherFamilies : public simtest::CSimFixture {
protected:
    // GoogleTest builds a new fixture object for each test, so kConfig is handed over afresh every
    // time.
    OtherFamilies() : CSimFixture(kConfig) {}
    // The size is that of the whole frame, Ethernet header included, with zeros after the vendor
    // header. Byte 22 starts as 1; parameter requests overwrite it.
    Bytes Gigle(uint16_t mmtype, size_t size) {
        Bytes f = HpavV1VsHeader(kGigle, Host(), mmtype, kGigleOui, kEtherGigle);
        f.resize(size, 0);
        Put8(f, 22, 1);
        return f;
    }
    // An LCMP request with a parameter list under a key.
    Bytes Lcmp(uint16_t opcode, uint8_t type, const std::vector<CSimGhn::Entry>& entries, const Bytes& key,
               uint16_t transaction = 0x0912) {
        Bytes list = CSimGhn::BuildList(entries, key);
        // The size field carries the length of the list built without a key, because the keyed
        // list may differ in length and the reader needs the plain size.
        Bytes plain = CSimGhn::BuildList(entries, Bytes());
        Bytes payload;
        Put8(payload, 0, type);
        PutMac(payload, 1, Host());
        Put16(payload, 7, static_cast<uint16_t>(plain.size()));
        Put16(payload, 9, transaction);
        PutBytes(payload, 11, list);
        return CSimGhn::Frames(kGhn, Host(), opcode, 0, payload)[0];
    }
    // The payload length has 12 bits: the low 8 in byte 14, the high 4 in the low nibble of byte
    // 15. An answer has 5 payload bytes before its list (type, size, transaction), so the list
    // starts at 22 + 5 = 27. A request also carries a MAC address, which puts its list at 33.
    bool ReadAnswer(const Bytes& cnf, const Bytes& key, std::vector<CSimGhn::Entry>& entries) {
        size_t length = Get8(cnf, 14) | ((Get8(cnf, 15) & 0x0F) << 8);
        return CSimGhn::ReadList(GetRange(cnf, 27, length - 5), Get16(cnf, 23), key, entries);
    }
};

TEST_F(OtherFamilies, GigleDiscoveryInfoStatisticsAndParameters) {
    auto discovery = AskHost(Gigle(0xA070, 39));
    ASSERT_EQ(1u, discovery.size());
    EXPECT_EQ(kEtherGigle, Get16Be(discovery[0], 12));
    EXPECT_EQ(1, Get8(discovery[0], 23)); // the local station
    EXPECT_EQ("Den", GetText(discovery[0], 25, Get8(discovery[0], 24)));

    Bytes info = AskHost(Gigle(0xA04C, 23)).at(0);
    // The text's position depends on u: with u = 2 the length byte is at 62 and the text starts at
    // 63. The size check proves that the text ends the frame.
    size_t u = Get8(info, 47);
    size_t m = Get8(info, 52 + 5 * u);
    ASSERT_EQ(info.size(), 53 + 5 * u + m);
    EXPECT_EQ("\nGGL301 boot\nVersion 2.4.1 (build 9)\n", GetText(info, 53 + 5 * u, m));

    Bytes stats = AskHost(Gigle(0xA02C, 31)).at(0);
    ASSERT_EQ(1, Get8(stats, 23));
    EXPECT_EQ(210, Get16(stats, 30) & 0x7FF); // low 11 bits of 0xF8D2

    Bytes get = Gigle(0xA05C, 25);
    Put8(get, 22, 72);
    Put16(get, 23, 72);
    Bytes param = AskHost(get).at(0);
    EXPECT_EQ(72, Get8(param, 22));
    EXPECT_EQ("vorlix Quendra 1200+", GetText(param, 26, Get16(param, 24)));

    Bytes set = Gigle(0xA058, 28 + 64);
    Put8(set, 22, 75);
    Put16(set, 23, 75);
    Put8(set, 25, 1);
    Put16(set, 26, 64);
    PutText(set, 28, "Cellar", 64);
    EXPECT_EQ(75, Get8(AskHost(set).at(0), 22));
    EXPECT_EQ("Cellar", GetText(AskHost(Gigle(0xA070, 39)).at(0), 25, 64));
}

TEST_F(OtherFamilies, GhnConfigurationLayerUnderTheAdaptersKey) {
    Bytes key = GhnKeyFromPassword("secret");
    // Three outcomes in one request: a readable value, a parameter configured to fail, and an
    // unknown name. The unknown one adds no entry, so the third entry of the answer is the end
    // mark 0x26.
    std::vector<CSimGhn::Entry> ask = {{0x23, "NODE.GENERAL.DEVICE_NAME", 0, 0, {}},
                                       {0x23, "DIDMNG.GENERAL.ACTUAL_TX_BPS", 0, 0, {}},
                                       {0x23, "NO.SUCH.PARAMETER", 0, 0, {}}};
    auto answers = AskHost(Lcmp(0x160, 3, ask, key));
    ASSERT_EQ(1u, answers.size());
    Bytes cnf = answers[0];
    // The opcode is split across two bytes: for 0x161 the high nibble of byte 15 holds 1 and byte
    // 16 holds 0x16. It is the request's opcode plus one.
    EXPECT_EQ(0x161, (Get8(cnf, 15) >> 4) | (Get8(cnf, 16) << 4));
    EXPECT_EQ(0x0912, Get16(cnf, 25));
    std::vector<CSimGhn::Entry> entries;
    ASSERT_TRUE(ReadAnswer(cnf, key, entries));
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("NODE.GENERAL.DEVICE_NAME", entries[0].name);
    EXPECT_EQ("Study", std::string(entries[0].value.begin(), entries[0].value.end()));
    EXPECT_EQ(2, entries[1].flag); // a failed status entry
    EXPECT_EQ(0x26, entries[2].type);
    std::vector<CSimGhn::Entry> garbled;
    EXPECT_FALSE(ReadAnswer(cnf, GhnKeyFromPassword("wrong"), garbled));

    // A request under the wrong key gets an answer that the right key reads as empty (only
    // the end) and the wrong key does not read.
    Bytes refused = AskHost(Lcmp(0x160, 3, ask, GhnKeyFromPassword("wrong"))).at(0);
    entries.clear();
    EXPECT_TRUE(ReadAnswer(refused, key, entries));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(0x26, entries[0].type);
    EXPECT_FALSE(ReadAnswer(refused, GhnKeyFromPassword("wrong"), garbled));

    std::vector<CSimGhn::Entry> write = {{0x21, "NODE.GENERAL.DEVICE_NAME", 0, 10, {'H', 'a', 'l', 'l'}}};
    Bytes written = AskHost(Lcmp(0x162, 3, write, key, 0xBEEF)).at(0);
    entries.clear();
    ASSERT_TRUE(ReadAnswer(written, key, entries));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(0x22, entries[0].type);
    EXPECT_EQ((Bytes{0, 0, 0, 0}), entries[0].value);
    // The written name is shown as hex bytes: 48 61 6C 6C spells Hall.
    EXPECT_NE(std::string::npos,
              sim.Control("show ghn1\n").find("ghn-param NODE.GENERAL.DEVICE_NAME 48616C6C"));

    // All names: many entries, so the answer may come in segments.
    auto all = AskHost(Lcmp(0x160, 3, {{0x27, "", 0, 0, {}}}, key));
    ASSERT_GE(all.size(), 1u);
}

TEST_F(OtherFamilies, GhnTopologyAndAnnouncement) {
    Bytes req = Lcmp(0x160, 2, {}, Bytes());
    // The request needs a raw four-byte value instead of a parameter list, so the size field is
    // set to 4 and everything from byte 33 is replaced.
    Put16(req, 29, 4);
    Bytes value = {0x12, 0x01, 0x00, 0x1E};
    req.resize(33);
    PutBytes(req, 33, value);
    // The length byte must follow the new size: 37 - 22 = 15, which is 11 fixed payload bytes plus
    // the value.
    Put8(req, 14, static_cast<uint8_t>(req.size() - 22));
    Bytes cnf = AskHost(req).at(0);
    EXPECT_EQ(0x10, Get8(cnf, 27));
    EXPECT_EQ(0x1E, Get8(cnf, 30));
    // These counts are asserted first because the fixed offsets below hold for this layout.
    ASSERT_EQ(1, Get8(cnf, 31)); // the other station
    ASSERT_EQ(2, Get8(cnf, 32)); // bridged address and the asking host
    EXPECT_EQ(kGhnRemote, GetMac(cnf, 34));
    EXPECT_EQ(Host(), GetMac(cnf, 34 + 14));

    EXPECT_EQ(1000, sim.NextDue(now)); // one went out with the first request
    auto announcements = sim.TakeDue(now + 1000);
    ASSERT_EQ(1u, announcements.size());
    EXPECT_EQ(0x0006E816u, Get32(announcements[0], 20));
    EXPECT_TRUE(GetMac(announcements[0], 0).IsBroadcast());
}

TEST_F(OtherFamilies, GhnAnnouncementWaitsForTheEndOfARestart) {
    const Bytes key = GhnKeyFromPassword("secret");
    ASSERT_EQ(1u, AskHost(Lcmp(0x162, 3, {{0x21, "SYSTEM.GENERAL.HW_RESET", 0, 7, {1}}}, key)).size());
    // The next announcement falls into the restart (1500 ms): nothing is due before its end.
    EXPECT_EQ(500, sim.NextDue(now + 1000));
    EXPECT_TRUE(sim.TakeDue(now + 1000).empty());
    auto announcements = Wait(1500);
    // Exactly one frame: the delayed announcement is sent once.
    ASSERT_EQ(1u, announcements.size());
    EXPECT_EQ(0x0006E816u, Get32(announcements[0], 20));
}

TEST_F(OtherFamilies, HomePlugTurboAndStreamingDevices) {
    Bytes int51 = EthHeader(CMACAddress::Broadcast(), Host(), kEtherHomePlug);
    Put8(int51, 14, 1);
    Put8(int51, 15, 0x1A);
    Put8(int51, 16, 187);
    Put8(int51, 17, 0x80);
    // The 187 in byte 16 counts the bytes from 17 on, hence 17 + 187 = 204.
    int51.resize(204, 0);
    Bytes stats = AskHost(int51).at(0);
    // The top bit of byte 17 is set in the request and must be clear in the answer.
    EXPECT_EQ(0, Get8(stats, 17) & 0x80);
    EXPECT_EQ(420, Get16(stats, 30)); // 10 Mbit/s coded

    Bytes description = EthHeader(kTurbo, Host(), kEtherHomePlug);
    for (uint8_t b : {0x01, 0x02, 0x04, 0x00, 0x04, 0x87, 0x10})
        description.push_back(b);
    Bytes turbo = AskHost(description).at(0);
    EXPECT_EQ(0x90, Get8(turbo, 20));
    EXPECT_EQ("vorlix", GetText(turbo, 27, Get8(turbo, 26)));
    // Each text follows its own length byte, so the 6 letters of vorlix move the second length to
    // 33 and its text to 34.
    EXPECT_EQ("Quendra 85", GetText(turbo, 28 + 6, Get8(turbo, 27 + 6)));

    Bytes hello = AskHost(CSimTarvo::WhoIsThere(Host())).at(0);
    // The 20 bytes after the Ethernet header are the IPv4 header; summed with its checksum
    // included, a valid one gives 0xFFFF.
    EXPECT_EQ(0xFFFF, CSimTarvo::Sum(hello, 14, 20, 0));
    EXPECT_EQ((Bytes{192, 168, 1, 40}), GetRange(hello, 26, 4));
    EXPECT_EQ(3, Get8(hello, 48));
    EXPECT_EQ(8080, Get16Be(hello, 57));
    EXPECT_EQ("live.mp3", GetText(hello, 67, Get16Be(hello, 65)));
}

} // namespace
