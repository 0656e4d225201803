/*
 * Checks firmware updating from the status line a tool prints up to the complete installation. The
 * first tests feed text straight to the line parser and to the per-tool device lists built from
 * it. The fixture tests write small shell scripts as firmware tools into the cache, start the
 * updater, hand it adapters and move the clock on by more than a minute, so that the tools' check
 * commands run and their devices are offered. FirmwareExecute then runs the update commands, and
 * the tests compare log, reports, device states and state number. Tools have to be in the cache
 * before Start.
 */
#include "UpdaterFixture.h"
#include "update/CFirmwareStatusLine.h"

#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;
using updatetest::UpdaterTest;
namespace fs = std::filesystem;

namespace {

using Devices = CAutoUpdates::FirmwareList;

CMACAddress Mac(const std::string& text) {
    return CMACAddress(text);
}

// The address that devices get when a tool reports only counts and names none.
const CMACAddress kNull = CMACAddress::Null();

} // namespace

TEST(FirmwareStatusLine, FieldsAfterTheFirstBadOneCountAsZeroOrEmpty) {
    // Fields are read from left to right, and the first unreadable one ends the reading. In "2 x 5
    // 6 00B052000001 running" the total is 2, and "x" leaves even the well-formed 5, 6 and address
    // at zero or empty. A minus sign is unreadable, and so is 18446744073709551616, one more than
    // a uint64_t holds. The extra field is one word, so "40% more" gives "40%". The mark has to be
    // whole and start at the first character.
    const struct {
        const char* line;
        bool parsed;
        uint64_t total, done, third, fourth;
        const char *mac, *state, *extra;
    } cases[] = {
        {"##FIRMWARE_UPDATE_STATUS## 3 1 0 0", true, 3, 1, 0, 0, "", "", ""},
        {"##FIRMWARE_UPDATE_STATUS##\t2 1 5 6 00:b0:52:00:00:01 running 40% more\r", true, 2, 1, 5, 6,
         "00:b0:52:00:00:01", "running", "40%"},
        {"##FIRMWARE_UPDATE_STATUS## 2 x 5 6 00B052000001 running", true, 2, 0, 0, 0, "", "", ""},
        {"##FIRMWARE_UPDATE_STATUS## -1 2", true, 0, 0, 0, 0, "", "", ""},
        {"##FIRMWARE_UPDATE_STATUS## 18446744073709551615 18446744073709551616 1", true, UINT64_MAX, 0, 0, 0,
         "", "", ""},
        {"##FIRMWARE_UPDATE_STATUS## 1 0 0 0 mac", true, 1, 0, 0, 0, "mac", "", ""},
        {"##FIRMWARE_UPDATE_STATUS##", true, 0, 0, 0, 0, "", "", ""},
        {" ##FIRMWARE_UPDATE_STATUS## 1 0 0 0", false, 0, 0, 0, 0, "", "", ""},
        {"##FIRMWARE_UPDATE_STATUS# 1 0 0 0", false, 0, 0, 0, 0, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CFirmwareStatusLine status;
        // A value that no row expects: a refused line has to leave it alone, and an accepted one
        // has to overwrite it, even with 0 for a bare mark.
        status.total = 77;
        ASSERT_EQ(CFirmwareStatusLine::Parse(c.line, status), c.parsed);
        // The numbers in the rows of refused lines are fillers and are not compared.
        if (!c.parsed) {
            EXPECT_EQ(status.total, 77u);
            continue;
        }
        EXPECT_EQ(status.total, c.total);
        EXPECT_EQ(status.done, c.done);
        EXPECT_EQ(status.third, c.third);
        EXPECT_EQ(status.fourth, c.fourth);
        EXPECT_EQ(status.mac, c.mac);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.extra, c.extra);
    }
}

