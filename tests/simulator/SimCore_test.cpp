// The simulator core without a wire: requests go in, answers come out at their time.

#include "CSimulator.h"
#include "SimGhn.h"
#include "SimGigle.h"
#include "SimKeys.h"
#include "SimNvmChain.h"
#include "SimRequests.h"
#include "SimTarvo.h"
#include "SimTestHelpers.h"

#include <gtest/gtest.h>

using namespace sim;
using simtest::Host;
using simtest::ModOpRead;
using simtest::VendorRequest;

namespace {

// The first three match the mac lines of kConfig. The last belongs to no configured adapter;
// requests to it are answered by both local ones.
const CMACAddress kThunder(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);
const CMACAddress kPanther(0x00, 0xB0, 0x52, 0x20, 0x00, 0x01);
const CMACAddress kRemote(0x00, 0xB0, 0x52, 0x10, 0x00, 0x03);
const CMACAddress kLocalManagement(0x00, 0xB0, 0x52, 0x00, 0x00, 0x01);

// Two local adapters and one remote. The stranger's password puts it in another network, so it
// stays unreachable until a test gives it a key, using the security-id below. Tests that wait for
// a restart count on reboot-ms 500.
const char* const kConfig = R"(interface sim0
adapter thunder1
  family thunder
  mac 00:B0:52:10:00:01
  local
  user-name Living room
  security-level 2
  reboot-ms 500
adapter panther1
  family panther
  mac 00:B0:52:20:00:01
  local
  user-name Office
  reboot-ms 500
adapter stranger
  family thunder
  mac 00:B0:52:10:00:03
  password not our network
  security-id ZZZZ-YYYY-XXXX-WWWW
)";

class SimCore : public simtest::CSimFixture {
protected:
    SimCore() : CSimFixture(kConfig) {}
    // Gives an empty vector when there is no answer and also when there are several, so a test
    // that expects more than one must call Ask itself.
    Bytes AskOne(const Bytes& req) {
        auto answers = Ask(req);
        return answers.size() == 1 ? answers[0] : Bytes();
    }
    // The whole NVM chain of the Panther adapter, read as the service does it.
    Bytes ReadChain() {
        Bytes file;
        // Asks for 1400 bytes at a time and stops at the first shorter answer, since the length is
        // not known beforehand. A chain of 21184 bytes takes 15 full reads (21000 bytes) and a
        // last one of 184.
        for (uint32_t offset = 0;;) {
            Bytes cnf = AskOne(ModOpRead(kPanther, 1400, offset));
            if (cnf.empty() || Get16(cnf, 20) != 0)
                return {};
            size_t n = Get16(cnf, 41);
            Bytes data = GetRange(cnf, 47, n);
            file.insert(file.end(), data.begin(), data.end());
            offset += static_cast<uint32_t>(n);
            if (n < 1400)
                return file;
        }
    }
    // Common start of the requests of a write session. The length at 27 counts from the operation
    // code at 25, so it is the frame size less 25; the callers fill in the rest.
    Bytes ModOp(uint16_t op, size_t size) {
        Bytes f = VendorRequest(kPanther, 0xA0B0, size);
        Put8(f, 24, 1);
        Put16(f, 25, op);
        Put16(f, 27, static_cast<uint16_t>(size - 25));
        return f;
    }
    // Start, chunks and commit of one write session for module 0x7002; the status of
    // the commit confirm, or -1 when a step was refused.
    int WriteChain(const Bytes& file, uint32_t checksum) {
        Bytes start = ModOp(0x10, 50);
        // The same session number goes into the start, every chunk and the commit.
        Put32(start, 33, 0x1234);
        Put8(start, 37, 1);
        Put16(start, 38, 0x7002);
        Put32(start, 42, static_cast<uint32_t>(file.size()));
        // The checksum is announced here but judged at the commit, so a wrong one still lets the
        // start and all chunks through.
        Put32(start, 46, checksum);
        if (Get16(AskOne(start), 20) != 0)
            return -1;
        for (size_t offset = 0; offset < file.size(); offset += 1400) {
            Bytes chunk = GetRange(file, offset, 1400);
            Bytes write = ModOp(0x11, 48 + chunk.size());
            Put32(write, 33, 0x1234);
            Put16(write, 38, 0x7002);
            Put16(write, 42, static_cast<uint16_t>(chunk.size()));
            Put32(write, 44, static_cast<uint32_t>(offset));
            PutBytes(write, 48, chunk);
            Bytes cnf = AskOne(write);
            // Each chunk's confirm must echo its offset at byte 48, which shows that the answer
            // belongs to this chunk.
            if (Get16(cnf, 20) != 0 || Get16(cnf, 31) != 23 || Get32(cnf, 48) != offset)
                return -1;
        }
        Bytes commit = ModOp(0x12, 61);
        Put32(commit, 33, 0x1234);
        Bytes cnf = AskOne(commit);
        return cnf.empty() ? -1 : Get16(cnf, 20);
    }
};

