// The data collection on a fake clock: its requests answered by simulated adapters (the
// simulator core, fed in process), the snapshot and history it writes, and its event.

#include "ReportFixtures.h"
#include "TaskBench.h"
#include "report/CDataCollectionTask.h"
#include "report/ReportText.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace reporttest;
using tasktest::CTaskBench;
using tasktest::kHost;

namespace {

const std::time_t kNow = 1797344556; // 2026-12-15 14:22:36 UTC
// Mac(0x10, 2) is 00:B0:52:10:00:02. The values have to match the mac lines of kAdapters, or the
// simulated adapters would not be the devices that Locals() describes.
const CMACAddress kHall = Mac(0x10, 1), kDesk = Mac(0x10, 2), kLoft = Mac(0x20, 1), kCellar = Mac(0x30, 1),
                  kGarage = Mac(0x10, 3), kStudy = Mac(0x30, 2);

// A Thunder adapter with the default password and a Thunder adapter behind it, a Panther
// adapter with its own password, and a G.hn adapter with a Thunder and a G.hn adapter
// behind it.
const char* const kAdapters = R"(
adapter hall
  family thunder
  mac 00:B0:52:10:00:01
  local
  password HomePlugAV
  station 00:B0:52:10:00:02 160 150
  tone-maps 2
adapter desk
  family thunder
  mac 00:B0:52:10:00:02
  password HomePlugAV
  station 00:B0:52:10:00:01 150 160
adapter loft
  family panther
  mac 00:B0:52:20:00:01
  local
  password Secret-Loft
adapter garage
  family thunder
  mac 00:B0:52:10:00:03
  password HomePlugAV
)";

// The network as the task is told about it: Desk is behind Hall, Garage and Study are behind
// Cellar. Cellar and Study have no counterpart in kAdapters, so what is reported of them can come
// only from here.
std::list<CKwelLocalDevice> Locals() {
    std::list<CKwelLocalDevice> locals;
    locals.push_back(
        Local(kHall, CKwelDevice::eTypeThunder, "THUNDER-FW", "vorlix Strandline 200 [MT2001]", "Hall",
              {Remote(kDesk, CKwelDevice::eTypeThunder, "vorlix Strandline 200 [MT2001]", "Desk", 160, 150)},
              CMACAddress::Null(), CKwelDevice::EthState(), kHost));
    locals.push_back(Local(kLoft, CKwelDevice::eTypePanther, "PANTHER-FW", "vorlix Strandline 1200 [MT3001]",
                           "Loft", {}, CMACAddress::Null(), CKwelDevice::EthState(), kHost));
    locals.push_back(
        Local(kCellar, CKwelDevice::eTypeSpirit, "GHN-FW", "vorlix Wavegate 2400", "Cellar",
              {Remote(kGarage, CKwelDevice::eTypeThunder, "vorlix Strandline 200 [MT2001]", "Garage", 90, 80),
               Remote(kStudy, CKwelDevice::eTypeSpirit, "vorlix Wavegate 2400 [MT4100]", "Study", 900, 800)},
              CMACAddress::Null(), CKwelDevice::EthState(), kHost));
    return locals;
}

// Ties one task to a bench and an event queue of its own. The order of the members matters: bench
// and events exist before the task is built and are destroyed after the task pointer. The clock
// lambda holds this, so a Collection must not be copied or moved.
struct Collection {
    explicit Collection(const std::list<CKwelLocalDevice>& locals,
                        const CDataCollectionTask::FaqDeviceMap& faq = {},
                        const CDataCollectionTask::MdnsDeviceMap& mdns = {}) {
        CDataCollectionTask::Clocks clocks;
        // Elapsed time follows the bench's fake clock, while the wall clock stands still, which
        // keeps the printed times fixed.
        clocks.milliseconds = [this] { return static_cast<unsigned long>(bench.clock.Now()); };
        clocks.wall = [] { return kNow; };
        task = std::make_shared<CDataCollectionTask>(events, bench, locals, faq, mdns, clocks);
    }

    std::string Snapshot() const {
        std::ostringstream out;
        task->WriteCollectedData(out, "{inst}", "vorlix");
        return out.str();
    }
    std::string History() const {
        std::ostringstream out;
        task->WriteSupportHistory(out);
        return out.str();
    }
    // An Ethernet frame starts with its destination address, so this counts the requests of one
    // type sent to one adapter, repeats included.
    size_t Count(uint16_t mmtype, const CMACAddress& to) const {
        size_t n = 0;
        for (const auto& sent : bench.Frames(mmtype))
            n += sim::GetMac(sent.frame, 0) == to ? 1 : 0;
        return n;
    }