TEST(FirmwareUpdates, StatusLinesBuildEachToolsDeviceList) {
    const std::string mark = "##FIRMWARE_UPDATE_STATUS## ";
    struct Case {
        const char* name;
        std::string output;
        bool installing; // a status sink is set
        Devices devices;
        uint64_t total, done;
    };
    // A line without an address makes anonymous devices: "3 1 0 0" gives one complete and two
    // pending, and while installing the first unfinished one is running. A later "1 0 0 0" takes
    // nothing back from "2 2 0 0". Named devices are matched by address whatever its notation, so
    // 00b052000001 updates 00:B0:52:00:00:01, and the extra word joins the state as "complete
    // 100".
    const Case cases[] = {
        {"counts only",
         mark + "3 1 0 0\n",
         false,
         {{kNull, "complete"}, {kNull, "pending"}, {kNull, "pending"}},
         3,
         1},
        {"counts only while installing",
         mark + "3 1 0 0\n",
         true,
         {{kNull, "complete"}, {kNull, "running"}, {kNull, "pending"}},
         3,
         1},
        {"counts never decrease",
         mark + "2 2 0 0\n" + mark + "1 0 0 0\n",
         false,
         {{kNull, "complete"}, {kNull, "complete"}},
         2,
         2},
        {"devices replaced by MAC, new ones appended",
         mark + "2 0 0 0 00:B0:52:00:00:01 needed\nnoise\n" + mark + "2 0 0 0 00:B0:52:00:00:02 needed\n" +
             mark + "2 1 0 0 00b052000001 complete 100\n",
         false,
         {{Mac("00:B0:52:00:00:01"), "complete 100"}, {Mac("00:B0:52:00:00:02"), "needed"}},
         2,
         1},
        {"unterminated last line lost", mark + "1 0 0 0 00:B0:52:00:00:01 needed", false, {}, 0, 0},
        {"count-only lists are capped", mark + "18446744073709551615 3 0 0\n", false, {}, UINT64_MAX, 3},
        {"an overlong line is dropped, the next one read",
         mark + std::string(70000, '7') + "\n" + mark + "1 0 0 0 00:B0:52:00:00:01 needed\n",
         false,
         {{Mac("00:B0:52:00:00:01"), "needed"}},
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Output from a pipe can be cut anywhere, so each case runs byte by byte, in pieces of 16
        // and in one piece. The results have to be the same, which needs unfinished lines to be
        // kept between calls.
        for (size_t block : {size_t(1), size_t(16), c.output.size()}) {
            CAutoUpdates::FirmwareUpdates list;
            list.tools.emplace_back();
            // Set only after emplace_back, because begin() of an empty container points at no
            // element.
            list.current = list.tools.begin();
            updatetest::RecordingSink sink;
            if (c.installing)
                list.statusSink = &sink;
            // The last piece is shorter when the length is not a multiple of the block, hence the
            // min.
            for (size_t at = 0; at < c.output.size(); at += block)
                list.stdoutSink(c.output.data() + at, std::min(block, c.output.size() - at));
            // Ends the tool's output. A line still without its newline must not show up in the
            // list afterwards, as the "unterminated last line lost" case expects.
            list.clearLineBuffer();
            const auto& tool = list.tools.front();
            EXPECT_EQ(tool.total, c.total);
            EXPECT_EQ(tool.done, c.done);
            // This case leaves its device list in the table empty and is compared by number alone.
            // The reported total itself stays uncapped at UINT64_MAX.
            if (std::string(c.name) == "count-only lists are capped") {
                EXPECT_EQ(list.devicecnt(), CAutoUpdates::FirmwareUpdates::kMaxDevicesPerTool);
            } else {
                EXPECT_EQ(list.devicestates(), c.devices);
            }
            // The installing case has a single status line, so one report is due however many
            // pieces it came in.
            EXPECT_EQ(sink.Reports().size(), c.installing ? 1u : 0u);
        }
    }

    // A tool naming ever new devices stops growing at the cap.
    CAutoUpdates::FirmwareUpdates list;
    list.tools.emplace_back();
    list.current = list.tools.begin();
    std::string output;
    // Spreads the counter over the last two bytes to get 1500 different addresses: 1499 becomes
    // 05:DB. Each line claims a total of 1, so it is the names that make the list grow, not the
    // count.
    for (int i = 0; i < 1500; ++i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00:B0:52:00:%02X:%02X", i >> 8, i & 255);
        output += mark + "1 0 0 0 " + mac + " needed\n";
    }
    list.stdoutSink(output.data(), output.size());
    EXPECT_EQ(list.devicecnt(), CAutoUpdates::FirmwareUpdates::kMaxDevicesPerTool);
}

TEST_F(UpdaterTest, AdaptersFallIntoStagesByTheirRoleAndANullCcoIsNoCco) {
    Start();
    auto devices = std::make_shared<std::list<CLocalDevice>>();
    devices->push_back(updatetest::Adapter("00:B0:52:00:00:01", "", "00:B0:52:00:00:03")); // remote CCo
    devices->push_back(updatetest::Adapter("00:B0:52:00:00:02", "", "00:B0:52:00:00:02")); // its own CCo
    devices->push_back(updatetest::Adapter("00:B0:52:00:00:05"));                          // CCo unknown
    Updater().NetworkUpdate(devices);
    // Stage 1 is for a CCo that is not a local adapter, stage 2 for local adapters, stage 0 for
    // the rest. 00:B0:52:00:00:02 is both local and a CCo, and local wins. The third adapter's
    // unknown CCo must not turn the null address into a stage 1 device.
    const struct {
        const char* mac;
        int stage;
    } cases[] = {{"00:B0:52:00:00:04", 0}, {"00:00:00:00:00:00", 0}, {"00:B0:52:00:00:03", 1},
                 {"00:B0:52:00:00:01", 2}, {"00:B0:52:00:00:02", 2}, {"00:B0:52:00:00:05", 2}};
    // Stages -1 and 3 lie just outside the range and must include no device.
    for (const auto& c : cases)
        for (int stage = -1; stage <= 3; ++stage)
            EXPECT_EQ(Updater().IncludeDeviceInFwUpdateStage(Mac(c.mac), stage), stage == c.stage)
                << c.mac << " stage " << stage;
}

TEST_F(UpdaterTest, NetworkUpdatesRecordNewProductsAndAdapters) {
    fs::create_directories(Cache(""));
    // The older format has names without times. Leading blanks are stripped and the empty line is
    // skipped.
    std::ofstream(Cache("products.txt")) << "Beta\n  Alpha\n\n";
    Start();
    EXPECT_EQ(Updater().ProductsSeen(), (std::set<std::string>{"Alpha", "Beta"}));
    EXPECT_TRUE(m_log.Has("[autoupdates] load product: Alpha\n"));

    auto devices = std::make_shared<std::list<CLocalDevice>>();
    devices->push_back(updatetest::Adapter("00:B0:52:00:00:01", "Gamma"));
    CRemoteDevice remote;
    remote.macAddress = Mac("00:B0:52:00:00:02");
    remote.hasDeviceApi = true;
    // Has to come before the next push_back, since back() would then be the second adapter.
    devices->back().remotes.push_back(remote);
    devices->push_back(updatetest::Adapter("00:B0:52:00:00:03", "Alpha"));
    devices->back().hasDeviceApi = true;
    Updater().NetworkUpdate(devices);
    // Both the remote device and the second adapter have the device API, yet its product name is
    // listed once.
    EXPECT_EQ(Updater().ProductsSeen(), (std::set<std::string>{"Alpha", "Beta", "Gamma", "zrv-deviceapi"}));
    // The names of the older file take the time they were loaded (2024-03-05 10:00:00 UTC).
    EXPECT_EQ(vxtest::ReadFile(Cache("products.txt")),
              "Beta\t1709632800\nAlpha\t1709632800\nGamma\t1709632800\nzrv-deviceapi\t1709632800\n");

    // The same again is nothing new: the check follows a minute after the first update.
    Advance(30);
    Updater().NetworkUpdate(devices);
    // 30 + 31 = 61 seconds after the first update but only 31 after the second. If the repeated
    // update restarted the wait, the check would not start here.
    Advance(31);
    ASSERT_TRUE(
        RunUntil([&] { return m_log.Has("[autoupdates] new product(s) seen, starting check thread\n"); }));
    ASSERT_TRUE(RunUntil([&] { return m_log.Has("[autoupdates] no firmware update available\n"); }));
    EXPECT_EQ(Updater().GetState(), 1);
    EXPECT_TRUE(m_sink.Reports().empty()); // work the timer started reports nothing found
}

TEST_F(UpdaterTest, FirmwareToolsRunInThreeStagesWithTheirDeviceListsAndReportProgress) {
    // Lies outside the cache. Every update command appends to it, so its text shows which tools
    // ran, in what order and with which device list.
    const std::string log = m_work.File("runs.txt");
    const std::string mark = "##FIRMWARE_UPDATE_STATUS##";
    auto status = [&](const std::string& fields) { return "echo '" + mark + " " + fields + "'\n"; };
    // Tool a names its devices: the local adapter L, the remote CCo C and the remote R; its
    // update reports on those of them in the device list (which holds every device of the
    // stage) and ends R with "complete" and an extra word, which is not complete.
    AddTool("a", {{"commandline_check.txt", "sh ./check.sh\n"},
                  {"check.sh", status("3 0 0 0 00:B0:52:00:00:01 needed") +
                                   status("3 0 0 0 00:B0:52:00:00:02 needed") +
                                   status("3 0 0 0 00:B0:52:00:00:03 needed")},
                  {"commandline_update.txt", "sh ./update.sh %devicelist% %devicelist%\n"},
                  {"update.sh", "{ echo \"a $*\"; cat \"$1\"; } >> " + log +
                                    "\nwhile read mac text; do case $mac in\n"
                                    "  00B052000003) echo '" +
                                    mark +
                                    " 3 1 0 0 '$mac' complete 99';;\n"
                                    "  00B05200000[12]) echo '" +
                                    mark +
                                    " 3 1 0 0 '$mac' complete';;\n"
                                    "esac; done < \"$1\"\n"},
                  {"update.log", "a's log\n"}});
    // Tool b reports counts only and finishes one of its two devices.
    AddTool("b", {{"commandline_check.txt", status("2 0 0 0")},
                  {"commandline_update.txt", "echo b >> " + log + "\n" + status("2 1 0 0")}});
    // A symbolic link in place of b's log file. The log files expected below name only a's.
    fs::create_symlink(m_work.File("elsewhere.log"), Cache("firmware/b/update.log"));
    // Tool c asks for a privacy warning; its other update command is not used.
    AddTool("c", {{"commandline_check.txt", status("1 0 0 0 00:B0:52:00:00:09 needed")},
                  {"commandline_migwpw.txt",
                   "\n echo c >> " + log + "\n" + status("1 1 0 0 00:B0:52:00:00:09 complete")},
                  {"commandline_update.txt", "echo wrong >> " + log + "\n"}});
    // This tool has no update command and the next one has no check command. Neither adds a device
    // to the offer, so 00:B0:52:00:00:0A is missing from it.
    AddTool("checkonly", {{"commandline_check.txt", status("1 0 0 0 00:B0:52:00:00:0A needed")}});
    AddTool("warnonly", {{"commandline_migwpw.txt", "true\n"}});

    Start();
    auto devices = std::make_shared<std::list<CLocalDevice>>();
    // Gives the three devices different stages: 01 is local (2), 02 is its CCo (1) and 03 is
    // neither (0).
    devices->push_back(updatetest::Adapter("00:B0:52:00:00:01", "", "00:B0:52:00:00:02"));
    for (const char* mac : {"00:B0:52:00:00:02", "00:B0:52:00:00:03"}) {
        CRemoteDevice remote;
        remote.macAddress = Mac(mac);
        devices->back().remotes.push_back(remote);
    }
    Updater().NetworkUpdate(devices);
    Advance(61);
    ASSERT_TRUE(RunUntilState(7)) << m_log.TextWithoutTimes();
    EXPECT_EQ(m_sink.Reports(), std::vector<std::string>{"firmware_available"});
    EXPECT_TRUE(Updater().FirmwareUpdatesAvailable());
    // In the order of the tools: a's three devices, b's two without address, then c's. The flag is
    // true only for c, the one of them with commandline_migwpw.txt.
    const CAutoUpdates::FirmwareDevices offered{{Mac("00:B0:52:00:00:01"), false},
                                                {Mac("00:B0:52:00:00:02"), false},
                                                {Mac("00:B0:52:00:00:03"), false},
                                                {kNull, false},
                                                {kNull, false},
                                                {Mac("00:B0:52:00:00:09"), true}};
    EXPECT_EQ(Updater().FirmwareUpdatesAvailableDevices(), offered);
    EXPECT_TRUE(m_log.Has("[autoupdates] package checkonly requires privacy warning: no\n"));
    EXPECT_TRUE(m_log.Has("[autoupdates] package warnonly requires privacy warning: yes\n"));
    EXPECT_EQ(Updater().GetFirmwareUpdateLogfiles(),
              (std::map<std::string, std::string>{{"a", Cache("firmware/a/update.log")}}));

    // Drops the report of the offer, so that the counts below cover the installation alone.
    m_sink.Clear();
    // The texts reach the tools as hexadecimal bytes after the address: "r-text" becomes
    // 722D74657874 and the bytes 01 FF become 01FF. An empty text adds nothing to its line. The
    // entry with the null address gets no line in the device list, but b still runs.
    Updater().FirmwareExecute({{Mac("00:B0:52:00:00:03"), "r-text"},
                               {Mac("00:B0:52:00:00:02"), ""},
                               {Mac("00:B0:52:00:00:01"), std::string("\x01\xff", 2)},
                               {kNull, "zz"},
                               {Mac("00:B0:52:00:00:09"), ""}});
    EXPECT_EQ(Updater().GetState(), 8);
    ASSERT_TRUE(RunUntil([&] { return m_log.Has("[autoupdates] still some firmware updates available\n"); }))
        << m_log.TextWithoutTimes();
    EXPECT_EQ(Updater().GetState(), 7);

    // Stage 0: the remote R and c's device, and the count-only tool; stage 1: the remote
    // CCo; stage 2: the local adapter. Only the first "%devicelist%" is replaced.
    EXPECT_EQ(vxtest::ReadFile(log), "a ../devices.txt %devicelist%\n"
                                     "00B052000003 722D74657874\n"
                                     "00B052000009\n"
                                     "b\n"
                                     "c\n"
                                     "a ../devices.txt %devicelist%\n"
                                     "00B052000002\n"
                                     "a ../devices.txt %devicelist%\n"
                                     "00B052000001 01FF\n");
    // The list is shared by the tools, one level above their folders, and has to be gone after the
    // last stage.
    EXPECT_FALSE(fs::exists(Cache("firmware/devices.txt")));

    const auto reports = m_sink.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "firmware_complete");
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "firmware_complete"), 1);
    // One report at the start of each stage and one per status line: a 1 + b 1 + c 1 in
    // stage 0, a 1 in stage 1 and a 1 in stage 2.
    EXPECT_EQ(reports.size(), 3u + 5u + 1u);
    const auto statuses = m_sink.Statuses();
    // The last status still shows b's second device as running: b reported 1 of 2 done and then
    // ended.
    EXPECT_EQ(statuses.back(), (Devices{{Mac("00:B0:52:00:00:01"), "complete"},
                                        {Mac("00:B0:52:00:00:02"), "complete"},
                                        {Mac("00:B0:52:00:00:03"), "complete 99"},
                                        {kNull, "complete"},
                                        {kNull, "running"},
                                        {Mac("00:B0:52:00:00:09"), "complete"}}));

    // What did not end "complete" is offered again.
    EXPECT_EQ(Updater().FirmwareUpdatesAvailableDevices(),
              (CAutoUpdates::FirmwareDevices{{Mac("00:B0:52:00:00:03"), false}, {kNull, false}}));
    Updater().FirmwareSkip();
    EXPECT_EQ(Updater().GetState(), 1);
    EXPECT_TRUE(Updater().FirmwareUpdatesAvailableDevices().empty());
    // Two minutes would be enough for a waiting check to start, and the short run gives it the
    // chance to do so.
    Advance(120);
    RunFor(50ms);
    EXPECT_EQ(Updater().GetState(), 1); // the new adapters are no longer new
}