// Image 1 of the chain is the parameter block, with the user name in the 64 bytes from 116. The
// placeholder text makes a broken chain show up as a failed comparison instead of a read outside
// the vector.
std::string UserName(const Bytes& chain) {
    std::vector<CSimNvmChain::Image> images;
    if (!CSimNvmChain::Parse(chain, images) || images.size() != 2)
        return "<no chain>";
    return GetText(images[1].data, 116, 64);
}

// Reads the chain, changes the name, writes it back and checks that the new name is there only
// once the restart is over.
TEST_F(SimCore, PantherWriteSessionTakesEffectAfterTheRestart) {
    Bytes chain = ReadChain();
    ASSERT_EQ("Office", UserName(chain));
    std::vector<CSimNvmChain::Image> images;
    ASSERT_TRUE(CSimNvmChain::Parse(chain, images));
    EXPECT_EQ(15u, images[1].type);
    PutText(images[1].data, 116, "Attic", 64);
    // The chain is built anew from its images after the edit, and the descriptor checksum further
    // down is taken over this new file.
    Bytes changed = CSimNvmChain::Build(images);

    // A descriptor checksum that does not match the data is refused at the commit.
    EXPECT_EQ(1, WriteChain(changed, 0x12345678));
    EXPECT_EQ(0, WriteChain(changed, Checksum32(changed, 0, changed.size() / 4)));
    EXPECT_TRUE(Ask(ModOpRead(kPanther, 96, 0)).empty()); // restarting
    // The restart lasts 500 ms and Rebooting compares with less-than, so the adapter is still
    // silent at 499 and answers again at exactly 500.
    now += 499;
    EXPECT_TRUE(Ask(ModOpRead(kPanther, 96, 0)).empty());
    now += 1;
    EXPECT_EQ("Attic", UserName(ReadChain()));
    EXPECT_NE(std::string::npos, sim.Control("show panther1\n").find("reboots 1\n"));
}

TEST_F(SimCore, PantherReadOfUnknownLengthEndsWithAShortAnswer) {
    Bytes header = AskOne(ModOpRead(kPanther, 96, 0));
    ASSERT_EQ(47u + 96, header.size());
    EXPECT_EQ(47u + 96 - 29, Get16(header, 31)); // bytes from the operation code on
    // The word at 28 of the first 96-byte header leads to the next header, and 96 more skips that
    // one, which gives the start of image 1's data.
    uint32_t pibOffset = Get32(header, 47 + 28) + 96;
    // Starts 6 bytes into the block, so the name at 116 turns up 110 bytes into the data.
    Bytes user = AskOne(ModOpRead(kPanther, 238, pibOffset + 6));
    EXPECT_EQ("Office", GetText(user, 47 + 110, 64));
    Bytes nvm = AskOne(ModOpRead(kPanther, 16, 0, true));
    EXPECT_EQ(1, Get16(nvm, 29)); // read from NVM echoed
    Bytes foreign = ModOpRead(kPanther, 16, 0);
    Put16(foreign, 33, 0x7003);
    EXPECT_NE(0, Get16(AskOne(foreign), 20));
}

// Each round removes and configures the adapter anew, because its memories are built once, after
// its block. The larger size is taken as given; with 1000 the file keeps the 21184 bytes its
// images need.
TEST_F(SimCore, PantherNvmSizeGrowsTheChainFileToThatLength) {
    for (size_t size : {size_t(1) << 20, size_t(1000)}) { // the second is below what the images need
        SCOPED_TRACE(size);
        ASSERT_EQ("ok\n", sim.Control("remove panther1\nadapter panther1\nfamily panther\nmac "
                                      "00:B0:52:20:00:01\nlocal\nuser-name Office\nnvm-size " +
                                      std::to_string(size) + "\n"));
        Bytes chain = ReadChain();
        EXPECT_EQ(size > 1000 ? size : 21184u, chain.size());
        EXPECT_EQ("Office", UserName(chain));
    }
}

