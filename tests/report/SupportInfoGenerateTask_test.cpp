// The support-document task on a fake clock: the network probe and the adapter reads
// answered by simulated adapters (the simulator core, fed in process), the page and the
// archive it writes, its status and its event; its device-API calls to fake devices in a
// network namespace of the test.

#include "PibFixtures.h"
#include "ReportFixtures.h"
#include "TaskBench.h"
#include "ipdevices/DeviceHttpNet.h"
#include "mme/HomePlugAvTools.h"
#include "protobuf/support.pb.h"
#include "report/CSupportInfoGenerateTask.h"
#include "report/SupportZipArchive.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sstream>

using namespace reporttest;
using tasktest::CTaskBench;
using tasktest::kHost;

namespace {

// The task's wall clock is pinned here through Options::wall, so the head date expected on the
// page is this same moment, written as 2026-Dec-15 14:22:36.
const std::time_t kNow = 1797344556; // 2026-12-15 14:22:36 UTC
// These must agree with the addresses in the adapter script below: Mac(0x10, 1) is
// 00:B0:52:10:00:01 there and 00B052100001 in the archive's member names.
const CMACAddress kHall = Mac(0x10, 1), kDesk = Mac(0x20, 2), kCellar = Mac(0x30, 1);

// A Thunder adapter with a Panther adapter behind it, both on a network password of their
// own, and a G.hn adapter alone whose configuration layer holds a password.
const char* const kAdapters = R"(
adapter hall
  family thunder
  mac 00:B0:52:10:00:01
  local
  password Hall-Secret
  station 00:B0:52:20:00:02 160 150
adapter desk
  family panther
  mac 00:B0:52:20:00:02
  password Hall-Secret
  station 00:B0:52:10:00:01 150 160
adapter cellar
  family ghn
  mac 00:B0:52:30:00:01
  local
  ghn-password secret
  ghn-param NODE.GENERAL.PAIRING_PASSWORD text opensesame
  ghn-param NODE.GENERAL.LOCATION text Cellar
)";

// The device list handed to the task, matching the script that answers its frames. Desk is no
// local device but a remote one behind Hall, with the rates 160 and 150 of Hall's station line.
// Hall and Cellar share the host but see nothing of each other, so the page shows two logical
// networks.
std::list<CKwelLocalDevice> Locals() {
    return {
        Local(kHall, CKwelDevice::eTypeThunder, "THUNDER-FW", "vorlix Strandline 200 [MT2001]", "Hall",
              {Remote(kDesk, CKwelDevice::eTypePanther, "vorlix Strandline 1200 [MT3001]", "Desk", 160, 150)},
              kHall, CKwelDevice::EthState(), kHost),
        Local(kCellar, CKwelDevice::eTypeSpirit, "GHN-FW", "vorlix Wavegate 2400", "Cellar", {},
              CMACAddress::Null(), CKwelDevice::EthState(), kHost)};
}