TEST_F(UpdaterTest, FirmwareToolsFromACacheMadeAfreshDoNotRunAndTheInstallationEndsPending) {
    // Both update commands would create this same file, so its absence at the end covers both
    // tools.
    const std::string ran = m_work.File("update-ran");
    const std::string mark = "##FIRMWARE_UPDATE_STATUS##";
    AddTool("a", {{"commandline_check.txt", "echo '" + mark + " 1 0 0 0 00:B0:52:00:00:01 needed'\n"},
                  {"commandline_update.txt", "touch " + ran + "\n"}});
    AddTool("b", {{"commandline_check.txt", "echo '" + mark + " 2 1 0 0'\n"},
                  {"commandline_update.txt", "touch " + ran + "\n"}});
    Start();
    SeeProducts({""});
    Advance(61);
    ASSERT_TRUE(RunUntilState(7)) << m_log.TextWithoutTimes();
    m_sink.Clear();
    // Makes one file of one tool writable for everyone after the offer was made. That is enough to
    // give up the whole cache, including tool a, whose files are unchanged.
    chmod(Cache("firmware/b/commandline_update.txt").c_str(), 0666);
    Updater().FirmwareExecute({{Mac("00:B0:52:00:00:01"), ""}});
    // Checked without waiting: the call itself has to report the end, because no tool runs that
    // could report later.
    EXPECT_EQ(m_sink.Reports(), std::vector<std::string>{"firmware_complete"});
    ASSERT_EQ(m_sink.Statuses().size(), 1u);
    // Every offered device goes back to pending, even the one of b that its check had counted as
    // done.
    EXPECT_EQ(m_sink.Statuses().back(),
              (Devices{{Mac("00:B0:52:00:00:01"), "pending"}, {kNull, "pending"}, {kNull, "pending"}}));
    EXPECT_EQ(Updater().GetState(), 1);
    EXPECT_TRUE(Updater().FirmwareUpdatesAvailableDevices().empty());
    EXPECT_TRUE(m_log.Has("[autoupdates] firmware tools not run, tell the user\n"))
        << m_log.TextWithoutTimes();
    EXPECT_FALSE(fs::exists(Cache("firmware/a")));
    // Gives a command started by mistake time to create its file. Checked at once, the absence
    // would prove little.
    RunFor(100ms);
    EXPECT_FALSE(fs::exists(ran)) << "an update command ran";
}