// Reads the whole block, then shows that a commit with a stale checksum is refused and the same
// change with a fresh checksum is stored.
TEST_F(SimCore, ThunderCommitStoresOnlyAConsistentBlock) {
    Bytes pib;
    // 16352 is not a multiple of 1024: 15 full reads give 15360 bytes and the last asks for 992.
    for (uint32_t offset = 0; offset < 16352; offset += 1024) {
        Bytes req = VendorRequest(kThunder, 0xA024, 28);
        Put8(req, 20, 2);
        Put16(req, 22, static_cast<uint16_t>(std::min<uint32_t>(1024, 16352 - offset)));
        Put32(req, 24, offset);
        Bytes cnf = AskOne(req);
        ASSERT_EQ(0, Get8(cnf, 20));
        Bytes data = GetRange(cnf, 36, Get16(cnf, 26));
        ASSERT_EQ(Get32(cnf, 32), Checksum32(data, 0, data.size() / 4));
        pib.insert(pib.end(), data.begin(), data.end());
    }
    ASSERT_EQ(16352u, Get16(pib, 4));
    // The block contains its own checksum word at byte 8, so the sum over all of it comes to 0.
    ASSERT_EQ(0u, Checksum32(pib, 0, pib.size() / 4));

    // Sends just the first 1024 bytes; both changed places, the checksum at 8 and the name at 116,
    // lie within them. The checksum at 28 covers this piece alone and is separate from the one
    // inside the block.
    auto write = [&](const Bytes& block) {
        Bytes data = GetRange(block, 0, 1024);
        Bytes req = VendorRequest(kThunder, 0xA020, 32 + data.size());
        Put8(req, 20, 2);
        Put16(req, 22, static_cast<uint16_t>(data.size()));
        Put32(req, 28, Checksum32(data, 0, data.size() / 4));
        PutBytes(req, 32, data);
        return Get8(AskOne(req), 20);
    };
    auto commit = [&]() {
        Bytes req = VendorRequest(kThunder, 0xA028, 22);
        Put8(req, 20, 2);
        Put8(req, 21, 1);
        Bytes cnf = AskOne(req);
        EXPECT_EQ(2, Get8(cnf, 21));
        return Get8(cnf, 20);
    };
    PutText(pib, 116, "Hall", 64);
    EXPECT_EQ(0, write(pib));
    EXPECT_NE(0, commit()); // the block checksum no longer fits
    // The old checksum must be cleared first, or it would enter its own new value.
    Put32(pib, 8, 0);
    Put32(pib, 8, Checksum32(pib, 0, pib.size() / 4));
    EXPECT_EQ(0, write(pib));
    EXPECT_EQ(0, commit());
    now += 500;
    // Lets the simulator handle what fell due with the end of the restart before the name is
    // looked up.
    sim.TakeDue(now);
    EXPECT_NE(std::string::npos, sim.Control("show thunder1\n").find("user-name Hall\n"));
}

// Each switch is changed on the running adapter and tried with the same request. Status 0 ends the
// wrong status, since Status then passes the real one through.
TEST_F(SimCore, FaultSwitches) {
    Bytes version = VendorRequest(kThunder, 0xA000, 24);
    ASSERT_EQ(0, Get8(AskOne(version), 20));
    EXPECT_EQ("ok\n", sim.Control("adapter thunder1\nstatus 7\n"));
    EXPECT_EQ(7, Get8(AskOne(version), 20));
    sim.Control("adapter thunder1\nstatus 0\ndelay-ms 300\n");
    // Ask returns what is due now; the delayed answer waits in the simulator until TakeDue is
    // called with a time 300 ms later.
    EXPECT_TRUE(Ask(version).empty());
    EXPECT_EQ(300, sim.NextDue(now));
    EXPECT_EQ(1u, sim.TakeDue(now + 300).size());
    sim.Control("adapter thunder1\ndelay-ms 0\nsilent on\n");
    EXPECT_TRUE(Ask(version).empty());
    // -1 means that nothing is waiting: a silent adapter queues no answer, unlike a delayed one.
    EXPECT_EQ(-1, sim.NextDue(now));
}

