// The simulator's answers read by the service's own frame catalogue. The simulator builds
// its frames with its own small writers; here the service's request classes ask and the
// service's dispatchers read the answers, so a misreading of a byte layout on either side
// shows as a disagreement with what the simulator was configured with.

#include "CSimTestBed.h"
#include "CSimulator.h"
#include "SimRequests.h"
#include "SimSamples.h"
#include "SimTestHelpers.h"

#include "mme/GhnDispatcher.h"
#include "mme/GhnReassemblingDispatcher.h"
#include "mme/HomePlug10Dispatcher.h"
#include "mme/HomePlugAvDispatcher.h"
#include "mme/HomePlugAvTools.h"
#include "mme/TarvoDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <linux/if_packet.h>
#include <memory>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace GhnMMs::LCMP;
using simtest::Host;

namespace {

// These must equal the addresses in the sample configurations, and the expected lines further down
// spell them out again as text. kBridged is no adapter but a device that ghn1 is expected to list
// among its local addresses.
const CMACAddress kGhn1(0x00, 0x13, 0x9D, 0x00, 0x00, 0x01);
const CMACAddress kGhn2(0x00, 0x13, 0x9D, 0x00, 0x00, 0x02);
const CMACAddress kBridged(0x00, 0x11, 0x22, 0x33, 0x44, 0x55);
const CMACAddress kGigle1(0x00, 0x1F, 0x84, 0x00, 0x00, 0x01);
const CMACAddress kGigle2(0x00, 0x1F, 0x84, 0x00, 0x00, 0x02);
const CMACAddress kGigle3(0x00, 0x1F, 0x84, 0x00, 0x00, 0x03);

// The empty separator gives twelve digits in a row, such as 001F84000001, the form the expected
// lines use.
std::string Hex(const CMACAddress& mac) {
    return mac.ToString("");
}

// A simulator core fed in-process: requests go in as frames, the answers due at once
// come out.
class CCore : private simtest::CInProcessSim {
public:
    // Load refuses a text without an interface, so a made-up one is put in front; nothing is
    // opened for it. Line numbers in the error message are therefore one higher than in the
    // configuration passed in. A failure is only kept here, so each test has to check Loaded
    // before it asks anything.
    explicit CCore(const std::string& config) { m_loaded = sim.Load("interface sim0\n" + config, m_error); }
    bool Loaded() const { return m_loaded; }
    const std::string& Error() const { return m_error; }

    // The answers to the host.
    std::vector<sim::Bytes> Ask(const IPacket& request) {
        return AskHost(sim::Bytes(request.Data(), request.Data() + request.Size()));
    }
    using CInProcessSim::Wait;
    // Changes the running simulator, so the effect lasts for every later Ask on this core.
    std::string Control(const std::string& lines) { return sim.Control(lines); }
    // The name must exist, as Find gives null for an unknown one. The reference is to the live
    // adapter: a test that keeps it sees what later writes and control lines change.
    sim::CSimAdapter& Adapter(const std::string& name) { return *sim.Find(name); }

private:
    bool m_loaded = false;
    std::string m_error;
};

// Offers every frame to a dispatcher as the host adapter's receiver would; every frame
// must be claimed.
template <class Dispatcher>
void Feed(Dispatcher& dispatcher, const std::vector<sim::Bytes>& frames) {
    for (auto& frame : frames) {
        InPacket packet(frame.data(), frame.size());
        // Claimed does not mean understood: frames that end in OnUnknownMme count as claimed too,
        // as the test with segmented answers shows. That is why the readers record unknown frames
        // on their own.
        EXPECT_TRUE(dispatcher.Dispatch(Host(), packet))
            << "frame of " << frame.size() << " bytes not claimed";
    }
}

// ---------------------------------------------------------------------------------------
// G.hn

// What the service read from one LCMP confirm.
struct GhnAnswer {
    unsigned short opcode = 0;
    CMACAddress from = CMACAddress::Null();
    unsigned short transaction = 0;
    // Filled from configuration read confirms only; the other two handlers leave it at 0.
    unsigned short sequence = 0;
    // Whether the list could be read under the reader's key. The write handler has no such result
    // and sets paramsRead when at least one parameter came out.
    bool paramsRead = false;
    bool namesRead = false;
    bool end = false;
    ParamMap params;
    NameList names;
    // The two address sets and isLocal come from topology confirms only and keep their defaults in
    // other answers.
    std::set<CMACAddress> remote;
    std::set<CMACAddress> local;
    bool isLocal = false;
};

// The base is a parameter so that the same handlers can sit on the plain dispatcher and on the
// reassembling one, and a test can compare what each makes of the same frames.
template <class Base>
class CGhnReader : public Base {
public:
    // The key is used only to read answers. It need not be the one the request was made with,
    // which lets a test read a good answer with a wrong key.
    explicit CGhnReader(const GhnTools::KeyBytes& key) : m_key(key) {}