    CTaskBench bench;
    NetworkEventQueue events;
    std::shared_ptr<CDataCollectionTask> task;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(CDataCollectionTask, CollectsFromSimulatedAdaptersAndPushesItselfOnce) {
    Collection collection(Locals());
    collection.bench.LoadSim(kAdapters);
    const uint64_t took = collection.bench.Run(*collection.task);
    ASSERT_TRUE(collection.task->Complete());
    EXPECT_TRUE(collection.task->Successful());
    EXPECT_LT(took, 30000u);
    ASSERT_EQ(collection.events.size(), 1u);
    // The event is the task itself, not a copy of its results. The cast gives both sides the same
    // base pointer type to compare.
    EXPECT_EQ(collection.events.front().get(), static_cast<INetworkEvent*>(collection.task.get()));
    EXPECT_EQ(collection.events.front()->GetType(), INetworkEvent::eDataCollection);

    const std::string snapshot = collection.Snapshot();
    // With position 0, rfind can match only at the very start, so nothing may come before the
    // snapshot element.
    EXPECT_EQ(snapshot.rfind("<snapshot>\n  <time>2026-12-15 14:22:36</time>\n", 0), 0u) << snapshot;
    // Platform and language depend on the machine that runs the test, so the expected text is
    // computed and escaped here instead of written out.
    EXPECT_TRUE(
        Has(snapshot, "  <platform>" + ReportText::EscapeMarkup(CDataCollectionTask::GetOperatingSystem()) +
                          "</platform>\n  <language>" + ReportText::EscapeMarkup(ReportText::LanguageText()) +
                          "</language>\n  <location>Unknown</location>\n  <vendor>vorlix</vendor>\n"));
    // Hall is simulated with the password HomePlugAV and must come out as default; Loft, with a
    // password of its own, as secure in the next check.
    EXPECT_TRUE(Has(snapshot, "      <id>" + ReportText::AdapterId(kHall, "{inst}") +
                                  "</id>\n      <type>thunder</type>\n      <version>THUNDER-FW</version>\n"
                                  "      <mft>vorlix Strandline 200 [MT2001]</mft>\n"
                                  "      <nmkstate>default</nmkstate>\n"));
    EXPECT_TRUE(Has(snapshot,
                    "      <mft>vorlix Strandline 1200 [MT3001]</mft>\n      <nmkstate>secure</nmkstate>\n"));
    // Cellar is sent no requests, so its key state stays unknown. Its type is printed as a number,
    // where a Thunder adapter gets a word.
    EXPECT_TRUE(Has(snapshot,
                    "      <type>6</type>\n      <version>GHN-FW</version>\n      <mft>vorlix Wavegate "
                    "2400</mft>\n      <nmkstate>unknown</nmkstate>\n"));
    // These are Desk's rates from Locals(), printed with two decimals. Devices behind a local
    // adapter are indented two spaces deeper than the local ones.
    EXPECT_TRUE(Has(snapshot, "        <txrate>160.00</txrate>\n        <rxrate>150.00</rxrate>\n"));

    // Requests go to Thunder and Panther adapters only (the G.hn adapter's parameter-block
    // read fails at once).
    for (const auto& sent : collection.bench.sent)
        EXPECT_TRUE(sim::GetMac(sent.frame, 0) != kCellar && sim::GetMac(sent.frame, 0) != kStudy);
    // Link statistics of the Thunder and Panther adapters only; tone maps only where the
    // local adapter is one.
    EXPECT_GE(collection.Count(0xA030, kHall), 1u);
    EXPECT_GE(collection.Count(0xA030, kDesk), 1u);
    EXPECT_GE(collection.Count(0xA030, kLoft), 1u);
    // Garage is behind the G.hn adapter Cellar and is still asked: its own family decides, not
    // that of its local adapter.
    EXPECT_GE(collection.Count(0xA030, kGarage), 1u);
    EXPECT_EQ(collection.Count(0xA030, kCellar), 0u);
    EXPECT_EQ(collection.Count(0xA030, kStudy), 0u);
    EXPECT_TRUE(Has(snapshot, "<txtonemap>") && Has(snapshot, "<rxtonemap>")) << snapshot;
    EXPECT_TRUE(Has(snapshot, "      <txlinkstats>")) << snapshot;

    // A local adapter is followed at once by the devices behind it. The number comes from the
    // bracket in the model text, [MT2001] giving 2001; Cellar's text has no bracket, which leaves
    // two spaces before its name.
    EXPECT_EQ(collection.History(), "snapshot 2026-Dec-15 14:22:36\n"
                                    "00:B0:52:10:00:01 2001 Hall\n"
                                    "00:B0:52:10:00:02 2001 Desk\n"
                                    "00:B0:52:20:00:01 3001 Loft\n"
                                    "00:B0:52:30:00:01  Cellar\n"
                                    "00:B0:52:10:00:03 2001 Garage\n"
                                    "00:B0:52:30:00:02 4100 Study\n");

    vxtest::TempDir dir;
    // The snapshot is a fragment, so a declaration and a single root element are added to make a
    // whole document. With --noout xmllint only parses it, which catches unescaped or unbalanced
    // markup.
    dir.Write("stats.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n" + snapshot + "</kwelstats>\n");
    std::string output;
    EXPECT_EQ(Check("xmllint --noout " + dir.File("stats.xml"), &output), 0) << output;
}

TEST(CDataCollectionTask, SilentAdaptersStillGiveOneEventAndASnapshotOfUnknowns) {
    Collection collection(Locals());
    std::string silent;
    std::istringstream adapters(kAdapters);
    // Adds a line after each adapter heading: "adapter hall" is followed by "  silent on". The
    // indented property lines do not start with "adapter " and are copied as they are.
    for (std::string line; std::getline(adapters, line);)
        silent += line + (line.rfind("adapter ", 0) == 0 ? "\n  silent on\n" : "\n");
    collection.bench.LoadSim(silent);
    const uint64_t took = collection.bench.Run(*collection.task);
    ASSERT_TRUE(collection.task->Complete());
    EXPECT_LT(took, 120000u) << "every request gives up";
    ASSERT_EQ(collection.events.size(), 1u);
    const std::string snapshot = collection.Snapshot();
    // The short forms cover both directions: tonemap matches txtonemap and rxtonemap alike.
    EXPECT_FALSE(Has(snapshot, "default") || Has(snapshot, "secure") || Has(snapshot, "tonemap") ||
                 Has(snapshot, "linkstats"))
        << snapshot;
    EXPECT_TRUE(Has(snapshot, "<nmkstate>unknown</nmkstate>"));
}

TEST(CDataCollectionTask, NoAdaptersCompleteAtOnceWithAHistoryHeaderAlone) {
    Collection collection({});
    collection.bench.Run(*collection.task, 1000);
    ASSERT_TRUE(collection.task->Complete());
    // With no adapter to ask, the task has to finish without sending a frame, yet it still pushes
    // its one event, so code that waits for the event is not left waiting.
    EXPECT_TRUE(collection.bench.sent.empty());
    EXPECT_EQ(collection.events.size(), 1u);
    EXPECT_EQ(collection.Snapshot(), "");
    EXPECT_EQ(collection.History(), "snapshot 2026-Dec-15 14:22:36\n");
}

TEST(CDataCollectionTask, ProtocolsOfAdaptersKnownOverIp) {
    CFaqDevice faqWithApi, faqPlain;
    faqWithApi.m_StatusObject["status.deviceapi.path"] = "api";
    faqPlain.m_StatusObject["status.deviceapi.path"] = "";
    CSimpleMdnsSD::Device mdnsWithNetApi, mdnsWithApi;
    mdnsWithNetApi.plcNetApiTxt = {"path=plc"};
    mdnsWithApi.deviceApiTxt = {"path=api"};
    // Hall is in both maps, Desk only in the first, Loft only in the second and Cellar in neither,
    // so the cases below cover each combination.
    const CDataCollectionTask::FaqDeviceMap faq = {{kHall, faqWithApi}, {kDesk, faqPlain}};
    const CDataCollectionTask::MdnsDeviceMap mdns = {{kHall, mdnsWithNetApi}, {kLoft, mdnsWithApi}};
    struct Case {
        CMACAddress mac;
        std::string words;
    } cases[] = {
        {kHall, "deviceapi faq mdns plcnetapi"}, {kDesk, "faq"}, {kLoft, "deviceapi mdns"}, {kCellar, ""}};
    // deviceapi can come from either map: Hall has it from its status object, Loft from its mDNS
    // text. The words stand in alphabetical order.
    for (const Case& c : cases)
        EXPECT_EQ(CDataCollectionTask::GetAdditionalProtocols(c.mac, faq, mdns), c.words)
            << c.mac.ToString(":");

    // The element stands after the device lines of the adapters that have one.
    Collection collection(Locals(), faq, mdns);
    collection.bench.LoadSim(kAdapters);
    collection.bench.Run(*collection.task);
    const std::string snapshot = collection.Snapshot();
    EXPECT_TRUE(Has(snapshot, "[MT2001]</mft>\n      <protocols>deviceapi faq mdns plcnetapi</protocols>\n"));
    EXPECT_TRUE(Has(snapshot, "[MT2001]</mft>\n        <protocols>faq</protocols>\n        <txrate>"));
    EXPECT_TRUE(Has(snapshot, "[MT3001]</mft>\n      <protocols>deviceapi mdns</protocols>\n"));
    // The first Wavegate is in Cellar's model text. Cellar, Garage and Study are reported from
    // there on, and none of them is in either map, so no further element may appear.
    EXPECT_EQ(snapshot.find("<protocols>", snapshot.find("Wavegate")), std::string::npos);
}