// Follows one network key through two requests. The first names the stranger's device key, so the
// stranger changes network; the second changes the local adapter itself, and the two can then
// reach each other.
TEST_F(SimCore, BroadcastsLocalManagementAddressAndPairing) {
    Bytes broadcast = VendorRequest(CMACAddress::Broadcast(), 0xA000, 24);
    EXPECT_EQ(2u, Ask(broadcast).size()); // the stranger has no local adapter in its network
    Bytes attributes = VendorRequest(kLocalManagement, 0xA068, 25);
    Put32(attributes, 20, 0x2002);
    auto answers = Ask(attributes);
    ASSERT_EQ(2u, answers.size()); // both local adapters
    EXPECT_EQ(0x2002u, Get32(answers[0], 22));
    EXPECT_EQ(2, Get8(answers[0], 29 + 112));

    Bytes setKey = VendorRequest(kThunder, 0xA050, 60);
    Put8(setKey, 20, 1);
    PutBytes(setKey, 21, Bytes(16, 0x5A));
    PutMac(setKey, 38, CMACAddress::Broadcast());
    PutBytes(setKey, 44, DakFromSecurityId("ZZZZ-YYYY-XXXX-WWWW"));
    EXPECT_EQ(0, Get8(AskOne(setKey), 20));
    // The thunder adapter keeps its key; the stranger took it and is now alone with it.
    EXPECT_TRUE(Ask(VendorRequest(kRemote, 0xA000, 24)).empty());
    Put8(setKey, 20, 1);
    PutBytes(setKey, 44, Bytes(16, 0));
    AskOne(setKey); // the local adapter joins the stranger's new network
    EXPECT_EQ(1u, Ask(VendorRequest(kRemote, 0xA000, 24)).size());
    Bytes info = AskOne(VendorRequest(kThunder, 0xA038, 20));
    // One station is listed, and its address is the stranger's, so the network information follows
    // the new membership too.
    ASSERT_EQ(1, Get8(info, 38));
    EXPECT_EQ(kRemote, GetMac(info, 39));
}

// An answer too long for one frame must come as two fragments with the same sequence number, which
// is not 0.
TEST_F(SimCore, VersionOneToneMapsArriveInFragments) {
    sim.Control("adapter thunder1\nstation 00:B0:52:10:00:03 300 200\n");
    Bytes req = HpavV1VsHeader(kThunder, Host(), 0xA090, kIntellonOui);
    req.resize(34, 0);
    PutMac(req, 26, kRemote);
    auto fragments = Ask(req);
    ASSERT_EQ(2u, fragments.size());
    EXPECT_NE(0, Get8(fragments[0], 17));
    EXPECT_EQ(Get8(fragments[0], 17), Get8(fragments[1], 17));
    // The high four bits hold the index of the last fragment and the low four the fragment's own:
    // 0x10 is the first of two, 0x11 the second.
    EXPECT_EQ(0x10, Get8(fragments[0], 18));
    EXPECT_EQ(0x11, Get8(fragments[1], 18));
    // Both fragments carry the 19 header bytes, so one header is taken off the sum to get the
    // length of the whole message.
    EXPECT_EQ(48u + 1440, fragments[0].size() + fragments[1].size() - 19);
    EXPECT_EQ(2880, Get16(fragments[0], 38));
    Put8(req, 32, 5); // no such slot
    auto refused = Ask(req);
    ASSERT_EQ(1u, refused.size());
    EXPECT_NE(0, Get8(refused[0], 22));
}

// Lines count from 1 with the interface line included. A missing interface belongs to no line, so
// that message has no number.
TEST_F(SimCore, ConfigurationErrorsNameTheLine) {
    CSimulator other;
    std::string error;
    EXPECT_FALSE(other.Load("interface x\nadapter a\n  mac 00:11\n", error));
    EXPECT_EQ("line 3: bad value for mac: 00:11", error);
    EXPECT_FALSE(other.Load("interface x\n  family thunder\n", error));
    EXPECT_EQ("line 2: key family outside an adapter block", error);
    EXPECT_FALSE(other.Load("adapter a\nmac 00:11:22:33:44:55\n", error));
    EXPECT_EQ("no interface given", error);
    EXPECT_FALSE(other.Load("interface x\nadapter a\nfamily thunder\nstation 00:11:22:33:44:55 1\n", error));
    EXPECT_EQ("line 4: bad value for station: 00:11:22:33:44:55 1", error);
}

} // namespace
