/*
 * Runs a hub and talks to it as a client would, over TCP sockets with framed messages. A test
 * builds a message, turns it into a body with BodyOf, sends it through a GuiClient, and compares
 * the frames that come back and the calls noted in the hub's log. Clients that send requests read
 * the Config greeting first, which shows that the hub has accepted them. Work on the hub's own
 * state goes through OnLoop, and conditions that may come true a little later are polled with
 * Eventually.
 */
#include "HubFixture.h"

#include "messages/CAddRemoteAdapter.h"
#include "messages/CAddRemoteAdapterCancel.h"
#include "messages/CConfigChange.h"
#include "messages/CCrashTest.h"
#include "messages/CDisableLEDs.h"
#include "messages/CDisableStandby.h"
#include "messages/CDisableTraffic.h"
#include "messages/CFirmwareUpdateResponse.h"
#include "messages/CGetManual.h"
#include "messages/CIdentifyDevice.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CRefreshNetwork.h"
#include "messages/CRemoveAdapter.h"
#include "messages/CResetAdapterToFactoryDefaults.h"
#include "messages/CSetAdapterName.h"
#include "messages/CSetAdapterNameStatus.h"
#include "messages/CSetIpConfig.h"
#include "messages/CSetNetworkPassword.h"
#include "messages/CSetVDSLCompatibility.h"
#include "messages/CSupportInfoCleanup.h"
#include "messages/CSupportInfoGenerate.h"
#include "messages/CUpdateCheck.h"
#include "messages/CUpdateResponse.h"
#include "messages/CUseEncryptionPassword.h"
#include "messages/CUseEncryptionPasswords.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using vxtest::BodyOf;
using vxtest::GuiClient;
using vxtest::HubFixture;

namespace {

// The expectations below repeat this address as text, so the two must change together.
const CMACAddress kMac(std::string("00:11:22:33:44:55"));

// Besides being a request under test, this serves as a marker: it has an answer of its own,
// GetManualResponse, so its arrival shows that earlier requests on the same connection were
// handled.
std::string Manual(const std::string& product, const std::string& language) {
    CGetManual request;
    request.getProduct() = product;
    request.getLanguage() = language;
    return BodyOf(request);
}

CSetAdapterName Rename(const std::string& name) {
    CSetAdapterName request;
    request.getMACAddress() = kMac;
    request.getName() = name;
    return request;
}

// The descriptors of this process whose TCP sockets have the given local port, by their
// entries in the socket table.
std::vector<int> DescriptorsOfLocalPort(uint16_t port) {
    // The inode joins the two sources: the table gives it as a column, and a descriptor's link in
    // /proc/self/fd reads "socket:[inode]". The table also lists sockets of other processes, which
    // the walk over our own descriptors filters out.
    std::set<std::string> inodes;
    std::istringstream table(vxtest::ReadFile("/proc/self/net/tcp"));
    std::string line;
    char wanted[8];
    // The table writes ports as four upper-case hex digits, so port 8080 becomes ":1F90".
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    // Drops the row of column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The two queue sizes are joined by a colon and read as one word, and so are the timer
        // fields. That makes the inode the tenth word.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        // Only the local column counts, so the clients' ends, which have this port as their remote
        // one, are left out. The size check keeps compare from being given a start before the
        // string.
        if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
            inodes.insert("socket:[" + inode + "]");
    }
    std::vector<int> fds;
    // Skips the standard streams. A descriptor of 1024 or above would not be found.
    for (int fd = 3; fd < 1024; ++fd) {
        char target[64] = {};
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        // readlink adds no terminator; the zeroed buffer and the byte held back supply it. It
        // returns -1 for a number that is not open, which skips it.
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && inodes.count(target))
            fds.push_back(fd);
    }
    return fds;
}

} // namespace