    void OnLCMPReadTopoTableConfirm(const CMACAddress&, const ReadTopoTable::CConfirm& confirm) override {
        GhnAnswer a = Common(cOpcodeReadConfirm, confirm);
        a.remote = confirm.GetRemoteAddressTable();
        a.local = confirm.GetLocalAddressTable();
        a.isLocal = confirm.IsLocalDevice();
        answers.push_back(a);
    }
    void OnLCMPReadCfgLayerConfirm(const CMACAddress&, const ReadCfgLayer::CConfirm& confirm) override {
        GhnAnswer a = Common(cOpcodeReadConfirm, confirm);
        a.sequence = confirm.GetSequenceNum();
        bool nameEnd = false;
        // The confirm may hold parameters with values or names alone, and the handler can't tell
        // what was asked. It tries both readings and leaves it to the test to look at the flag it
        // expects.
        a.paramsRead = confirm.GetParams(m_key, a.params, a.end);
        a.namesRead = confirm.GetNames(m_key, a.names, nameEnd);
        // Each reading reports the end of its own list, so either one is enough.
        a.end = a.end || nameEnd;
        answers.push_back(a);
    }
    void OnLCMPWriteCfgLayerConfirm(const CMACAddress&, const WriteCfgLayer::CConfirm& confirm) override {
        GhnAnswer a = Common(cOpcodeWriteConfirm, confirm);
        a.params = confirm.GetParams(m_key);
        // An empty map stands for "not read" here, because this call returns the parameters
        // without a separate result.
        a.paramsRead = !a.params.empty();
        answers.push_back(a);
    }
    void OnUnknownMme(const CMACAddress&, const IPacket&) override { ++unknown; }