// For text only: the padding is trimmed by dropping NUL bytes from the end, which would also eat
// real trailing NULs. "QUI=" decodes to three bytes, "AB" and a NUL, and comes back as "AB". The
// buffer starts at the length of the input, more than the three bytes per four characters that are
// written.
std::string Base64Decoded(const std::string& text) {
    std::string decoded(text.size(), '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&decoded[0]),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // EVP_DecodeBlock returns -1 for malformed input; that becomes an empty string, so the
    // caller's find() fails and prints it.
    decoded.resize(length > 0 ? static_cast<size_t>(length) : 0);
    // With nothing but NULs, or nothing at all, find_last_not_of gives npos, and npos + 1 wraps to
    // 0, which erases the whole string.
    decoded.erase(decoded.find_last_not_of('\0') + 1); // padding
    return decoded;
}

// One generation with the service's files in a folder of its own.
struct Generation {
    // The input files are written first, then the params are filled, then adjust may change them,
    // and only then is the task built with them. A change to params after construction is not what
    // adjust offers, so tests pass such changes in here.
    explicit Generation(const std::list<CKwelLocalDevice>& locals,
                        const CSupportInfoGenerateTask::DeviceApiMap& deviceApi = {},
                        const std::function<void(CSupportInfoGenerateParams&)>& adjust = nullptr) {
        dir.Write("kwelstats.xml", "<snapshot>\n  <time>1</time>\n</snapshot>\n");
        // Hall is listed in the first snapshot and absent from the second. The first one yields
        // the row "2026-Dec-14 10:00:00 ... new" that the page test looks for.
        dir.Write("kwelhistory.txt", "snapshot 2026-Dec-14 10:00:00\n00:B0:52:10:00:01 2001 Hall\n"
                                     "snapshot 2026-Dec-15 10:00:00\n");
        dir.Write("service.log", "service log\n");
        params = SupportParamsIn(dir);
        // No file is written under this name, so the runs here also show that a missing previous
        // history does not spoil the result.
        params.historyPrevious = dir.File("kwelhistory.old.txt");
        params.historyCurrent = dir.File("kwelhistory.txt");
        if (adjust)
            adjust(params);
        CSupportInfoGenerateTask::Options options;
        // The lambda captures this, so a Generation must stay where it was constructed: a copied
        // or moved one would still read the clock of the first. Time for the task's waits comes
        // from the bench, not from the machine.
        options.milliseconds = [this] { return static_cast<unsigned long>(bench.clock.Now()); };
        options.wall = [] { return kNow; };
        // Cellar's key is derived from the same "secret" that its ghn-password line sets in the
        // script; the other adapters get the default key. The two passwords have to be changed
        // together.
        const auto keys = [](const CMACAddress& mac) {
            return mac == kCellar ? GhnTools::CfgLayerKey("secret") : GhnTools::CfgLayerKey();
        };
        task = std::make_shared<CSupportInfoGenerateTask>(events, bench, locals, keys,
                                                          CSupportInfoGenerateTask::FaqDeviceMap(), deviceApi,
                                                          std::set<CMACAddress>(), params, options);
    }

    // unzip -p prints the bare bytes of the member without headings, so the result can be compared
    // directly. The quotes keep the shell from expanding the name.
    std::string Member(const std::string& name) const {
        return vxtest::RunCommand("unzip -p " + params.zipFile + " '" + name + "'");
    }
    // Names come in the order in which the archive lists them, so comparing the vector checks
    // order as well as presence.
    std::vector<std::string> Members() const {
        return Lines(vxtest::RunCommand("zipinfo -1 " + params.zipFile));
    }
    // Counts the frames sent so far of one message type whose destination, the first six bytes of
    // an Ethernet frame, is the given adapter.
    size_t Count(uint16_t mmtype, const CMACAddress& to) const {
        size_t n = 0;
        for (const auto& sent : bench.Frames(mmtype))
            n += sim::GetMac(sent.frame, 0) == to ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order: the task's reference goes first, then the event
    // queue, which also refers to the task once it has reported, and only then the bench whose
    // clock the task reads. Keep dir, bench and events ahead of task.
    vxtest::TempDir dir;
    CSupportInfoGenerateParams params;
    CTaskBench bench;
    NetworkEventQueue events;
    std::shared_ptr<CSupportInfoGenerateTask> task;
};

const uint16_t kProbeRequest = 0xA0B4, kReadModule = 0xA024, kLinkStatistics = 0xA030;

} // namespace

// The full run: the script answers the frames, the bench drives the task to its end, and the
// results are then read back from the task, the log, the frames sent and the files on disk.
TEST(CSupportInfoGenerateTask, WritesPageAndArchiveFromSimulatedAdaptersWithoutAKeyAndReportsOnce) {
    Generation generation(Locals());
    generation.bench.LoadSim(kAdapters);
    generation.bench.Run(*generation.task);
    ASSERT_TRUE(generation.task->Complete());
    EXPECT_TRUE(generation.task->Successful());
    ASSERT_EQ(generation.events.size(), 1u);
    // The queue holds the task itself, not a copy of its results, so the status and the paths
    // checked next are read from that same object.
    EXPECT_EQ(generation.events.front().get(), static_cast<INetworkEvent*>(generation.task.get()));
    EXPECT_EQ(generation.task->GetType(), INetworkEvent::eSupportInfoGenerate);
    // "complete" says only that the task has ended; whether it worked is in getResult(). The
    // failing run below ends with "complete" and "failed".
    EXPECT_EQ(generation.task->getStatus(), "complete");
    EXPECT_EQ(generation.task->getResult(), "ok");
    EXPECT_EQ(generation.task->getHTMLFile(), generation.params.htmlFile);
    EXPECT_EQ(generation.task->getZIPFile(), generation.params.zipFile);
    for (const char* line : {"[support] execute support info generate task\n",
                             "[support] stage one complete, generating remaining plc specific tasks\n",
                             "[support] support info generation complete\n"})
        EXPECT_TRUE(generation.bench.log.Has(line)) << line;

    // The probe first, then per adapter one after another: the blocks and link statistics
    // of the Thunder and Panther adapters, the configuration layer of the G.hn adapter.
    ASSERT_FALSE(generation.bench.sent.empty());
    EXPECT_EQ(generation.bench.sent.front().Type(), kProbeRequest);
    EXPECT_GE(generation.Count(kReadModule, kHall), 1u);
    EXPECT_GE(generation.Count(kLinkStatistics, kHall), 1u);
    EXPECT_GE(generation.Count(kLinkStatistics, kDesk), 1u);
    EXPECT_EQ(generation.Count(kLinkStatistics, kCellar), 0u);

    std::string output;
    ASSERT_EQ(Check("unzip -t " + generation.params.zipFile, &output), 0) << output;
    // Documents come first, then the adapters' members, then the note. Desk has a block of its own
    // although it is only a remote device, and Cellar gets a .cld instead of a .pib.
    EXPECT_EQ(generation.Members(),
              (std::vector<std::string>{"support.html", "data-collection.xml", "data-collection-map.txt",
                                        "network-service-log.txt", "00B052100001.pib", "00B052200002.pib",
                                        "00B052300001.cld", SupportZipArchive::kNoteMember}));
    const std::string page = generation.dir.Read("support.html");
    EXPECT_EQ(generation.Member("support.html"), page);
    // Fragments rather than the whole page, so layout changes elsewhere leave the test alone. The
    // double blanks between the history cells are part of the match.
    for (const char* part :
         {"<div id=\"headdate\"><p>2026-Dec-15 14:22:36</p></div>",
          "<h3>Logical Network 1 (NIC MAC - 02:00:00:00:00:01)</h3>", "<td>00:B0:52:10:00:01 (master)</td>",
          "<h3>Logical Network 2 (NIC MAC - ",
          "<td>2026-Dec-14 10:00:00</td>  <td>new</td>  <td>00:B0:52:10:00:01</td>",
          "<h3>Network Information</h3>", "<h3>Link Statistics</h3>", "<tr><td>00:B0:52:20:00:02</td><td>"})
        EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
    // The password's value is masked but its name stays, while an ordinary value such as the
    // location passes unchanged.
    const std::string cld = Base64Decoded(generation.Member("00B052300001.cld"));
    EXPECT_NE(cld.find("NODE.GENERAL.PAIRING_PASSWORD=***\n"), std::string::npos) << cld;
    EXPECT_NE(cld.find("Cellar"), std::string::npos) << cld;

    // Neither the network key nor the configuration-layer password anywhere.
    const std::string all = vxtest::RunCommand("unzip -p " + generation.params.zipFile);
    // The adapters derive their key from the password, so the raw key bytes are searched for, not
    // the password's text. The .cld member is Base64 and a plain search does not see into it; the
    // decoded check above covers that one.
    const auto key = HomePlugAvTools::NetworkKeyFromPassword("Hall-Secret");
    EXPECT_EQ(all.find(std::string(key.begin(), key.end())), std::string::npos);
    EXPECT_EQ(all.find("opensesame"), std::string::npos);
    const std::string block = generation.Member("00B052100001.pib");
    // Guards the substr below: the network key occupies bytes 100 to 115 of this block, so 116
    // bytes are needed.
    ASSERT_GE(block.size(), 116u);
    EXPECT_EQ(block.substr(100, 16), std::string(16, '\0'));
}

// The appended ".d/support.zip" puts the archive into a folder that nobody creates, so opening it
// fails. The page's path is left as it was, yet both paths are reported empty, since the document
// counts as a whole.
TEST(CSupportInfoGenerateTask, WithoutAdaptersOnlyProbesAndAnArchiveThatCannotBeWrittenFails) {
    Generation generation({}, {},
                          [](CSupportInfoGenerateParams& params) { params.zipFile += ".d/support.zip"; });
    generation.bench.Run(*generation.task);
    ASSERT_TRUE(generation.task->Complete());
    ASSERT_EQ(generation.events.size(), 1u);
    EXPECT_EQ(generation.task->getStatus(), "complete");
    EXPECT_EQ(generation.task->getResult(), "failed");
    EXPECT_EQ(generation.task->getHTMLFile(), "");
    EXPECT_EQ(generation.task->getZIPFile(), "");
    // The exact count also shows that no adapter read followed the probes.
    ASSERT_EQ(generation.bench.sent.size(), 3u); // three probes 500 ms apart
    for (const auto& sent : generation.bench.sent)
        EXPECT_EQ(sent.Type(), kProbeRequest);
    EXPECT_TRUE(generation.bench.log.Has("[support] support document not written: "))
        << generation.bench.log.Text();
}

namespace {

// A combination device (Thunder adapter with a further function) with a device API on the
// far side of the test's veth pair.
class SupportViaIpTest : public iptest::DeviceHttpNet {
protected:
    static std::list<CKwelLocalDevice> Combination() {
        return {Local(kHall, CKwelDevice::eTypeThunder, "THUNDER-FW", "vorlix Strandline 200 [MT2001;X]",
                      "Hall")};
    }
    // The record is keyed by Hall's address, the link between the device list and the device API.
    // The path "api" reappears at the start of the requested URL. The port is known only once the
    // server runs, so Serve() comes before this call.
    static CSupportInfoGenerateTask::DeviceApiMap Records(unsigned short port) {
        CIPDeviceMonitor::DeviceApiInfo record;
        record.address = DeviceIp();
        record.macAddress = kHall;
        record.port = port;
        record.path = "api";
        record.features = "support";
        return {{kHall, record}};
    }
};

// Builds the reply a device gives to the dump call. Items leave in label order because the map is
// sorted, whatever order the caller wrote them in.
std::string Dump(const std::map<std::string, std::string>& items) {
    device::api::SupportInfoDumpResponse dump;
    for (const auto& item : items) {
        auto* added = dump.mutable_info()->add_items();
        added->set_label(item.first);
        added->set_content(item.second);
    }
    std::string bytes;
    dump.SerializeToString(&bytes);
    return bytes;
}

} // namespace

TEST_F(SupportViaIpTest, DumpFeedsTheArchiveWhileKeyHoldingItemsAreNeitherFetchedNorKept) {
    // A real key goes into the block the device hands out, so that its absence from the archive
    // further down means it was masked.
    const sim::Bytes key = tasktest::Key(9);
    const sim::Bytes block = tasktest::ThunderBlock(13200, 5, 0, 13200, key);
    auto device =
        Serve(vxtest::CTestHttpServer::Reply(Ok(Dump({{"pib", std::string(block.begin(), block.end())},
                                                      {"configlayer", "NODE_PASSWORD=plain"},
                                                      {"log", "device log"}}))));
    Generation generation(Combination(), Records(device->Port()));
    generation.bench.LoadSim(kAdapters);
    generation.bench.realPauseMs = 1; // the device thread runs in real time
    OnClient([&] { generation.bench.Run(*generation.task); });
    ASSERT_TRUE(generation.task->Complete());
    EXPECT_EQ(generation.task->getResult(), "ok");

    // One call: the dump. The configuration backup of the combination device is not asked
    // for (no login), and the log says so.
    ASSERT_EQ(device->Requests().size(), 1u);
    // rfind with position 0 tests for a prefix, so the headers that follow the request line do not
    // matter.
    EXPECT_EQ(device->Requests()[0].rfind("GET /api/v0/SupportInfoDump HTTP/1.0\r\n", 0), 0u);
    EXPECT_TRUE(generation.bench.log.Has(
        "[support] download tebraconfig 00B052100001 10.66.0.2 skipped: a configuration "
        "backup holds keys and stays out of the archive\n"))
        << generation.bench.log.Text();
    // The dumped block stands for the read; the link statistics are still asked.
    EXPECT_TRUE(generation.bench.log.Has(
        "[support] skip pib for 00B052100001, because we already got this via deviceapi\n"));
    EXPECT_EQ(generation.Count(kReadModule, kHall), 0u);
    EXPECT_GE(generation.Count(kLinkStatistics, kHall), 1u);

    // Of the three dumped items, the log and the block become members; the configuration layer
    // does not, and the note names it instead. The other scripted adapters are not in this device
    // list and so leave no members.
    EXPECT_EQ(generation.Members(),
              (std::vector<std::string>{"support.html", "data-collection.xml", "data-collection-map.txt",
                                        "network-service-log.txt", "00B052100001-log.dat", "00B052100001.pib",
                                        SupportZipArchive::kNoteMember}));
    EXPECT_EQ(generation.Member("00B052100001-log.dat"), "device log");
    const std::string all = vxtest::RunCommand("unzip -p " + generation.params.zipFile);
    EXPECT_EQ(all.find(std::string(key.begin(), key.end())), std::string::npos);
    EXPECT_EQ(all.find("NODE_PASSWORD=plain"), std::string::npos);
    const std::string note = generation.Member(SupportZipArchive::kNoteMember);
    EXPECT_NE(note.find("00B052100001.cld (configuration-layer dump"), std::string::npos) << note;
    EXPECT_NE(note.find("00B052100001.cfd: configuration backup of a combination device, not fetched"),
              std::string::npos)
        << note;
    // Once written, nothing gathered stays in memory.
    for (const auto& entry : generation.task->IpData())
        for (const auto& item : entry.second)
            EXPECT_EQ(item.second, "") << item.first;
}

// A unique_ptr lets the test choose the moment of destruction while the server is still sending.
TEST_F(SupportViaIpTest, DestroyingTheTaskEndsATricklingDeviceAtOnce) {
    auto device = Serve(Trickle());
    auto generation = std::make_unique<Generation>(Combination(), Records(device->Port()));
    generation->bench.realPauseMs = 2;
    // Past the probe, while the device trickles its answer (the call's own limit is 60 s).
    OnClient([&] { generation->bench.Run(*generation->task, 3000); });
    // Both conditions must hold for the timing to mean something: the request has reached the
    // device, and the task is still waiting for its answer.
    ASSERT_FALSE(generation->task->Complete());
    ASSERT_EQ(device->Requests().size(), 1u);
    // Measured in real time, since the device call does not follow the fake clock. A destructor
    // that waited for the call's own limit of 60 s would far exceed the 2 s allowed.
    const uint64_t start = util::osGetTickCount();
    generation.reset();
    EXPECT_LT(util::osGetTickCount() - start, 2000u);
}