TEST(CNetworkGlue, ConfigOnConnectAndAnswersToEveryClient) {
    HubFixture hub;
    GuiClient first(hub.Port());
    ASSERT_TRUE(first.Connected());
    std::string body;
    // ReadFrame takes the very next frame, so this also proves that nothing comes before Config.
    ASSERT_TRUE(first.ReadFrame(body));
    EXPECT_EQ(GuiClient::TypeOf(body), "Config") << body;
    EXPECT_NE(body.find("allow_data_collection"), std::string::npos);
    // The layer came up before the greeting, with the interface text of the command line.
    EXPECT_EQ(hub.NetworksCreated(), 1);
    EXPECT_TRUE(hub.Log().Has("interfaces=eth7 eth8"));

    GuiClient second(hub.Port());
    ASSERT_TRUE(second.WaitFor("Config"));
    ASSERT_TRUE(first.WaitFor("Config")); // the first client is greeted again
    // A second client shares the existing layer. Its arrival leads to one RefreshNetwork instead
    // of a new layer.
    EXPECT_EQ(hub.NetworksCreated(), 1);
    EXPECT_TRUE(hub.Eventually([&] { return hub.Log().Count("RefreshNetwork") == 1; }));

    ASSERT_TRUE(first.SendBody(BodyOf(Rename("attic"))));
    // Only the first client asked, yet both must receive the status.
    for (GuiClient* client : {&first, &second}) {
        ASSERT_TRUE(client->WaitFor("SetAdapterNameStatus", &body));
        EXPECT_NE(body.find("<result>device_not_found</result>"), std::string::npos) << body;
        EXPECT_NE(body.find("00:11:22:33:44:55"), std::string::npos) << body;
    }
    EXPECT_TRUE(hub.Log().Has("SetAdapterName 00:11:22:33:44:55 attic"));
    EXPECT_TRUE(hub.Eventually([&] { return hub.Hub().ClientCount() == 2; }));

    // No program the service starts inherits the listening socket or a client's.
    std::vector<int> sockets = DescriptorsOfLocalPort(hub.Port());
    // The listening socket plus the hub's ends of the two connections. They show up here because
    // the hub runs inside the test process.
    EXPECT_EQ(sockets.size(), 3u);
    for (int fd : sockets)
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
}