    std::vector<GhnAnswer> answers;
    int unknown = 0;

private:
    // Collects what all three kinds of confirm share. The opcode is passed in by the handler and
    // not taken from the frame, so a test that compares it checks which handler was called.
    static GhnAnswer Common(unsigned short opcode, const CConfirmRecord& confirm) {
        GhnAnswer a;
        a.opcode = opcode;
        a.from = confirm.GetAddress();
        a.transaction = confirm.GetTransactionId();
        return a;
    }
    GhnTools::KeyBytes m_key;
};

// One answer to one request, read by the plain dispatcher.
GhnAnswer AskGhn(CCore& core, const IPacket& request, const GhnTools::KeyBytes& key) {
    // Expects exactly one confirm and nothing unknown. If none came, the caller gets an empty
    // GhnAnswer, so its comparisons fail one by one instead of reading past an empty vector.
    CGhnReader<GhnMMs::CDispatcher> reader(key);
    Feed(reader, core.Ask(request));
    EXPECT_EQ(0, reader.unknown);
    EXPECT_EQ(1u, reader.answers.size());
    return reader.answers.empty() ? GhnAnswer() : reader.answers[0];
}

// One key in the two notations that must mean the same: the simulator gets configLine, the service
// gets key. If they differ, every read in that pass fails.
struct KeyCase {
    const char* name;
    const char* configLine;    // how the simulator's adapters are given the key
    GhnTools::CfgLayerKey key; // how the service is given it
};

std::vector<KeyCase> KeyCases() {
    unsigned char raw[32];
    // Gives the bytes A0, A1 and so on up to BF, the same 32 that the "raw key" line below writes
    // out in hex. Change both together.
    for (unsigned i = 0; i < 32; ++i)
        raw[i] = static_cast<unsigned char>(0xA0 + i);
    return {
        {"password", "ghn-password secret", GhnTools::CfgLayerKey("secret")},
        {"raw key", "ghn-key A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF",
         GhnTools::CfgLayerKey(raw, sizeof raw)},
        {"clear text", "ghn-key none", GhnTools::CfgLayerKey()},
    };
}

// The parameters read by name equal the simulator's own: type code, status and bytes.
void ExpectConfigured(const ParamMap& read, const sim::CSimAdapter& adapter, const NameList& names) {
    // A name the adapter does not have must be missing from the answer as well, which is how
    // NO.SUCH.PARAMETER passes.
    for (auto& name : names) {
        auto configured = adapter.ghnParams.find(name);
        auto got = read.find(name);
        if (configured == adapter.ghnParams.end()) {
            EXPECT_EQ(read.end(), got) << name;
            continue;
        }
        // The iterator is used below, so the check has to stop here. An ASSERT leaves only this
        // helper; the calling test goes on.
        ASSERT_NE(read.end(), got) << name;
        EXPECT_EQ(configured->second.type, got->second.type()) << name;
        EXPECT_EQ(configured->second.failed, got->second.status()) << name;
        EXPECT_EQ(configured->second.value,
                  sim::Bytes(got->second.bytes().begin(), got->second.bytes().end()))
            << name;
    }
}

// Runs the same sequence for each key form: read, read with a wrong key, write, read back, refused
// write. Each pass makes its own core, because the writes and the final "status 3" would otherwise
// carry over to the next key form.
TEST(CatalogueAgreement, GhnConfigurationLayerReadAndWrittenUnderEachKeyForm) {
    // Ten names, of which the last is not configured; the answer must therefore hold nine
    // parameters.
    const NameList names = {"NODE.GENERAL.DEVICE_NAME",        "SYSTEM.GENERAL.FW_VERSION",
                            "SYSTEM.PRODUCTION.PRODUCT_CLASS", "DIDMNG.GENERAL.MACS",
                            "DIDMNG.GENERAL.ACTUAL_TX_BPS",    "DIDMNG.GENERAL.TX_BPS",
                            "NODE.GENERAL.IP_ADDRESS",         "PAIRING.GENERAL.ENABLED",
                            "ETHERNET.GENERAL.SPEED",          "NO.SUCH.PARAMETER"};
    for (const KeyCase& c : KeyCases()) {
        SCOPED_TRACE(c.name);
        CCore core(simsample::GhnNetwork(c.configLine));
        ASSERT_TRUE(core.Loaded()) << core.Error();
        // Bound to the live adapter, so the userName checks further down see the result of the
        // writes.
        const sim::CSimAdapter& ghn1 = core.Adapter("ghn1");

        // The transaction number is a free choice; what matters is that the confirm brings the
        // same one back.
        GhnAnswer read = AskGhn(core, ReadCfgLayer::CRequest(kGhn1, Host(), 0x0912, c.key, names), c.key);
        EXPECT_EQ(cOpcodeReadConfirm, read.opcode);
        EXPECT_EQ(kGhn1, read.from);
        EXPECT_EQ(0x0912, read.transaction);
        ASSERT_TRUE(read.paramsRead);
        EXPECT_TRUE(read.end);
        EXPECT_EQ(9u, read.params.size());
        ExpectConfigured(read.params, ghn1, names);
        // The configuration's text forms, as the service prints them.
        EXPECT_EQ("Study", read.params["NODE.GENERAL.DEVICE_NAME"].to_string());
        EXPECT_EQ("Quendra 1200", read.params["SYSTEM.PRODUCTION.PRODUCT_CLASS"].to_string());
        EXPECT_EQ("00:13:9D:00:00:02,00:13:9D:00:00:03", read.params["DIDMNG.GENERAL.MACS"].to_string());
        EXPECT_EQ("1000,2000", read.params["DIDMNG.GENERAL.TX_BPS"].to_string());
        EXPECT_EQ("192.168.1.7", read.params["NODE.GENERAL.IP_ADDRESS"].to_string());
        EXPECT_EQ("YES", read.params["PAIRING.GENERAL.ENABLED"].to_string());
        EXPECT_EQ("1000", read.params["ETHERNET.GENERAL.SPEED"].to_string());
        // A parameter configured as failing is still part of the answer and counts among the nine,
        // but it is not marked as a success.
        EXPECT_FALSE(read.params["DIDMNG.GENERAL.ACTUAL_TX_BPS"].success());
        // Here the request is made with the right key and only the reader has a wrong one, so the
        // failure must come from reading the answer. The check makes sense only where a key is in
        // use at all.
        if (c.key.IsUsable()) {
            CGhnReader<GhnMMs::CDispatcher> wrong(GhnTools::CfgLayerKey("wrong").Bytes());
            Feed(wrong, core.Ask(ReadCfgLayer::CRequest(kGhn1, Host(), 1, c.key, names)));
            ASSERT_EQ(1u, wrong.answers.size());
            EXPECT_FALSE(wrong.answers[0].paramsRead);
        }

        // A request under another key: the adapter answers an empty list under its own key,
        // which does not read under the other one.
        const ReadCfgLayer::CRequest wrongKey(kGhn1, Host(), 2, GhnTools::CfgLayerKey("wrong"), names);
        GhnAnswer refused = AskGhn(core, wrongKey, c.key);
        EXPECT_TRUE(refused.paramsRead);
        EXPECT_TRUE(refused.params.empty());
        EXPECT_TRUE(refused.end);
        if (c.key.IsUsable()) {
            EXPECT_FALSE(AskGhn(core, wrongKey, GhnTools::CfgLayerKey("wrong")).paramsRead);
        }

        // A write, then the values read back.
        std::vector<std::pair<std::string, CfgLayerParam>> write = {
            {"NODE.GENERAL.DEVICE_NAME", CfgLayerParam("Hall")},
            {"PAIRING.GENERAL.ENABLED", CfgLayerParam(false)},
            {"NODE.GENERAL.PORT", CfgLayerParam(static_cast<unsigned short>(4711))}};
        GhnAnswer written = AskGhn(core, WriteCfgLayer::CRequest(kGhn1, Host(), c.key, write), c.key);
        EXPECT_EQ(cOpcodeWriteConfirm, written.opcode);
        // A write request takes no transaction number from its caller: the class has a fixed one,
        // and the confirm must repeat it.
        EXPECT_EQ(WriteCfgLayer::cTransactionId, written.transaction);
        ASSERT_EQ(3u, written.params.size());
        for (auto& p : write) {
            EXPECT_TRUE(written.params[p.first].status()) << p.first;
            EXPECT_TRUE(written.params[p.first].success()) << p.first;
        }
        // Writing the device name must reach the adapter's userName too, not just its parameter
        // list.
        EXPECT_EQ("Hall", ghn1.userName);
        // Reads all three back by name. They were written as a string, a bool and an unsigned
        // short and return as the texts "Hall", "NO" and "4711", so the type must have survived
        // the trip too.
        GhnAnswer after =
            AskGhn(core,
                   ReadCfgLayer::CRequest(
                       kGhn1, Host(), 3, c.key,
                       NameList{"NODE.GENERAL.DEVICE_NAME", "PAIRING.GENERAL.ENABLED", "NODE.GENERAL.PORT"}),
                   c.key);
        ASSERT_EQ(3u, after.params.size());
        EXPECT_EQ("Hall", after.params["NODE.GENERAL.DEVICE_NAME"].to_string());
        EXPECT_EQ("NO", after.params["PAIRING.GENERAL.ENABLED"].to_string());
        EXPECT_EQ("4711", after.params["NODE.GENERAL.PORT"].to_string());

        // An adapter that refuses writes: every status is a failure and nothing changes.
        ASSERT_EQ("ok\n", core.Control("adapter ghn1\nstatus 3\n"));
        // Built from a ParamMap, where the earlier write used a vector of pairs, so both ways to
        // hand over the values are exercised.
        GhnAnswer refusedWrite =
            AskGhn(core,
                   WriteCfgLayer::CRequest(kGhn1, Host(), c.key,
                                           ParamMap{{"NODE.GENERAL.DEVICE_NAME", CfgLayerParam("Attic")}}),
                   c.key);
        ASSERT_EQ(1u, refusedWrite.params.size());
        EXPECT_FALSE(refusedWrite.params["NODE.GENERAL.DEVICE_NAME"].success());
        EXPECT_EQ("Hall", ghn1.userName);
    }
}

// The first half checks that both ends of the domain describe each other; the second lets time
// pass and checks the announcements, which nobody asks for.
TEST(CatalogueAgreement, GhnTopologyAndCoexistenceAnnouncement) {
    CCore core(simsample::GhnNetwork("ghn-password secret"));
    ASSERT_TRUE(core.Loaded()) << core.Error();

    // Asked by broadcast, both adapters of the domain answer.
    CGhnReader<GhnMMs::CDispatcher> reader(GhnTools::KeyBytes{});
    // The reader's key is empty because the topology handler does not use it.
    Feed(reader, core.Ask(ReadTopoTable::CRequest(CMACAddress::Broadcast(), Host(), 0x4242)));
    EXPECT_EQ(0, reader.unknown);
    ASSERT_EQ(2u, reader.answers.size());
    // The index is reliable: Receive asks the adapters in configuration order and TakeDue keeps
    // the order of the queue, so ghn1 comes before ghn2.
    const GhnAnswer& local = reader.answers[0];
    EXPECT_EQ(kGhn1, local.from);
    EXPECT_EQ(0x4242, local.transaction);
    EXPECT_EQ(std::set<CMACAddress>{kGhn2}, local.remote);
    // Behind the local adapter lie the bridged device and the asking host itself; the remote one
    // below has nothing behind it.
    EXPECT_EQ((std::set<CMACAddress>{kBridged, Host()}), local.local);
    EXPECT_TRUE(local.isLocal);
    const GhnAnswer& remote = reader.answers[1];
    EXPECT_EQ(kGhn2, remote.from);
    EXPECT_EQ(std::set<CMACAddress>{kGhn1}, remote.remote);
    EXPECT_TRUE(remote.local.empty());
    EXPECT_FALSE(remote.isLocal);

    // The local adapter's announcements reach the HomePlug AV dispatcher's G.hn slot.
    struct CAnnouncements : HomePlugAvMMEs::CDispatcher {
        void
        OnSpiritHpavCoexDiscoverRequest(const CMACAddress&,
                                        const GhnMMs::SpiritHpavCoexDiscover::CRequest& request) override {
            from.push_back(request.GetAddress());
        }
        void OnUnknownMme(const CMACAddress&, const IPacket&) override { ++unknown; }
        std::vector<CMACAddress> from;
        int unknown = 0;
    } announcements;
    // The two waits together must bring two announcements, both from ghn1: Announces admits only
    // local adapters, so ghn2 stays quiet.
    for (int period = 0; period < 2; ++period)
        Feed(announcements, core.Wait(1000));
    EXPECT_EQ(0, announcements.unknown);
    EXPECT_EQ((std::vector<CMACAddress>{kGhn1, kGhn1}), announcements.from);
}

// Asks for the names first, then for every value by name, and makes both too long for one frame.
// The same frames go to the plain dispatcher and to the reassembling one, to show that only the
// second can put them together.
TEST(CatalogueAgreement, GhnSegmentedAnswersJoinedByTheReassemblingDispatcher) {
    // Enough parameters with long names that the lists span several segments.
    std::ostringstream params;
    // Parameter i gets the value 1000 + 7 * i, so each one is different and a mix-up would show:
    // number 0 has 1000 and number 119 has 1833, the two values compared at the end.
    for (int i = 0; i < 120; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "ghn-param VENDOR.DIAGNOSTICS.COUNTER_OF_SOMETHING_%03d u32 %d\n", i,
                      1000 + 7 * i);
        params << line;
    }
    std::string config = simsample::GhnNetwork("ghn-password segments");
    // A key belongs to the last "adapter" line before it. Put in front of "adapter ghn2", the new
    // lines end up in the block of ghn1.
    config.insert(config.find("adapter ghn2"), params.str());
    CCore core(config);
    ASSERT_TRUE(core.Loaded()) << core.Error();
    GhnTools::CfgLayerKey key("segments");
    const sim::CSimAdapter& ghn1 = core.Adapter("ghn1");

