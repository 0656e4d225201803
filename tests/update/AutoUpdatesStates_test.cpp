/*
 * Takes an updater through its numbered states and checks the state, the reports and the log after
 * each step. Settings, products, clock, server, report sink and log come from the shared fixture;
 * a test changes them, then runs the loop until the expected state or log line appears. One table
 * forces a check in each of the states 0 to 8: a case arranges its state, the test calls CheckNow,
 * and the case then releases whatever it had held. A second table spoils a check or a download,
 * and the tests in between cover the timer, switching updates off and an install directory left
 * behind.
 */
#include "UpdaterFixture.h"
#include "util/md5.h"

#include <filesystem>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using updatetest::UpdaterTest;

namespace {

using Reports = std::vector<std::string>;

// A firmware tool that reports one device to update; with a gate, its check (or its
// update) waits until the gate file exists.
std::map<std::string, std::string> Tool(const std::string& checkGate = "",
                                        const std::string& updateGate = "") {
    // An empty gate yields no script text, so the tool answers at once. Otherwise the script polls
    // every 0.02 s until the file exists. The path goes into the shell line unquoted, so it must
    // hold no blanks or shell characters.
    auto wait = [](const std::string& gate) {
        return gate.empty() ? std::string() : "while [ ! -e " + gate + " ]; do sleep 0.02; done\n";
    };
    // The scripts are started through sh and need no execute permission. Both status lines carry
    // the address that the tests hand to FirmwareExecute, so the three must change together.
    return {{"commandline_check.txt", "sh ./check.sh\n"},
            {"check.sh",
             wait(checkGate) + "echo '##FIRMWARE_UPDATE_STATUS## 1 0 0 0 00:B0:52:00:00:AA needed'\n"},
            {"commandline_update.txt", "sh ./update.sh\n"},
            {"update.sh",
             wait(updateGate) + "echo '##FIRMWARE_UPDATE_STATUS## 1 1 0 0 00:B0:52:00:00:AA complete'\n"}};
}

// Opening the stream creates the file, and its existence alone opens a gate.
void Touch(const std::string& path) {
    std::ofstream(path) << "";
}

// Each path adds 0 or 1, so one that contains the part twice still counts once.
size_t Count(const std::vector<std::string>& paths, const std::string& part) {
    size_t n = 0;
    for (const auto& path : paths)
        n += path.find(part) != std::string::npos;
    return n;
}

// --- forced checks in every state --------------------------------------------------------------

struct ForcedCase {
    // Becomes part of the googletest name, so it must be unique in its table and hold only
    // letters, digits or underscores.
    const char* name;
    // Brings a started updater into the state (and leaves running work held).
    std::function<void(UpdaterTest&)> arrange;
    // Expected from GetState after the arrangement; it also selects the extra expectations in the
    // test body.
    int state;
    // Lets held work go on after the forced check.
    std::function<void(UpdaterTest&)> release;
    Reports reports;     // all reports, those of the arrangement included
    int finalState;      // once the reports are in
    const char* logLine; // said by the forced check
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. It puts the case name into failure messages.
void PrintTo(const ForcedCase& c, std::ostream* os) {
    *os << c.name;
}

class ForcedCheck : public UpdaterTest, public ::testing::WithParamInterface<ForcedCase> {};

// Given to cases that hold nothing: the test calls release unconditionally, and calling an empty
// std::function would throw.
void NoRelease(UpdaterTest&) {}

const ForcedCase kForcedCases[] = {
    {"Off",
     [](UpdaterTest& t) {
         // Set before Start, so that the updater comes up in state 0 and stays there after the
         // forced check as well.
         t.m_settings.disabled = true;
         t.Start();
     },
     0,
     NoRelease,
     {"none"},
     0,
     "[autoupdates] update check forced, starting check thread\n"},
    {"OffWaitingForDelayedInit",
     [](UpdaterTest& t) {
         // The directory must exist before Start. It keeps the updater in state 0 for a delayed
         // init, but unlike the disabled case this one ends in state 1.
         std::filesystem::create_directories(t.Cache("install"));
         t.Start();
     },
     0,
     NoRelease,
     {"none"},
     1,
     "[autoupdates] update check forced, starting check thread\n"},
    {"Idle",
     [](UpdaterTest& t) { t.Start(); },
     1,
     NoRelease,
     {"none"},
     1,
     "[autoupdates] update check forced, starting check thread\n"},
    {"Checking",
     [](UpdaterTest& t) {
         // 721 hours lie beyond the check interval, so a check starts without being forced.
         t.m_settings.lastCheck -= boost::posix_time::hours(721);
         // The hold is placed before Start; otherwise the check could be over before CheckNow is
         // called.
         t.m_server->Hold("Release");
         t.Start();
         ASSERT_TRUE(t.RunUntil([&] { return t.m_server->Holding(); }));
     },
     2,
     [](UpdaterTest& t) { t.m_server->Release(); },
     {"none"},
     1,
     "[autoupdates] update check forced, but check or download already running\n"},
    {"UpdatesAvailable",
     [](UpdaterTest& t) {
         // Without silent download the timer's check stops in state 3 and waits for the user. The
         // forced check then downloads by itself, hence downloaded_setup as the second report.
         t.m_settings.silentDownload = false;
         t.m_settings.lastCheck -= boost::posix_time::hours(721);
         t.Install("suite", "1.0");
         t.Start();
         ASSERT_TRUE(t.RunUntilState(3));
     },
     3,
     NoRelease,
     {"available", "downloaded_setup"},
     5,
     "[autoupdates] update check forced, starting check thread\n"},
    {"Downloading",
     [](UpdaterTest& t) {
         t.m_settings.silentDownload = false;
         t.Start();
         t.SeeProducts({"AdapterM"});
         t.Advance(61);
         ASSERT_TRUE(t.RunUntilState(3));
         // Held only once state 3 is reached, so the check is over and it is the download that
         // stalls, in state 4.
         t.m_server->Hold("vx-manuals");
         t.Updater().Download();
         ASSERT_TRUE(t.RunUntil([&] { return t.m_server->Holding(); }));
     },
     4,
     [](UpdaterTest& t) { t.m_server->Release(); },
     {"available", "downloaded_other"},
     1,
     "[autoupdates] update check forced, but check or download already running\n"},
    {"InstallerReady",
     [](UpdaterTest& t) {
         // The arrangement already forces one check, which gives the first downloaded_setup; the
         // forced check under test gives the second.
         t.Install("suite", "1.0");
         t.Start().CheckNow();
         ASSERT_TRUE(t.RunUntilState(5));
     },
     5,
     NoRelease,
     {"downloaded_setup", "downloaded_setup"},
     5,
     "[autoupdates] update check forced, starting check thread\n"},
    {"FirmwareCheck",
     [](UpdaterTest& t) {
         // The gate is on the tool's check, so state 6 lasts until the release creates the file.
         t.AddTool("t1", Tool(t.m_work.File("go")));
         t.Start();
         t.SeeProducts({""});
         t.Advance(61);
         ASSERT_TRUE(t.RunUntilState(6));
     },
     6,
     [](UpdaterTest& t) { Touch(t.m_work.File("go")); },
     {"firmware_available"},
     7,
     "[autoupdates] update check forced, but check or download already running\n"},
    {"FirmwareAvailable",
     [](UpdaterTest& t) {
         t.AddTool("t1", Tool());
         t.Start();
         t.SeeProducts({""});
         t.Advance(61);
         ASSERT_TRUE(t.RunUntilState(7));
     },
     7,
     NoRelease,
     {"firmware_available", "firmware_available"},
     7,
     "[autoupdates] update check forced, starting check thread\n"},
    {"FirmwareUpdating",
     [](UpdaterTest& t) {
         // Here the check runs freely and only the update waits, which lets the case pass state 7
         // and stay in state 8.
         t.AddTool("t1", Tool("", t.m_work.File("go")));
         t.Start();
         t.SeeProducts({""});
         t.Advance(61);
         ASSERT_TRUE(t.RunUntilState(7));
         t.Updater().FirmwareExecute({{CMACAddress(std::string("00:B0:52:00:00:AA")), ""}});
         ASSERT_TRUE(t.RunUntilReports(2)); // the first stage has begun; its tool waits
     },
     8,
     [](UpdaterTest& t) { Touch(t.m_work.File("go")); },
     {"firmware_available", "firmware_running", "firmware_running", "firmware_running", "firmware_running",
      "firmware_complete"},
     1,
     "[autoupdates] warning: ignoring forced check\n"},
};

// In an idle or waiting state CheckNow starts a check; while a check or download runs, it only
// changes the reason of that work; during a firmware update it is ignored.
TEST_P(ForcedCheck, StartsCheckOrMarksRunningWorkForced) {
    const ForcedCase& c = GetParam();
    c.arrange(*this);
    // A failed ASSERT inside the arrange lambda leaves only the lambda, so the test has to stop
    // itself here.
    if (HasFatalFailure())
        return;
    ASSERT_EQ(Updater().GetState(), c.state) << m_log.TextWithoutTimes();
    // Compared right after CheckNow, to show that no report is sent from within the call.
    const size_t before = m_sink.Reports().size();
    Updater().CheckNow();
    EXPECT_TRUE(m_log.Has(c.logLine)) << m_log.TextWithoutTimes();
    // State 8 ignores the forced check, so the reason is not expected to become 1 there.
    if (c.state != 8) {
        EXPECT_EQ(Updater().GetCheckReason(), 1);
    }
    EXPECT_EQ(m_sink.Reports().size(), before); // nothing at once
    c.release(*this);
    ASSERT_TRUE(RunUntilReports(c.reports.size())) << m_log.TextWithoutTimes();
    ASSERT_TRUE(RunUntilState(c.finalState)) << m_log.TextWithoutTimes();
    // Running on for a moment lets a surplus report arrive, which the exact comparison below would
    // then catch.
    RunFor(50ms);
    EXPECT_EQ(m_sink.Reports(), c.reports) << m_log.TextWithoutTimes();
    if (c.state == 0 || c.state == 1) { // the forced check ran completely, also while disabled
        EXPECT_TRUE(
            m_log.Has("[autoupdates] no updates available, but check was forced, starting check firmware "
                      "thread\n"));
    }
    // The held firmware check's result is dropped in favour of a new update check, so the case
    // expects one firmware_available and not two.
    if (c.state == 6) {
        EXPECT_TRUE(
            m_log.Has("[autoupdates] update check forced, ignoring firmware updates and starting check "
                      "thread\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryState, ForcedCheck, ::testing::ValuesIn(kForcedCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// --- the check timer -------------------------------------------------------------------------------

TEST_F(UpdaterTest, TimerTicksStartWorkByIntervalThenProductThenDevice) {
    // Shows up as the second field of the user agent: 1 here, 0 once it is switched off further
    // down.
    m_settings.allowed = true;
    AddTool("t1", Tool());
    Start();
    ASSERT_EQ(Updater().GetState(), 1);
    SeeProducts({"AdapterQ"}); // a new product and a new adapter, the check interval not yet reached
    Advance(60);
    RunFor(60ms); // the waits are strict: a whole minute must have passed
    EXPECT_EQ(Updater().GetState(), 1);
    EXPECT_TRUE(m_server->Paths().empty());

    m_settings.lastCheck -= boost::posix_time::hours(720); // now all three are due
    // Makes 61 seconds in total, just past the whole minute that was not enough above.
    Advance(1);
    ASSERT_TRUE(RunUntil([&] { return m_log.Has("starting check thread\n"); }));
    ASSERT_TRUE(RunUntilState(1));
    EXPECT_TRUE(m_log.Has("[autoupdates] update check interval reached, starting check thread\n"));
    // With all three due the interval wins, and the product is not given as a reason.
    EXPECT_FALSE(m_log.Has("new product(s) seen"));
    ASSERT_FALSE(m_server->Agents().empty());
    // The first field is the reason for the check: 2 for the interval, and 3 further down for a
    // new product. The last one is the MD5 of the uuid, not the uuid itself.
    EXPECT_EQ(m_server->Agents().front(), std::string("vorlix Network Service ") + ServiceVersion() +
                                              " (2;1;" + util::md5(m_settings.uuid).to_string() + ")");
    EXPECT_EQ(m_settings.lastCheck, m_now); // stored by the check

    // The check cleared the new product; the new adapter leads to a firmware check.
    ASSERT_TRUE(RunUntilState(7)) << m_log.TextWithoutTimes();
    EXPECT_TRUE(m_log.Has("[autoupdates] new device(s) seen, starting check firmware thread\n"));
    EXPECT_EQ(m_sink.Reports(), Reports{"firmware_available"}); // a timer's check reports nothing else
    Updater().FirmwareSkip();
    EXPECT_EQ(Updater().GetState(), 1);

    // A product seen later starts a check of its own, with its reason in the user agent.
    m_settings.allowed = false;
    // AdapterQ was cleared by the earlier check, so AdapterR is what makes this a new product.
    SeeProducts({"AdapterQ", "AdapterR"});
    Advance(61);
    ASSERT_TRUE(
        RunUntil([&] { return m_log.Has("[autoupdates] new product(s) seen, starting check thread\n"); }));
    ASSERT_TRUE(RunUntilState(1));
    EXPECT_NE(m_server->Agents().back().find(" (3;0;"), std::string::npos) << m_server->Agents().back();
    EXPECT_EQ(m_sink.Reports(), Reports{"firmware_available"});
}

TEST_F(UpdaterTest, DisabledUpdatesNeverTickAndDropATimerChecksResult) {
    m_settings.disabled = true;
    m_settings.lastCheck -= boost::posix_time::hours(721);
    Start();
    RunFor(60ms);
    EXPECT_EQ(Updater().GetState(), 0);
    EXPECT_TRUE(m_server->Paths().empty());
    EXPECT_TRUE(m_log.Has("[autoupdates] automatic updates disabled\n"));

    // Switched on: the due check starts at the next tick; switched off while it runs, its
    // result is dropped.
    Install("suite", "1.0");
    // Held before updates are switched on, so the check is certain to be still running when they
    // are switched off again.
    m_server->Hold("Release");
    m_settings.disabled = false;
    Updater().ConfigChanged();
    EXPECT_EQ(Updater().GetState(), 1);
    ASSERT_TRUE(RunUntil([&] { return m_server->Holding(); }));
    m_settings.disabled = true;
    Updater().ConfigChanged(); // acts only when idle or off
    EXPECT_EQ(Updater().GetState(), 2);
    m_server->Release();
    ASSERT_TRUE(RunUntilState(0));
    EXPECT_TRUE(m_log.Has("[autoupdates] automatic updates are disabled, ignoring result\n"));
    RunFor(50ms);
    // The installed suite would have led to a download, so the absence of a .deb request shows
    // that the result was dropped.
    EXPECT_EQ(Count(m_server->Paths(), ".deb"), 0u);
    EXPECT_TRUE(m_sink.Reports().empty());

    // The user's operations do nothing outside their states.
    Updater().Download();
    Updater().Execute();
    Updater().Executed();
    Updater().Skip();
    Updater().FirmwareExecute({{CMACAddress(std::string("00:B0:52:00:00:AA")), ""}});
    Updater().FirmwareSkip();
    EXPECT_EQ(Updater().GetState(), 0);
    EXPECT_FALSE(m_log.Has("user has chosen"));
}

TEST_F(UpdaterTest, InstallerLeftByTheLastRunGoesAfterTheDelayUnlessConfigChanges) {
    // The order matters: the first pass ends with the directory removed, whereas the second leaves
    // it in place.
    for (bool configChange : {false, true}) {
        SCOPED_TRACE(configChange);
        std::filesystem::create_directories(Cache("install"));
        Touch(Cache("install/commandline.txt"));
        Start();
        EXPECT_EQ(Updater().GetState(), 0);
        EXPECT_TRUE(m_log.Has("[autoupdates] install directory present, starting delayed init timer\n"));
        if (configChange) {
            Updater().ConfigChanged();
            EXPECT_EQ(Updater().GetState(), 1);
            // ConfigChanged ends the wait: the updater is idle at once and the leftover file is
            // still there 400 ms later.
            RunFor(400ms);
            EXPECT_TRUE(std::filesystem::exists(Cache("install/commandline.txt")));
        } else {
            RunFor(50ms);
            EXPECT_EQ(Updater().GetState(), 0);
            ASSERT_TRUE(RunUntilState(1));
            EXPECT_FALSE(std::filesystem::exists(Cache("install")));
        }
        Stop();
    }
}

// --- failures ------------------------------------------------------------------------------------

namespace {

struct FailureCase {
    const char* name;
    // Runs after Start and before the forced check, and changes what the server sends, the
    // settings or the products seen.
    std::function<void(UpdaterTest&)> spoil;
    bool forced;
    Reports reports;
    const char* logLine;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class Failure : public UpdaterTest, public ::testing::WithParamInterface<FailureCase> {};

const FailureCase kFailureCases[] = {
    {"ForcedCheckWithBadSignature",
     [](UpdaterTest& t) {
         // The text gains a line while the signature served with it still belongs to the original.
         t.m_server->Override("/Release", t.m_server->File("dists/stable/Release") + "Label: other\n");
     },
     true,
     {"check_failed"},
     "[apt] Release file signature INVALID\n"},
    {"TimerCheckWithBadSignature",
     [](UpdaterTest& t) {
         t.m_server->Override("/Release", t.m_server->File("dists/stable/Release") + "Label: other\n");
     },
     false,
     {},
     "[apt] Release file signature INVALID\n"},
    {"ForcedCheckWithBadPackagesDigest",
     [](UpdaterTest& t) {
         // One added newline changes the MD5, while the signed Release still lists the old one.
         t.m_server->Override("/Packages", t.m_server->File("dists/stable/main/binary-i386/Packages") + "\n");
     },
     true,
     {"check_failed"},
     "[apt] Packages file md5sum INVALID\n"},
    {"ForcedCheckUnreachable",
     [](UpdaterTest& t) { t.m_settings.apt.baseUrl = "http://127.0.0.1:1/osx/apt"; },
     true,
     {"check_failed"},
     "[autoupdates] no updates available\n"},
    {"ForcedDownloadRefused",
     [](UpdaterTest& t) { t.SeeProducts({"AdapterB"}); },
     true,
     {"download_failed"},
     "[autoupdates] update download failed, tell the user\n"},
    {"SilentDownloadRefused",
     [](UpdaterTest& t) { t.SeeProducts({"AdapterB"}); },
     false,
     {},
     "[autoupdates] update download failed, tell the user\n"},
};

// Forced and timer cases share the same faults; a failure leads back to state 1 either way, but
// only the forced ones expect a report.
TEST_P(Failure, IsReportedOnlyForForcedWork) {
    const FailureCase& c = GetParam();
    Install("suite", "1.0"); // a good check would fetch vx-setup
    if (!c.forced)
        m_settings.lastCheck -= boost::posix_time::hours(721);
    Start();
    c.spoil(*this);
    if (c.forced)
        Updater().CheckNow();
    ASSERT_TRUE(RunUntil([&] { return m_log.Has(c.logLine); })) << m_log.TextWithoutTimes();
    ASSERT_TRUE(RunUntilState(1)) << m_log.TextWithoutTimes();
    RunFor(50ms);
    EXPECT_EQ(m_sink.Reports(), c.reports);
    EXPECT_EQ(m_settings.lastCheck, m_now); // stored also when the check failed
    // Goes by the case name: the download cases get past the index, so a .deb request is allowed
    // there. Renaming a case can change what is checked.
    if (std::string(c.name).find("Download") == std::string::npos) {
        EXPECT_EQ(Count(m_server->Paths(), ".deb"), 0u); // nothing fetched on an untrusted index
    }
    EXPECT_FALSE(std::filesystem::exists(Cache("install")));
}

INSTANTIATE_TEST_SUITE_P(Updates, Failure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