TEST(CNetworkGlue, DispatchesEveryRequest) {
    HubFixture hub;
    GuiClient client(hub.Port());
    ASSERT_TRUE(client.WaitFor("Config"));

    CAddRemoteAdapter add;
    add.getMACAddress() = kMac;
    add.getSecurityID() = "ABCD-EFGH";
    CRemoveAdapter remove;
    remove.getMACAddress() = kMac;
    CResetAdapterToFactoryDefaults reset;
    reset.getMACAddress() = kMac;
    CUseEncryptionPassword password;
    password.getMACAddress() = kMac;
    password.getPassword() = "secret";
    // The null address must be passed on like a real one, in list order: the log shows
    // "00:00:00:00:00:00=two" last.
    CUseEncryptionPasswords passwords(
        CUseEncryptionPasswords::DeviceList{{kMac, "one"}, {CMACAddress::Null(), "two"}});
    CSetIpConfig ip;
    ip.getMACAddress() = kMac;
    // The text must reach the layer unchanged; the hub does not check it on the way.
    ip.getAddress() = "not an address";
    ip.getNetmask() = "255.255.255.0";
    CSetNetworkPassword network;
    network.getMACAddress() = kMac;
    network.getPassword() = "home";
    CDisableLEDs leds;
    leds.getMACAddress() = kMac;
    leds.getState() = true;
    CDisableStandby standby;
    standby.getMACAddress() = kMac;
    standby.getState() = false;
    CDisableTraffic traffic;
    traffic.getMACAddress() = kMac;
    traffic.getState() = true;
    CIdentifyDevice identify;
    identify.getMACAddress() = kMac;
    CSetVDSLCompatibility vdsl;
    vdsl.getMACAddress() = kMac;
    // A negative value shows that the sign survives serialising and dispatch.
    vdsl.getMode() = -3;
    vdsl.getProfile() = "17a";
    const std::string mac = "00:11:22:33:44:55";
    const std::string dir = hub.Dir().Path();

    // Pairs a request with the exact calls it must cause. An empty list means that no call is
    // logged: "Download" differs from "download" only in case and must do nothing, and a status
    // message sent by a client is ignored. An empty firmware list means skip, while one with a
    // device means execute.
    struct Case {
        std::string body;
        std::vector<std::string> calls;
    } cases[] = {
        {BodyOf(CRefreshNetwork()), {"RefreshNetwork"}},
        {BodyOf(add), {"AddRemoteAdapter " + mac + " ABCD-EFGH"}},
        {BodyOf(CAddRemoteAdapterCancel()), {"AddRemoteAdapterCancel"}},
        {BodyOf(remove), {"RemoveAdapter " + mac}},
        {BodyOf(reset), {"ResetAdapterToFactoryDefaults " + mac}},
        {BodyOf(password), {"UseEncryptionPassword " + mac + " secret"}},
        {BodyOf(passwords), {"UseEncryptionPasswords " + mac + "=one 00:00:00:00:00:00=two"}},
        {BodyOf(ip), {"SetIpConfig " + mac + " not an address 255.255.255.0"}},
        {BodyOf(network), {"SetNetworkPassword " + mac + " home"}},
        {BodyOf(leds), {"DisableLEDs " + mac + " 1"}},
        {BodyOf(standby), {"DisableStandby " + mac + " 0"}},
        {BodyOf(traffic), {"DisableTraffic " + mac + " 1"}},
        {BodyOf(identify), {"IdentifyDevice " + mac}},
        {BodyOf(vdsl), {"SetVDSLCompatibility " + mac + " -3 17a"}},
        {BodyOf(CUpdateCheck()), {"CheckNow"}},
        {BodyOf(CUpdateResponse("download")), {"Download"}},
        {BodyOf(CUpdateResponse("execute")), {"Execute"}},
        {BodyOf(CUpdateResponse("executed")), {"Executed"}},
        {BodyOf(CUpdateResponse("skip")), {"Skip"}},
        {BodyOf(CUpdateResponse("Download")), {}},
        {BodyOf(CFirmwareUpdateResponse()), {"FirmwareSkip"}},
        {BodyOf(CFirmwareUpdateResponse(CFirmwareUpdateResponse::DeviceList{{kMac, "yes"}})),
         {"FirmwareExecute " + mac + "=yes"}},
        {BodyOf(CSupportInfoGenerate()),
         {"SupportInfoGenerate " + dir + "/support.html " + dir + "/support.zip " +
          hub.OnLoop([&] { return hub.Hub().Config().dataCollection.uuid(); }) +
          " kwelstats.old.xml kwelstats.xml kwelhistory.old.txt kwelhistory.txt vorlixnetsvc.old.log "
          "vorlixnetsvc.log fw1=/fw/fw1/update.log"}},
        {BodyOf(CConfigChange(true, true)), {"ConfigChanged"}},
        {BodyOf(CCrashTest()), {}},
        {BodyOf(CSetAdapterNameStatus(kMac, CSetAdapterNameStatus::device_not_found())), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GuiClient::TypeOf(c.body));
        // Without this, calls from the greeting or the previous case would count towards this one.
        hub.Log().Clear();
        ASSERT_TRUE(client.SendBody(c.body));
        // A manual request afterwards shows that the one before was handled.
        ASSERT_TRUE(client.SendBody(Manual("Quendra", "de")));
        std::string answer;
        ASSERT_TRUE(client.WaitFor("GetManualResponse", &answer));
        EXPECT_NE(answer.find("/manuals/Quendra_de.pdf"), std::string::npos) << answer;
        std::vector<std::string> calls = hub.Log().Calls();
        ASSERT_FALSE(calls.empty());
        // The marker's call must come last. Once it is removed, what remains must equal the
        // expected list, so a surplus call fails as surely as a missing one.
        EXPECT_EQ(calls.back(), "GetManualForProduct Quendra de");
        calls.pop_back();
        EXPECT_EQ(calls, c.calls);
    }
    // The configuration change was stored.
    EXPECT_TRUE(hub.OnLoop([&] { return hub.Hub().Config().dataCollection.allowed(); }));
    EXPECT_TRUE(hub.OnLoop([&] { return hub.Hub().Config().autoUpdates.disabled(); }));
    // Looks at the file itself, since the two checks above see only the configuration in memory.
    EXPECT_NE(hub.Dir().Read("config.xml").find("<allowed>1</allowed>"), std::string::npos);
}