    // All names: the plain dispatcher sees only segments it cannot take alone.
    auto frames = core.Ask(ReadCfgLayer::CRequest(kGhn1, Host(), 7, key));
    // With three or more segments there is one in the middle, neither first nor last, so joining
    // is tested for each position.
    ASSERT_GE(frames.size(), 3u);
    CGhnReader<GhnMMs::CDispatcher> plain(key);
    Feed(plain, frames);
    EXPECT_TRUE(plain.answers.empty());
    // Every segment is reported as unknown, one by one, and none is taken for a complete answer.
    EXPECT_EQ(static_cast<int>(frames.size()), plain.unknown);

    CGhnReader<GhnMMs::CReassemblingDispatcher> joined(key);
    Feed(joined, frames);
    EXPECT_EQ(0, joined.unknown);
    // Nothing may be left waiting for further segments once the last one has arrived.
    EXPECT_EQ(0u, joined.PendingCount());
    ASSERT_EQ(1u, joined.answers.size());
    ASSERT_TRUE(joined.answers[0].namesRead);
    EXPECT_TRUE(joined.answers[0].end);
    NameList expected;
    for (auto& p : ghn1.ghnParams)
        expected.push_back(p.first);
    // Compares the order too: the names must come in the order in which the adapter's ghnParams is
    // walked.
    EXPECT_EQ(expected, joined.answers[0].names);