TEST(CNetworkGlue, SupportCleanupDeletesTheDocuments) {
    HubFixture hub;
    hub.Dir().Write("support.html", "x");
    hub.Dir().Write("support.zip", "y");
    GuiClient client(hub.Port());
    ASSERT_TRUE(client.WaitFor("Config"));
    ASSERT_TRUE(client.SendBody(BodyOf(CSupportInfoCleanup())));
    // The answer to this marker means the cleanup has been handled, so the files can be checked
    // without a delay.
    ASSERT_TRUE(client.SendBody(Manual("a", "b")));
    ASSERT_TRUE(client.WaitFor("GetManualResponse"));
    EXPECT_FALSE(hub.Dir().Exists("support.html"));
    EXPECT_FALSE(hub.Dir().Exists("support.zip"));
}

TEST(CNetworkGlue, MalformedFramesEndOnlyThatClient) {
    HubFixture hub;
    GuiClient steady(hub.Port());
    ASSERT_TRUE(steady.WaitFor("Config"));
    std::string good = BodyOf(CRefreshNetwork());
    std::string unregistered = good;
    // The replacement has the same length and differs only in case, so the type name alone makes
    // the archive unacceptable.
    unregistered.replace(unregistered.find("RefreshNetwork"), 14, "refreshnetwork");
    // The header is later computed from the shortened text, so the frame is complete and only the
    // archive inside it is broken.
    std::string truncated = good.substr(0, good.find("</boost_serialization>"));
    std::string trailing = good + "<x/>";

    // A header is the seven-byte tag and eight hex digits, 15 bytes in all; substr(7) keeps just
    // the digits. The sign and prefix cases also fill eight characters, so a lenient number parser
    // would accept them. Cases with a bare header must be refused from the header alone, as no
    // body follows.
    const std::string cases[] = {
        "MSGSOCX" + GuiClient::Header(good.size()).substr(7) + good, // wrong tag
        " SGSOCK" + GuiClient::Header(good.size()).substr(7) + good, // blank first byte
        "MSGSOCK00000000",                                           // zero length
        "MSGSOCK0000001g",                                           // not hexadecimal
        "MSGSOCK+0000010",                                           // a sign
        "MSGSOCK0x000010",                                           // a prefix
        "MSGSOCK7fffffff",                                           // far beyond the cap
        "MSGSOCK00100001",                                           // one byte beyond 1 MiB
        GuiClient::Header(truncated.size()) + truncated,             // archive without its end
        GuiClient::Header(unregistered.size()) + unregistered,       // unknown message type
        GuiClient::Header(trailing.size()) + trailing,               // more after the archive
        GuiClient::Header(5) + "hello",                              // no archive at all
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 40));
        GuiClient bad(hub.Port());
        ASSERT_TRUE(bad.WaitFor("Config"));
        ASSERT_TRUE(bad.Send(bytes));
        EXPECT_TRUE(bad.WaitClosed());
        // The other client goes on being served.
        ASSERT_TRUE(steady.SendBody(Manual("p", "l")));
        EXPECT_TRUE(steady.WaitFor("GetManualResponse"));
    }
    // Only the steady client is left, so the closed connections were also taken off the hub's
    // list.
    EXPECT_TRUE(hub.Eventually([&] { return hub.Hub().ClientCount() == 1; }));

    // Upper-case digits are read; a body that ends in whitespace is whole.
    GuiClient upper(hub.Port());
    ASSERT_TRUE(upper.WaitFor("Config"));
    std::string manual = Manual("p", "l") + " \n";
    char header[32];
    // The size includes the added space and newline, so they belong to this body and not to the
    // next header.
    std::snprintf(header, sizeof header, "MSGSOCK%08zX", manual.size());
    ASSERT_TRUE(upper.Send(header + manual));
    EXPECT_TRUE(upper.WaitFor("GetManualResponse"));
}