    // Every value, in as many requests as the names need; the confirms follow one another.
    NameList names = joined.answers[0].names;
    ParamMap values;
    int requests = 0;
    unsigned short sequence = joined.answers[0].sequence;
    // The loop has no step for first: the request's constructor moves it past the names it could
    // pack, and the next request starts from there.
    for (auto first = names.cbegin(); first != names.cend(); ++requests) {
        ReadCfgLayer::CRequest request(kGhn1, Host(), static_cast<unsigned short>(100 + requests), key, first,
                                       names.cend());
        // The loop relies on the constructor to move on, so a request that was not built ends the
        // test here.
        ASSERT_TRUE(request.IsBuilt());
        // A fresh reader each time, so that the count of one answer refers to this request alone.
        CGhnReader<GhnMMs::CReassemblingDispatcher> reader(key);
        Feed(reader, core.Ask(request));
        ASSERT_EQ(1u, reader.answers.size());
        ASSERT_TRUE(reader.answers[0].paramsRead);
        EXPECT_TRUE(reader.answers[0].end);
        // The adapter numbers its confirms in a row, beginning with the one that held the names:
        // if that was 1, the first values come with 2 and the next with 3.
        EXPECT_EQ(++sequence, reader.answers[0].sequence);
        values.insert(reader.answers[0].params.begin(), reader.answers[0].params.end());
    }
    EXPECT_GE(requests, 3);
    // insert ignores a name that is already there, so equal sizes mean that no name was skipped or
    // read twice.
    EXPECT_EQ(names.size(), values.size());
    ExpectConfigured(values, ghn1, names);
    EXPECT_EQ("1000", values["VENDOR.DIAGNOSTICS.COUNTER_OF_SOMETHING_000"].to_string());
    EXPECT_EQ("1833", values["VENDOR.DIAGNOSTICS.COUNTER_OF_SOMETHING_119"].to_string());
}

// ---------------------------------------------------------------------------------------
// Gigle: the HomePlug AV dispatcher's Gigle slots; each answer read becomes one line.

class CGigleReader : public HomePlugAvMMEs::CDispatcher {
public:
    void OnGigleDiscoveryConfirm(const CMACAddress&,
                                 const HomePlugAvMMEs::GigleDiscovery::CConfirm& c) override {
        // The name after "local" or "remote" is the station's HFID, which the test changes later
        // by setting a parameter.
        Line(c, std::string(c.IsRemote() ? "remote " : "local ") + c.GetStationHFID());
    }
    void OnGigleInfoConfirm(const CMACAddress&, const HomePlugAvMMEs::GigleInfo::CConfirm& c) override {
        char version[16];
        // Eight digits keep the leading zero, as in 02040109, so the text can be compared as a
        // whole.
        std::snprintf(version, sizeof version, "%08x", c.GetFirmwareVersion());
        Line(c, std::string("info ") + version + " major " + std::to_string(c.GetMajorFirmwareVersion()) +
                    " [" + c.GetBootMessage() + "]");
    }
    void OnGigleNetworkInfoConfirm(const CMACAddress&,
                                   const HomePlugAvMMEs::GigleNetworkInfo::CConfirm& c) override {
        std::string text = "networks";
        for (auto& n : c.GetNetworks())
            text += " tei " + std::to_string(n.GetTEI()) + " cco " + Hex(n.GetCCoAddress());
        Line(c, text);
    }
    void OnGigleNetworkStatsConfirm(const CMACAddress&,
                                    const HomePlugAvMMEs::GigleNetworkStats::CConfirm& c) override {
        std::string text = "stations";
        // Each station becomes its address with the transmit rate before the receive rate, for
        // example 210/150.
        for (auto& s : c.GetStations())
            text += " " + Hex(s.GetAddress()) + " " + std::to_string(s.GetTxRawRate()) + "/" +
                    std::to_string(s.GetRxRawRate());
        Line(c, text);
    }
    void OnGigleGetParamConfirm(const CMACAddress&,
                                const HomePlugAvMMEs::GigleGetParam::CConfirm& c) override {
        // The answer shows only the low byte of the number asked for: 0x125 comes back as 37,
        // which is 0x25. The texts in brackets are what tells it apart from a real request for 37.
        Line(c, "param id " + std::to_string(c.GetMsgId()) + " size " + std::to_string(c.GetElementSize()) +
                    " [" + c.GetDataString() + "]");
    }
    void OnGigleSetParamConfirm(const CMACAddress&,
                                const HomePlugAvMMEs::GigleSetParam::CConfirm& c) override {
        Line(c, "set id " + std::to_string(c.GetMsgId()));
    }
    void OnGigleSetKeyConfirm(const CMACAddress&, const HomePlugAvMMEs::GigleSetKey::CConfirm& c) override {
        Line(c, "key status " + std::to_string(c.GetStatus()));
    }
    void OnGigleAuthorizeConfirm(const CMACAddress&,
                                 const HomePlugAvMMEs::GigleAuthorize::CConfirm& c) override {
        Line(c, "authorize status " + std::to_string(c.GetStatus()));
    }
    void OnGigleStaRestartConfirm(const CMACAddress&,
                                  const HomePlugAvMMEs::GigleStaRestart::CConfirm& c) override {
        Line(c, "restart result " + std::to_string(c.GetResult()));
    }
    void OnGigleFactoryResetConfirm(const CMACAddress&,
                                    const HomePlugAvMMEs::GigleFactoryReset::CConfirm& c) override {
        Line(c, "factory reset");
    }
    // An unknown frame becomes a line like any other, so it makes the comparison of the lines fail
    // and shows its size in the message.
    void OnUnknownMme(const CMACAddress&, const IPacket& packet) override {
        lines.push_back("unknown " + std::to_string(packet.Size()) + " bytes");
    }

    std::vector<std::string> lines;

private:
    template <class Record>
    void Line(const Record& record, const std::string& text) {
        // Every line starts with the sender's address, which shows who answered when a request
        // went to several adapters.
        lines.push_back(Hex(record.GetAddress()) + " " + text);
    }
};

TEST(CatalogueAgreement, GigleAnswersReadByTheHomePlugAvDispatcher) {
    CCore core(simsample::kGigleNetwork);
    ASSERT_TRUE(core.Loaded()) << core.Error();
    using namespace HomePlugAvMMEs;
    const CMACAddress& B = CMACAddress::Broadcast();
    // The length of 6 leaves out the terminating NUL, which is not part of the value.
    const HomePlugAvMMEs::ByteString cellar(reinterpret_cast<const unsigned char*>("Cellar"), 6);

    // In order: later rows see what earlier ones changed.
    struct Row {
        // The base class pointer lets one table hold requests of many different classes.
        std::shared_ptr<IPacket> request;
        std::vector<std::string> lines;
    };
    // For example, parameter 75 is set to "Cellar", and the discovery two rows later reports
    // Cellar where the first row had Den. The restart goes to kGigle2, which no later row asks,
    // since an adapter does not answer while it restarts.
    const Row rows[] = {
        {std::make_shared<GigleDiscovery::CRequest>(B, Host()),
         {"001F84000001 local Den", "001F84000002 remote Attic"}},
        {std::make_shared<GigleInfo::CRequest>(kGigle1, Host()),
         {"001F84000001 info 02040109 major 2 [GGL301 boot\nVersion 2.4.1 (build 9)]"}},
        {std::make_shared<GigleNetworkInfo::CRequest>(kGigle1, Host()),
         {"001F84000001 networks tei 5 cco 001F84000002"}},
        {std::make_shared<GigleNetworkStats::CRequest>(kGigle1, Host()),
         {"001F84000001 stations 001F84000002 210/150"}},
        {std::make_shared<GigleGetParam::CRequest>(kGigle1, Host(), 72),
         {"001F84000001 param id 72 size 1 [vorlix Quendra 1200+]"}},
        {std::make_shared<GigleGetParam::CRequest>(kGigle1, Host(), 0x125),
         {"001F84000001 param id 37 size 1 [Hello]"}},
        {std::make_shared<GigleSetParam::CRequest>(kGigle1, Host(), 75, cellar), {"001F84000001 set id 75"}},
        {std::make_shared<GigleGetParam::CRequest>(kGigle1, Host(), 75),
         {"001F84000001 param id 75 size 1 [Cellar]"}},
        {std::make_shared<GigleDiscovery::CRequest>(kGigle1, Host()), {"001F84000001 local Cellar"}},
        {std::make_shared<GigleStaRestart::CRequest>(kGigle2, Host()), {"001F84000002 restart result 0"}},
        {std::make_shared<GigleAuthorize::CRequest>(kGigle1, Host(), "QQQQ-RRRR-SSSS-TTTT", kGigle3),
         {"001F84000001 authorize status 0"}},
        {std::make_shared<GigleSetKey::CRequest>(kGigle1, Host(), "a new network"),
         {"001F84000001 key status 0"}},
    };
    // A new reader for each row keeps the answers of earlier rows out. The lines are compared in
    // order, which is the order of the adapters in the configuration.
    for (const Row& row : rows) {
        CGigleReader reader;
        Feed(reader, core.Ask(*row.request));
        EXPECT_EQ(row.lines, reader.lines);
    }

    // The keys the service derived are the ones the simulator took over.
    auto nmk = HomePlugAvTools::NetworkKeyFromPassword("a new network");
    EXPECT_EQ(sim::Bytes(nmk.begin(), nmk.end()), core.Adapter("gigle1").nmk);
    // The row that changed the key came after the one that authorized gigle3 and moved gigle1
    // alone, so the two adapters now hold different keys.
    auto joined = HomePlugAvTools::NetworkKeyFromPassword("gigle network");
    EXPECT_EQ(sim::Bytes(joined.begin(), joined.end()), core.Adapter("gigle3").nmk);

    // Refusals carry the status; a factory reset brings back the default key.
    ASSERT_EQ("ok\n", core.Control("adapter gigle1\nstatus 7\n"));
    // All three requests go to an adapter that refuses. A set confirm shows no status here, so the
    // refusal can only be seen by reading parameter 37 back: it is still Den and not Cellar.
    CGigleReader refused;
    Feed(refused, core.Ask(GigleSetKey::CRequest(kGigle1, Host(), "third network")));
    Feed(refused, core.Ask(GigleSetParam::CRequest(kGigle1, Host(), 37, cellar)));
    Feed(refused, core.Ask(GigleGetParam::CRequest(kGigle1, Host(), 37)));
    EXPECT_EQ((std::vector<std::string>{"001F84000001 key status 7", "001F84000001 set id 37",
                                        "001F84000001 param id 37 size 1 [Den]"}),
              refused.lines);
    // The key from before the refused request must still be in place.
    EXPECT_EQ(sim::Bytes(nmk.begin(), nmk.end()), core.Adapter("gigle1").nmk);
    // Ends the refusals first, so that the factory reset is asked of an adapter that accepts
    // requests again.
    ASSERT_EQ("ok\n", core.Control("adapter gigle1\nstatus 0\n"));
    CGigleReader reset;
    Feed(reset, core.Ask(GigleFactoryReset::CRequest(kGigle1, Host())));
    EXPECT_EQ(std::vector<std::string>{"001F84000001 factory reset"}, reset.lines);
    auto defaultKey = HomePlugAvTools::NetworkKeyFromPassword(HomePlugAvTools::DefaultPassword);
    EXPECT_EQ(sim::Bytes(defaultKey.begin(), defaultKey.end()), core.Adapter("gigle1").nmk);
}

// ---------------------------------------------------------------------------------------
// HomePlug 1.0/Turbo and streaming devices