TEST(CNetworkGlue, SlowReaderGetsWholeFramesInOrder) {
    HubFixture hub;
    GuiClient slow(hub.Port());
    ASSERT_TRUE(slow.WaitFor("Config"));
    auto frame = [](char fill, size_t size) {
        auto body = std::make_shared<std::string>(size, fill);
        return CNetworkGlue::Frame(std::make_shared<std::string>(GuiClient::Header(size)), body);
    };
    // Both frames are queued in one go on the hub's loop, so the second has to wait behind the
    // unfinished first.
    hub.OnLoop([&] {
        hub.Hub().SendMsg(frame('a', 700 * 1024));
        hub.Hub().SendMsg(frame('b', 1000));
        return 0;
    });
    std::string part, all;
    // Read in small bites with pauses, as a busy GUI would.
    while (all.size() < 15 + 700 * 1024 + 15 + 1000) {
        // Asks for no more than is still due, or the last read would wait for bytes that never
        // come. Of 717830 bytes, ten bites of 65536 leave 62470 for the eleventh.
        ASSERT_TRUE(slow.ReadExactly(
            part, std::min<size_t>(64 * 1024, 15 + 700 * 1024 + 15 + 1000 - all.size()), 3s));
        all += part;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(all.substr(0, 15), GuiClient::Header(700 * 1024));
    // The first byte that is not 'a' must be at 716815, where the second header starts. A lost,
    // repeated or interleaved piece would move it.
    EXPECT_EQ(all.find_first_not_of('a', 15), 15u + 700 * 1024);
    EXPECT_EQ(all.substr(15 + 700 * 1024, 15), GuiClient::Header(1000));
    EXPECT_EQ(all.find_first_not_of('b', 30 + 700 * 1024), std::string::npos);
}

TEST(CNetworkGlue, ClientTooFarBehindIsDropped) {
    // Lowers the cap to 2 MiB. The 40 frames of 512 KiB below add up to 20 MiB, which leaves ample
    // room for what the socket buffers absorb.
    HubFixture hub(vxtest::LayerBehaviour(), "",
                   [](CNetworkGlueOptions& options) { options.maxBacklog = 2 * 1024 * 1024; });
    GuiClient stuck(hub.Port());
    GuiClient reader(hub.Port());
    ASSERT_TRUE(reader.WaitFor("Config"));
    // Frames go out while the stuck client reads nothing; the reader keeps up.
    for (int i = 0; i < 40; ++i) {
        hub.OnLoop([&] {
            auto body = std::make_shared<std::string>(512 * 1024, 'x');
            hub.Hub().SendMsg(
                CNetworkGlue::Frame(std::make_shared<std::string>(GuiClient::Header(body->size())), body));
            return 0;
        });
        std::string body;
        // Reading each frame before the next is sent keeps this client's backlog small, so only
        // the stuck one can exceed the cap.
        ASSERT_TRUE(reader.ReadFrame(body));
    }
    EXPECT_TRUE(stuck.WaitClosed(5s));
    EXPECT_TRUE(hub.Eventually([&] { return hub.Hub().ClientCount() == 1; }));
}