class CHomePlugReader : public HomePlugMMEs::CDispatcher {
public:
    // Only the fact that an answer came is noted, none of its values.
    void OnParamsAndStatsResponse(const CMACAddress&,
                                  const HomePlugMMEs::ParamsAndStats::CResponse& r) override {
        lines.push_back(Hex(r.GetAddress()) + " present");
    }
    void OnInt51NetStatResponse(const CMACAddress&, const HomePlugMMEs::Int51NetStat::CResponse& r) override {
        std::string text = Hex(r.GetAddress()) + " rates";
        // Entries with a null address are passed over. An adapter without a partner therefore
        // yields just "rates", as 000487000003 does below.
        for (auto& d : r.GetDestinations())
            if (d.GetAddress() != CMACAddress::Null())
                text += " " + Hex(d.GetAddress()) + " " + Rate(d.GetTxCodedRate());
        lines.push_back(text);
    }
    void OnTurboDeviceDescriptionResponse(const CMACAddress&,
                                          const HomePlugMMEs::TurboDeviceDescription::CResponse& r) override {
        lines.push_back(Hex(r.GetAddress()) + (r.IsRemote() ? " remote [" : " local [") +
                        r.GetManufacturer() + "] [" + r.GetProductName() + "]");
    }
    void OnTurboChannelCapacitiesResponse(const CMACAddress&,
                                          const HomePlugMMEs::TurboChannelCapacities::CResponse& r) override {
        std::string text = Hex(r.GetAddress()) + " capacities";
        // Takes every entry as it comes, without the null address check of the rates above, so an
        // empty entry would show up in the line.
        for (auto& c : r.GetTxCapacities())
            text += " " + Hex(c.GetAddress()) + " " + Rate(c.GetCodedTxRate());
        lines.push_back(text);
    }
    void OnUnknownMme(const CMACAddress&, const IPacket& packet) override {
        lines.push_back("unknown " + std::to_string(packet.Size()) + " bytes");
    }
    // Three fixed decimals turn the rate into a text that can be compared exactly: 12 becomes
    // "12.000".
    static std::string Rate(double mbits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", mbits);
        return text;
    }
    std::vector<std::string> lines;
};

TEST(CatalogueAgreement, HomePlugTurboAnswersReadByTheHomePlugDispatcher) {
    CCore core(simsample::kHomePlugNetwork);
    ASSERT_TRUE(core.Loaded()) << core.Error();
    using namespace HomePlugMMEs;
    const CMACAddress& B = CMACAddress::Broadcast();
    struct Row {
        std::shared_ptr<IPacket> request;
        std::vector<std::string> lines;
    };
    // All three adapters answer ParamsAndStats, but 000487000002 takes no part in Int51NetStat and
    // 000487000003 none in the two Turbo requests. The last row has different rates for the two
    // directions, 12 and 7, so swapped ends would be noticed.
    const Row rows[] = {
        {std::make_shared<ParamsAndStats::CRequest>(B, Host()),
         {"000487000001 present", "000487000002 present", "000487000003 present"}},
        {std::make_shared<Int51NetStat::CRequest>(B, Host()),
         {"000487000001 rates 000487000002 12.000", "000487000003 rates"}},
        {std::make_shared<TurboDeviceDescription::CRequest>(B, Host()),
         {"000487000001 local [vorlix] [Quendra 85]", "000487000002 remote [vorlix networks] [Quendra 200]"}},
        {std::make_shared<TurboChannelCapacities::CRequest>(B, Host(), 1),
         {"000487000001 capacities 000487000002 12.000", "000487000002 capacities 000487000001 7.000"}},
    };
    for (const Row& row : rows) {
        CHomePlugReader reader;
        Feed(reader, core.Ask(*row.request));
        EXPECT_EQ(row.lines, reader.lines);
    }
}

TEST(CatalogueAgreement, StreamingDeviceHelloReadByTheTarvoDispatcher) {
    CCore core(simsample::kStreamingDevices);
    ASSERT_TRUE(core.Loaded()) << core.Error();
    struct CHellos : Tarvo::CDispatcher {
        void OnTarvoHello(const CMACAddress&, const Tarvo::CHello& hello) override {
            uint32_t ip = hello.GetIpAddress();
            unsigned char b[4];
            std::memcpy(b, &ip, 4);
            char text[160];
            std::snprintf(text, sizeof text, "%s %u.%u.%u.%u %s channel %u port %u [%s]",
                          Hex(hello.GetAddress()).c_str(), b[0], b[1], b[2], b[3],
                          hello.IsServer() ? "server" : "client", hello.GetChannel(),
                          hello.GetStreamingPort(), hello.GetStreamingFileName().c_str());
            lines.push_back(text);
        }
        std::vector<std::string> lines;
    } hellos;
    Feed(hellos, core.Ask(Tarvo::CWhoIsThere(CMACAddress::Broadcast(), Host(), 0xFFFFFFFF, 0)));
    // The second device covers the limits: the highest port number there is and an empty file
    // name.
    EXPECT_EQ((std::vector<std::string>{"000E0D000001 192.168.1.40 server channel 3 port 8080 [live.mp3]",
                                        "000E0D000002 10.0.0.254 client channel 12 port 65535 []"}),
              hellos.lines);
}

// ---------------------------------------------------------------------------------------
// The simulator program on a wire

// A raw Ethernet port on the near end of the test bed's veth pair.
class CRawPort {
public:
    // The socket is bound to one interface, since a packet socket that is not bound hears all
    // those in its namespace. Problems are not reported here but left in m_bound, which a test
    // must check through Bound before it sends.
    explicit CRawPort(const simtest::CSimTestBed& bed)
        : m_fd(bed.NearSocket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL))) {
        ifreq request{};
        // copy writes no terminating NUL; the zeroed structure and the limit of IFNAMSIZ - 1 make
        // sure that one remains.
        bed.NearName().copy(request.ifr_name, IFNAMSIZ - 1);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        // The steps depend on each other and stop at the first failure: the ioctl finds the
        // interface index, the comma expression stores it in the address, and only then can bind
        // use it.
        m_bound = m_fd >= 0 && ioctl(m_fd, SIOCGIFINDEX, &request) == 0 &&
                  (address.sll_ifindex = request.ifr_ifindex,
                   bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    }
    ~CRawPort() {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    CRawPort(const CRawPort&) = delete;
    CRawPort& operator=(const CRawPort&) = delete;

    bool Bound() const { return m_bound; }
    bool Send(const IPacket& packet) const {
        // The packet goes out as it is, Ethernet header included. Anything less than its full size
        // counts as a failure.
        return send(m_fd, packet.Data(), packet.Size(), 0) == static_cast<ssize_t>(packet.Size());
    }
    // Offers every frame that arrives to `take` until it returns true or 3 s pass.
    bool ReceiveUntil(const std::function<bool(const IPacket&)>& take) const {
        // The steady clock keeps the limit right even if the system time is changed during the
        // test.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        unsigned char frame[2048];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_fd, POLLIN, 0};
            // Waits 100 ms at most, so that the deadline is looked at regularly even when no frame
            // arrives.
            if (poll(&ready, 1, 100) <= 0)
                continue;
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(m_fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // A packet socket for all protocols also gets the frames its own host sends. Without
            // this check the request just sent would come back as if it were an answer.
            if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING)
                continue;
            if (take(InPacket(frame, static_cast<unsigned long>(n))))
                return true;
        }
        return false;
    }

private:
    int m_fd;
    bool m_bound = false;
};

// Repeats the main exchanges with the real program, through its configuration file, its sockets
// and its timing, which the in-process core leaves out.
TEST(CatalogueAgreement, SimulatorProgramAnswersTheServiceOnAWire) {
    // Network namespaces and raw sockets need root.
    VX_REQUIRE_ROOT();
    std::ostringstream params;
    // Counting from 100 gives every name the same length, 100 to 159, and enough of them for an
    // answer in several segments.
    for (int i = 0; i < 60; ++i)
        params << "ghn-param VENDOR.DIAGNOSTICS.COUNTER_OF_SOMETHING_" << 100 + i << " u32 " << i << "\n";
    std::string config = simsample::GhnNetwork("ghn-password on the wire");
    config.insert(config.find("adapter ghn2"), params.str());
    simtest::CSimTestBed bed;
    // One simulator plays both networks here. Start adds the interface line itself, and the
    // program's output goes into the message if it never gets ready.
    ASSERT_TRUE(bed.Start(config + simsample::kGigleNetwork)) << bed.Output();
    // Opened before the first request is sent, so that no answer can arrive unheard.
    CRawPort port(bed);
    ASSERT_TRUE(port.Bound());
    GhnTools::CfgLayerKey key("on the wire");

    // All names of the G.hn adapter, in segments of full-size frames.
    CGhnReader<GhnMMs::CReassemblingDispatcher> names(key);
    ASSERT_TRUE(port.Send(ReadCfgLayer::CRequest(kGhn1, Host(), 0x0777, key)));
    ASSERT_TRUE(port.ReceiveUntil([&](const IPacket& frame) {
        // The result is ignored on purpose: other frames, such as the announcements, can arrive
        // between the segments. Receiving goes on until the joined answer is there.
        names.Dispatch(Host(), frame);
        return !names.answers.empty();
    }));
    EXPECT_EQ(0x0777, names.answers[0].transaction);
    EXPECT_TRUE(names.answers[0].namesRead);
    EXPECT_TRUE(names.answers[0].end);
    // An in-process core with the same text supplies the expected names, so they need not be
    // listed by hand or asked from the program under test.
    CCore same(config);
    NameList expected;
    for (auto& p : same.Adapter("ghn1").ghnParams)
        expected.push_back(p.first);
    EXPECT_EQ(expected, names.answers[0].names);

    // Its announcement, and a Gigle adapter found by broadcast.
    struct CAnnouncementsAndGigle : CGigleReader {
        void
        OnSpiritHpavCoexDiscoverRequest(const CMACAddress&,
                                        const GhnMMs::SpiritHpavCoexDiscover::CRequest& request) override {
            // Written as a line like the Gigle answers, so that one search covers both.
            lines.push_back(Hex(request.GetAddress()) + " announces");
        }
        // Other traffic can pass on a real interface, so unknown frames are dropped here and not
        // listed as in the base class.
        void OnUnknownMme(const CMACAddress&, const IPacket&) override {}
    } reader;
    ASSERT_TRUE(port.Send(HomePlugAvMMEs::GigleDiscovery::CRequest(CMACAddress::Broadcast(), Host())));
    auto seen = [&](const std::string& line) {
        return std::find(reader.lines.begin(), reader.lines.end(), line) != reader.lines.end();
    };
    // The announcement follows its own timer and can come before, between or after the discovery
    // answers. The lines are therefore collected until all three have been seen, in whatever
    // order, or the time is up.
    EXPECT_TRUE(port.ReceiveUntil([&](const IPacket& frame) {
        reader.Dispatch(Host(), frame);
        return seen("001F84000001 local Den") && seen("001F84000002 remote Attic") &&
               seen("00139D000001 announces");
    })) << ::testing::PrintToString(reader.lines);
}

} // namespace
