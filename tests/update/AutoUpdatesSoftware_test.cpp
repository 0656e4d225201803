/*
 * Exercises the choice of update packages, the update cache on disk and the updater as a whole.
 * The selection test publishes a small package repository and compares what gets selected and
 * logged; the cache tests lay out files by hand and look at the disk afterwards. The UpdaterTest
 * cases set m_options before Start, begin a check with CheckNow or by advancing the time, and run
 * the event loop with RunUntil or RunFor. Their results are read from the reports in m_sink, the
 * log, and files written by real child processes, so several of them need root.
 */
#include "UpdaterFixture.h"
#include "support/ServiceProcess.h"
#include "update/CUpdateCache.h"
#include "update/UpdateSelection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;
using updatetest::CTestRepository;
using updatetest::Selected;
using updatetest::UpdaterTest;
namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, because an output stream does not create them. The stream
// is a temporary that closes at the end of its statement, so the content is in the file when the
// function returns. An existing file is overwritten.
void WriteAt(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << content;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs `scenario` on a thread in a mount namespace of its own, from which nothing
// propagates: the mounts it makes are seen by it, the threads it starts and their
// children, and by nobody else.
void InOwnMountNamespace(const std::function<void()>& scenario) {
    // unshare moves just the calling thread into the new namespace, hence a thread of its own, so
    // the test's main thread keeps its mounts. The join keeps the captured scenario alive until it
    // has ended. A failing ASSERT in here returns from the lambda and not from the calling test.
    std::thread([&] {
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        // A new namespace starts as a copy of the old one, including how mounts propagate. Where
        // the root is shared, mounts made by the scenario would still reach the rest of the
        // system, so the whole tree is made private before the scenario runs.
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        scenario();
    }).join();
}

} // namespace

TEST(UpdateSelection, WantsNewerComponentsNewerCachedPackagesAndProvidersOfNewProducts) {
    CTestRepository repo;
    // The rows cover different outcomes against the installed components below. For example comp-a
    // 2.0 beats alpha 1.0 and is wanted, comp-c 1.5 equals gamma 1.5 and is not, and the two
    // providers of beta make the choice ambiguous, so neither is taken although 1.0 is above the
    // installed 0.5.
    for (const updatetest::TestPackage& package : std::vector<updatetest::TestPackage>{
             {"comp-a", "2.0", "", "alpha", {}},
             {"comp-b1", "1.0", "", "beta", {}},
             {"comp-b2", "1.0", "", "beta", {}},
             {"comp-c", "1.5", "", "gamma, P1", {}},
             {"cached-d", "3.0", "", "", {}},
             {"cached-e", "1.0", "", "P2", {}},
             {"prod-f", "0.1", "", "P3", {}},
         })
        repo.Add(package);
    repo.Publish();
    vxtest::TempDir dir;
    const std::string cacheDir = dir.File("updates");
    // A list starts with the package's name and version. Here cached-d 2.0 is older than the
    // repository's 3.0, cached-e is level at 1.0, gone is not in the repository, and broken has
    // one word where two are needed. products.txt has a line of the same form but must not be
    // taken for a package list.
    WriteAt(cacheDir + "/package_cached-d.txt", "cached-d 2.0\nd.txt\n");
    WriteAt(cacheDir + "/package_cached-e.txt", "cached-e 1.0\n");
    WriteAt(cacheDir + "/package_gone.txt", "gone 1.0\n");
    WriteAt(cacheDir + "/package_broken.txt", "onlyoneword");
    WriteAt(cacheDir + "/products.txt", "prod-f 0.0\n");

    CAptUpdate apt(repo.Config(cacheDir), CTestRepository::Options());
    ASSERT_TRUE(apt.update("agent"));
    // The capture starts after the repository update, so that the count of log lines further down
    // covers the selection alone.
    vxtest::CLogCapture log;
    const std::map<std::string, std::string> components{
        {"alpha", "1.0"}, {"beta", "0.5"}, {"gamma", "1.5"}, {"delta", "1.0"}};
    EXPECT_TRUE(SelectUpdatePackages(apt, components, CUpdateCache(cacheDir), {"P1", "P2", "P3", "P4"}));
    // P1 and P2 add nothing: their providers comp-c and cached-e were already compared as a
    // component and as a cached package and found to be current. P3 leads to prod-f, which is
    // neither, so it is selected as new. P4 has no provider and leaves just its "checking" line.
    EXPECT_EQ(Selected(apt), (std::vector<std::string>{"comp-a", "cached-d", "prod-f"}));
    const std::string text = log.TextWithoutTimes();
    for (const char* line : {
             "[autoupdates] package comp-a (2.0) provides component alpha (1.0)\n",
             "[autoupdates] warning: more than one package provides a component from registry, ignoring\n",
             "[autoupdates] package comp-c (1.5) provides component gamma (1.5)\n",
             "[autoupdates] package cached-d (3.0) found in repository\n",
             "[autoupdates] package comp-c (1.5) provides product P1\n",
             "[autoupdates] package prod-f (0.1) provides product P3\n",
             "[autoupdates] checking product P4\n",
         })
        EXPECT_TRUE(Contains(text, line)) << line << text;
    EXPECT_TRUE(Contains(text, "/package_cached-e.txt with cached-e (1.0)\n")) << text;
    EXPECT_FALSE(Contains(text, "package gone ")) << text;
    EXPECT_FALSE(Contains(text, "products.txt")) << text;
    // The exact count catches lines that the checks above do not look for, such as a message about
    // the broken list. A log line added to or removed from the selection means changing this
    // number.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21) << text; // nothing else said

    // Nothing newer anywhere: nothing selected.
    CAptUpdate again(repo.Config(cacheDir), CTestRepository::Options());
    ASSERT_TRUE(again.update("agent"));
    // The installed alpha 2.0 equals the repository's version, the cache folder does not exist and
    // no products are given, so none of the three sources yields a package and the result is
    // false.
    EXPECT_FALSE(SelectUpdatePackages(again, {{"alpha", "2.0"}}, CUpdateCache(dir.File("none")), {}));
}

TEST(UpdateCache, RemovesOldFilesOfAPackageInsideTheCacheOnly) {
    vxtest::TempDir dir;
    const std::string cache = dir.File("updates");
    for (const char* file : {"docs/a.txt", "docs/sub/b.txt", "shared/mine.txt", "shared/other.txt", "abs.txt",
                             "linked/victim.txt"})
        WriteAt(cache + "/" + file, "x");
    WriteAt(dir.File("outside.txt"), "keep");
    WriteAt(dir.File("elsewhere/victim.txt"), "keep");
    fs::create_directory_symlink(dir.File("elsewhere"), cache + "/link");
    fs::create_symlink(dir.File("outside.txt"), cache + "/lnk");
    // The list names docs before its contents, so removing in list order would meet a folder that
    // is not empty yet. Both ../outside.txt and docs/../../outside.txt lead to outside.txt beside
    // the cache, link/victim.txt leads out through a linked folder, and lnk is itself a link to a
    // file outside. The empty line at the end must do no harm either.
    WriteAt(cache + "/package_p.txt",
            "p 1.0\n./docs\ndocs/a.txt\ndocs/sub\n./docs/sub/b.txt\nshared\nshared/"
            "mine.txt\n../outside.txt\ndocs/../../outside.txt\nlink/victim.txt\nlnk\n/"
            "abs.txt\n\n");
    vxtest::CLogCapture log;
    CUpdateCache(cache).RemovePackageFiles("p");
    EXPECT_TRUE(log.Has("[autoupdates] deleting old files of package p (1.0)\n"));
    EXPECT_FALSE(fs::exists(cache + "/docs"));            // emptied directories go, deepest first
    EXPECT_FALSE(fs::exists(cache + "/shared/mine.txt")); // ...
    EXPECT_TRUE(fs::exists(cache + "/shared/other.txt")); // a directory still in use stays
    EXPECT_FALSE(fs::exists(cache + "/abs.txt"));         // a leading '/' is dropped, as on unpacking
    EXPECT_FALSE(fs::is_symlink(cache + "/lnk"));         // a link is removed as a link
    EXPECT_EQ(vxtest::ReadFile(dir.File("outside.txt")), "keep");
    EXPECT_EQ(vxtest::ReadFile(dir.File("elsewhere/victim.txt")), "keep"); // never through a linked folder
    EXPECT_TRUE(fs::is_symlink(cache + "/link"));
    EXPECT_FALSE(fs::exists(cache + "/package_p.txt"));
    CUpdateCache(cache).RemovePackageFiles("p"); // no list: nothing to do
}

TEST(UpdateCache, PackageListsNameTheFilesOutsideTheInstallerDirectory) {
    vxtest::TempDir dir;
    CUpdateCache cache(dir.Path());
    CPackageInfo package;
    package.package = "vx-tool";
    package.version = "1:2.0-3";
    package.files = {"", "install", "install/commandline.txt", "docs", "docs/a.txt"};
    ASSERT_TRUE(cache.WritePackageList(package));
    EXPECT_EQ(dir.Read("package_vx-tool.txt"), "vx-tool 1:2.0-3\ndocs\ndocs/a.txt\n");
    const auto cached = cache.CachedPackages();
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].name, "vx-tool");
    EXPECT_EQ(cached[0].version, "1:2.0-3");

    package.files = {"", "install", "install/run.sh"}; // only the installer: no list
    package.package = "vx-setup";
    EXPECT_FALSE(cache.WritePackageList(package));
    EXPECT_FALSE(dir.Exists("package_vx-setup.txt"));

    package.files = {"docs"};
    package.package = "../escape"; // no file name made of it
    EXPECT_FALSE(cache.WritePackageList(package));
    package.package = "planted";
    // The link's target does not exist. An ordinary open for writing would follow the link and
    // create target.txt, so the absence of that file shows that the link was not followed.
    fs::create_symlink(dir.File("target.txt"), dir.File("package_planted.txt"));
    EXPECT_FALSE(cache.WritePackageList(package)); // never written through a link
    EXPECT_FALSE(fs::exists(dir.File("target.txt")));
}

TEST(UpdateCache, CommandLineFilesStartAtTheirFirstNonBlank) {
    vxtest::TempDir dir;
    // Blanks and empty lines are dropped at the start only: in the first row the text from "setup"
    // on is kept as it stands, with its second line and last newline. Content of nothing but
    // blanks gives an empty command, the same result as a missing file.
    const struct {
        const char* content;
        const char* command;
    } cases[] = {
        {"\n\n  \tsetup --quiet\nsecond line\n", "setup --quiet\nsecond line\n"},
        {" \n\t \n", ""},
        {"", ""},
        {"run", "run"},
    };
    for (const auto& c : cases) {
        dir.Write("commandline.txt", c.content);
        EXPECT_EQ(CAutoUpdates::ReadCommandLineFile(dir.Path(), "commandline.txt"), c.command) << c.content;
    }
    EXPECT_EQ(CAutoUpdates::ReadCommandLineFile(dir.Path(), "missing.txt"), "");
    // A plain read-only open of a FIFO waits until somebody opens it for writing. No writer exists
    // here, so a reader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(dir.File("fifo.txt").c_str(), 0600), 0);
    EXPECT_EQ(CAutoUpdates::ReadCommandLineFile(dir.Path(), "fifo.txt"), ""); // does not block
}

TEST_F(UpdaterTest, ForcedCheckDownloadsTheInstallerAtOnceAndRunsItAsTheConsoleUserInItsFolder) {
    VX_REQUIRE_ROOT();
    chmod(m_work.Path().c_str(), 0755); // the user must reach the installer's folder
    m_options.consoleSession = [](uint32_t uid) {
        return uid == 65534 ? std::optional<platform::CConsoleUser::Session>({"x11", ":5"}) : std::nullopt;
    };
    // The user's systemd manager knows the display's key and the Wayland display; it is
    // asked off the event loop.
    const std::thread::id loop = std::this_thread::get_id();
    // Counts the calls made on the thread that runs the event loop; the comparison adds 1 for such
    // a call and 0 otherwise. It is atomic because the callback is expected to run on another
    // thread while the test reads the counter later.
    std::atomic<int> askedOnTheLoop{0};
    m_options.userManagerEnvironment = [loop, &askedOnTheLoop](uint32_t uid, std::string& failure) {
        askedOnTheLoop += std::this_thread::get_id() == loop;
        // The failure text is filled in even when an answer is returned. The log expected below
        // names the manager as the source for this run, so the text must count only when there is
        // no answer.
        failure = "no bus";
        return uid == 65534
                   ? std::optional<std::vector<std::string>>(
                         {"XAUTHORITY=/run/user/65534/.Xauth", "WAYLAND_DISPLAY=wayland-1", "HOME=/root"})
                   : std::nullopt;
    };
    Install("suite", "1.0");
    Start().CheckNow();
    ASSERT_TRUE(RunUntilState(5)) << m_log.TextWithoutTimes();
    EXPECT_EQ(m_sink.Reports(), std::vector<std::string>{"downloaded_setup"}); // no "available" first
    EXPECT_TRUE(Updater().UpdatesDownloaded());
    EXPECT_EQ(Updater().UpdatesDownloadedCommandLine(), "sh ./run.sh\n");
    EXPECT_EQ(Updater().UpdatesDownloadedWorkdir(), Cache("install"));
    const std::string list = vxtest::ReadFile(Cache("package_vx-setup.txt"));
    EXPECT_EQ(list.substr(0, list.find('\n')), "vx-setup 2.0");
    EXPECT_TRUE(Contains(list, "\ndocs/suite.txt\n")) << list;
    EXPECT_FALSE(Contains(list, "install")) << list;

    // State 1 is reached as soon as Execute returns, while the installer is still being started.
    // The waits below are therefore on the output file and on the logged exit code, and the files
    // are compared after the process has ended.
    Updater().Execute();
    EXPECT_EQ(Updater().GetState(), 1);
    const std::string output = OutputDir() + "/" + kInstallerOutput;
    ASSERT_TRUE(RunUntil([&] { return Contains(vxtest::ReadFile(output), "\n"); }));
    ASSERT_TRUE(RunUntil([&] { return m_log.Has("[autoupdates] installer ended with exit code 0\n"); }));
    EXPECT_EQ(vxtest::ReadFile(output), "65534\n" + Cache("install") + "\n");
    // The console user's own environment, with what its (test) session names.
    const std::string environment = "\n" + vxtest::ReadFile(OutputDir() + "/environment.txt");
    for (const char* variable : {"\nHOME=/nonexistent\n", "\nUSER=nobody\n", "\nDISPLAY=:5\n",
                                 "\nXAUTHORITY=/run/user/65534/.Xauth\n", "\nWAYLAND_DISPLAY=wayland-1\n"})
        EXPECT_TRUE(Contains(environment, variable)) << variable << environment;
    // The manager's answer contained HOME=/root. It must not replace the user's own home, so of
    // that answer just the session variables are taken over.
    EXPECT_FALSE(Contains(environment, "/root")) << environment;
    EXPECT_EQ(askedOnTheLoop, 0);
    // The command ends in a newline, which the log shows as a backslash and an n, so that the
    // message stays on one line.
    EXPECT_TRUE(
        m_log.Has("[autoupdates] executing 'sh ./run.sh\\n' in '" + Cache("install") + "' for 'nobody'\n"))
        << m_log.TextWithoutTimes();
    EXPECT_TRUE(m_log.Has("[autoupdates] installer's session from the user's systemd manager: XAUTHORITY "
                          "WAYLAND_DISPLAY\n"))
        << m_log.TextWithoutTimes();

    // Without an answer from the manager, the session is logind's alone.
    m_options.userManagerEnvironment = [](uint32_t, std::string& failure) {
        failure = "no answer within 1000 ms";
        return std::optional<std::vector<std::string>>();
    };
    Stop();
    // The output of the previous run would satisfy the wait below at once, before the new
    // installer had written anything, so it is removed before the updater starts again.
    std::remove(output.c_str());
    Start().CheckNow();
    ASSERT_TRUE(RunUntilState(5)) << m_log.TextWithoutTimes();
    Updater().Execute();
    // Written whole, so that the installer writes nothing after this.
    ASSERT_TRUE(RunUntil([&] { return vxtest::ReadFile(output) == "65534\n" + Cache("install") + "\n"; }));
    const std::string fallback = "\n" + vxtest::ReadFile(OutputDir() + "/environment.txt");
    EXPECT_TRUE(Contains(fallback, "\nDISPLAY=:5\n")) << fallback;
    EXPECT_FALSE(Contains(fallback, "XAUTHORITY")) << fallback;
    EXPECT_TRUE(m_log.Has("[autoupdates] installer's session from logind (no answer from the user's systemd "
                          "manager: no answer within 1000 ms)\n"))
        << m_log.TextWithoutTimes();

    // Nobody at the console: the installer is not run. Skipping removes it; the package's
    // other files stay.
    m_options.consoleUser = [] { return std::optional<uint32_t>(); };
    Stop();
    std::remove(output.c_str());
    Start().CheckNow();
    ASSERT_TRUE(RunUntilState(5)) << m_log.TextWithoutTimes();
    EXPECT_TRUE(m_log.Has("[autoupdates] deleting old files of package vx-setup (2.0)\n"));
    Updater().Execute();
    EXPECT_TRUE(m_log.Has("[autoupdates] no user at the console, installer not started\n"));
    Updater().CheckNow();
    ASSERT_TRUE(RunUntilState(5));
    Updater().Skip();
    EXPECT_EQ(Updater().GetState(), 1);
    EXPECT_FALSE(fs::exists(Cache("install")));
    EXPECT_TRUE(fs::exists(Cache("docs/suite.txt")));
    // That nothing was started can only be seen after some time has passed. The loop runs a little
    // longer so that a late start would still leave its output file.
    RunFor(100ms);
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(UpdaterTest, ShutdownDuringATricklingDownloadIsBounded) {
    Install("suite", "1.0");
    m_server->Trickle("vx-setup");
    Start().CheckNow();
    // The emptiness test has to come first, because back() on an empty list of paths is undefined.
    // Once the last requested path is a .deb, the slow transfer has begun, and the 300 ms after it
    // put the stop in the middle of the download.
    ASSERT_TRUE(
        RunUntil([&] { return !m_server->Paths().empty() && Contains(m_server->Paths().back(), ".deb"); }));
    RunFor(300ms);
    EXPECT_EQ(Updater().GetState(), 4);
    const auto start = std::chrono::steady_clock::now();
    Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    RunFor(50ms);
    EXPECT_TRUE(m_sink.Reports().empty()); // completions after the end are not run
}

TEST_F(UpdaterTest, TheInstallerWaitsForItsSessionOffTheLoopAndShutdownMeanwhileStartsNothing) {
    VX_REQUIRE_ROOT();
    chmod(m_work.Path().c_str(), 0755);
    std::promise<void> asked;
    std::promise<void> answer;
    // The callback is stored in a std::function, which needs a copyable callable. A plain future
    // can only be moved, so a shared one is captured. The wait in the callback ends after 10 s, so
    // a test that fails early does not leave that thread waiting for good.
    std::shared_future<void> answered = answer.get_future().share();
    m_options.userManagerEnvironment = [&asked, answered](uint32_t, std::string&) {
        asked.set_value();
        answered.wait_for(10s);
        return std::optional<std::vector<std::string>>();
    };
    Install("suite", "1.0");
    Start().CheckNow();
    ASSERT_TRUE(RunUntilState(5)) << m_log.TextWithoutTimes();
    Updater().Execute();
    // This waits without running the event loop, which works because the question is put from
    // another thread. State 1 afterwards shows that Execute does not hold the updater back until
    // the answer comes.
    ASSERT_EQ(asked.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(Updater().GetState(), 1);
    answer.set_value();
    Stop(); // before the answer reached the event loop
    EXPECT_TRUE(m_log.Has("[autoupdates] installer not started: the service is stopping\n"))
        << m_log.TextWithoutTimes();
    RunFor(100ms);
    EXPECT_FALSE(fs::exists(OutputDir() + "/" + kInstallerOutput));
}

TEST_F(UpdaterTest, ShutdownEndsACheckCommandAndLeavesTheInstallerRunning) {
    VX_REQUIRE_ROOT();
    chmod(m_work.Path().c_str(), 0755);
    const std::string pids = m_work.File("pids");
    // exec replaces the shell and keeps its process id, so the number written by echo $$ is that
    // of the long sleep. Without exec the id would belong to the shell, and the checks below would
    // look at the wrong process.
    AddTool("slow", {{"commandline_check.txt", "echo $$ >> " + pids + "; exec sleep 30\n"},
                     {"commandline_update.txt", "true\n"}});
    Install("suite", "1.0");
    Start().CheckNow();
    ASSERT_TRUE(RunUntilState(5)) << m_log.TextWithoutTimes();
    const std::string installerPid = OutputDir() + "/installer.pid";
    // The command is replaced after the download and before Execute, so this relies on the file
    // being read when the installer is started. The new command stays alive for 30 s, long enough
    // to outlast the shutdown.
    WriteAt(Cache("install/commandline.txt"), "echo $$ > " + installerPid + "; exec sleep 30\n");
    Updater().Execute();
    ASSERT_TRUE(RunUntil([&] { return Contains(vxtest::ReadFile(installerPid), "\n"); }));
    // A check while the installer runs: the installed version now matches, so the forced
    // check goes on to the firmware tools.
    Install("suite", "2.0");
    Updater().CheckNow();
    ASSERT_TRUE(RunUntil([&] { return Contains(vxtest::ReadFile(pids), "\n"); })) << m_log.TextWithoutTimes();

    const auto start = std::chrono::steady_clock::now();
    Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(m_log.Has("[autoupdates] shutdown ends the firmware check command\n"));
    EXPECT_TRUE(m_log.Has("[autoupdates] installer left running in its own session\n"));
    const pid_t tool = std::stoi(vxtest::ReadFile(pids));
    // Signal 0 sends nothing and just tests whether the process id exists. An ended child that has
    // not been waited for still has its id, so a failing call shows that the process was reaped as
    // well.
    EXPECT_TRUE(RunUntil([&] { return kill(tool, 0) != 0; }, 2s)); // ended and reaped
    const pid_t installer = std::stoi(vxtest::ReadFile(installerPid));
    EXPECT_TRUE(vxtest::ProcessRunning(installer)) << "the installer was ended";
    // The installer is meant to survive the updater, so the test has to end it itself or the sleep
    // would outlive the test.
    kill(installer, SIGKILL);
}

TEST_F(UpdaterTest, ShutdownWaitsForAFirmwareToolWritingAnAdapterUpToItsTimeLimit) {
    m_options.toolTimeLimit = 1s;
    const std::string mark = "##FIRMWARE_UPDATE_STATUS##";
    const std::string pids = m_work.File("pids");
    // The status line printed by the check command brings the updater to state 7, from which
    // FirmwareExecute runs the update command. That command sleeps for 30 s, far past the limit of
    // 1 s set above.
    AddTool("slow", {{"commandline_check.txt", "echo '" + mark + " 1 0 0 0'\n"},
                     {"commandline_update.txt", "echo $$ >> " + pids + "; exec sleep 30\n"}});
    Start();
    SeeProducts({""});
    Advance(61);
    ASSERT_TRUE(RunUntilState(7)) << m_log.TextWithoutTimes();
    Updater().FirmwareExecute({});
    ASSERT_TRUE(RunUntil([&] { return Contains(vxtest::ReadFile(pids), "\n"); }));
    const auto start = std::chrono::steady_clock::now();
    Stop();
    // The limit counts from the tool's start, which lies before this clock's. If its id was seen
    // 200 ms after the start, about 800 ms of the 1 s are left, so the lower bound is 500 ms and
    // not the full second. The upper bound is far below the tool's 30 s.
    EXPECT_GT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(
        m_log.Has("[autoupdates] shutdown waits for the firmware tool writing an adapter (time limit 1 s)\n"))
        << m_log.TextWithoutTimes();
    EXPECT_TRUE(m_log.Has("[autoupdates] firmware tool ran past its time limit and was ended\n"));
    const pid_t tool = std::stoi(vxtest::ReadFile(pids));
    EXPECT_TRUE(RunUntil([&] { return kill(tool, 0) != 0; }, 2s));
}

TEST(UpdateCache, TrustsOnlyFoldersOfTheServicesUserThatNobodyElseCanWrite) {
    VX_REQUIRE_ROOT();
    // Fixes the modes of the files and folders made below at 0644 and 0755. With a looser umask
    // they would be writable by the group, and the rows that expect acceptance would fail.
    umask(022);
    const struct {
        const char* what;
        std::function<void(const std::string& cache)> plant;
        // The result without looking into the folder. The cache folder and the folders on the way
        // to firmware/tool count here too, as the rows that change the cache or replace firmware
        // by a link show.
        bool folderTrusted; // firmware/tool alone
        bool contentsTrusted;
        const char* why;
    } cases[] = {
        {"as the service leaves it", [](const std::string&) {}, true, true, ""},
        {"cache writable by all", [](const std::string& c) { chmod(c.c_str(), 0777); }, false, false,
         "updates is writable by others"},
        {"cache of another user", [](const std::string& c) { chown(c.c_str(), 65534, 65534); }, false, false,
         "updates belongs to user 65534"},
        {"tool folder writable by its group",
         [](const std::string& c) { chmod((c + "/firmware/tool").c_str(), 0775); }, false, false,
         "firmware/tool is writable by others"},
        {"firmware folder a link",
         [](const std::string& c) {
             // The folder is moved next to the cache and linked back, so the same files with the
             // same owner and modes are still reached by the same path. The refusal therefore
             // rests on the link alone.
             fs::rename(c + "/firmware", c + "/../elsewhere");
             fs::create_directory_symlink(c + "/../elsewhere", c + "/firmware");
         },
         false, false, "firmware is no folder"},
        {"command file writable by all",
         [](const std::string& c) { chmod((c + "/firmware/tool/commandline_check.txt").c_str(), 0666); },
         true, false, "commandline_check.txt is writable by others"},
        {"script of another user",
         [](const std::string& c) { lchown((c + "/firmware/tool/sub/check.sh").c_str(), 65534, 65534); },
         true, false, "check.sh belongs to user 65534"},
        {"a link of the service's own",
         [](const std::string& c) { symlink("/tmp", (c + "/firmware/tool/tmp").c_str()); }, true, true, ""},
        {"a link of another user",
         [](const std::string& c) {
             symlink("/tmp", (c + "/firmware/tool/tmp").c_str());
             // lchown changes the link itself. chown would follow it and give the system's /tmp to
             // another user.
             lchown((c + "/firmware/tool/tmp").c_str(), 65534, 65534);
         },
         true, false, "tmp belongs to user 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vxtest::TempDir dir;
        const std::string cache = dir.File("updates");
        WriteAt(cache + "/firmware/tool/commandline_check.txt", "sh sub/check.sh\n");
        WriteAt(cache + "/firmware/tool/sub/check.sh", "true\n");
        c.plant(cache);
        const CUpdateCache updates(cache);
        std::string why;
        EXPECT_EQ(updates.IsTrusted("firmware/tool", false, why), c.folderTrusted) << why;
        // The second argument extends the check to what lies below the folder, at any depth tried
        // here: sub/check.sh is found as well as the command file. The reason is looked at after
        // this call because some rows are refused by it alone.
        EXPECT_EQ(updates.IsTrusted("firmware/tool", true, why), c.contentsTrusted);
        EXPECT_TRUE(Contains(why, c.why)) << why;
    }
    vxtest::TempDir dir;
    std::string why;
    EXPECT_TRUE(CUpdateCache(dir.Path()).IsTrusted("missing/folder", true, why)) << "nothing there to run";
}

TEST_F(UpdaterTest, APlantedCacheIsMadeAfreshAndNothingInItRuns) {
    VX_REQUIRE_ROOT();
    const std::string ran = m_work.File("planted-ran");
    const struct {
        const char* what;
        std::function<void(const std::string& cache)> plant;
    } cases[] = {
        {"cache writable by all", [](const std::string& c) { chmod(c.c_str(), 0777); }},
        {"cache of another user", [](const std::string& c) { chown(c.c_str(), 65534, 65534); }},
        {"cache a link to a folder of another user",
         [](const std::string& c) {
             fs::rename(c, c + ".real");
             chown((c + ".real").c_str(), 65534, 65534);
             fs::create_directory_symlink(c + ".real", c);
         }},
        {"tool folder writable by all",
         [](const std::string& c) { chmod((c + "/firmware/planted").c_str(), 0777); }},
        {"check command of another user",
         [](const std::string& c) {
             chown((c + "/firmware/planted/commandline_check.txt").c_str(), 65534, 65534);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stop();
        fs::remove_all(m_work.File("updates"));
        // One row moves the cache to updates.real and puts a link in its place. Removing updates
        // then takes away just the link, so the moved folder has to be removed separately before
        // the next row.
        fs::remove_all(m_work.File("updates.real"));
        // The log is shared by all rows, so the search starts at the length it had before this
        // row. Otherwise a message from an earlier row would satisfy the check.
        const size_t logged = m_log.Text().size();
        const auto said = [&](const std::string& line) {
            return Contains(m_log.Text().substr(logged), line);
        };
        AddTool("planted",
                {{"commandline_check.txt", "touch " + ran + "\n"}, {"commandline_update.txt", "true\n"}});
        c.plant(m_work.File("updates"));
        Start();
        SeeProducts({"AdapterZ"});
        Advance(61);
        // This message marks the end of the firmware check. Only then does the missing mark file
        // mean that the planted command was passed over, and not that its turn had yet to come.
        ASSERT_TRUE(RunUntil([&] { return said("[autoupdates] no firmware update available\n"); }))
            << m_log.TextWithoutTimes();
        EXPECT_TRUE(said("[autoupdates] update cache is not safe (")) << m_log.TextWithoutTimes();
        EXPECT_FALSE(fs::exists(ran)) << "a planted command ran";
        struct stat info {};
        // lstat does not follow links. With stat, the row that replaces the cache by a link would
        // pass as a folder even if the link were still there.
        ASSERT_EQ(lstat(m_work.File("updates").c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_FALSE(fs::exists(Cache("firmware/planted")));
        // The products seen are kept.
        EXPECT_EQ(vxtest::ReadFile(Cache("products.txt")).rfind("AdapterZ\t", 0), 0u);
    }
}

TEST_F(UpdaterTest, ACacheThatCannotBeMadeAfreshIsNeverUsed) {
    VX_REQUIRE_ROOT();
    const std::string ran = m_work.File("planted-ran");
    // The planted tool, mounted read-only into the cache: nothing in it can be removed.
    const std::string tool = m_work.File("tool");
    WriteAt(tool + "/commandline_check.txt", "touch " + ran + "\n");
    WriteAt(tool + "/commandline_update.txt", "true\n");
    // A check the user started hears of the failure; one the timer started does not.
    const struct {
        const char* what;
        std::vector<std::string> products;
        bool forced;
        // The part of the log message that differs between the rows: it tells which step was given
        // up. The row with AdapterM gets as far as a download, the others stop at the firmware
        // check.
        const char* notRun;
        std::vector<std::string> reports;
    } cases[] = {
        {"forced check", {}, true, "firmware check not run", {"check_failed"}},
        {"firmware check for a new adapter", {""}, false, "firmware check not run", {}},
        {"forced check with a package to unpack",
         {"AdapterM"},
         true,
         "download not started",
         {"download_failed"}},
    };
    // The updater is started and stopped inside the scenario, so the threads and commands it
    // starts see the mount too. Checks that fail fatally in here end the scenario but not the test
    // function around it.
    InOwnMountNamespace([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string mountPoint = Cache("firmware/planted");
            fs::create_directories(mountPoint);
            chmod(m_work.File("updates").c_str(), 0777);
            ASSERT_EQ(mount(tool.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr), 0)
                << std::strerror(errno);
            // Linux ignores the read-only flag when a bind mount is first made, so a second call
            // has to remount it with that flag. Without this step the planted files could be
            // deleted and the cache made afresh after all.
            ASSERT_EQ(mount(nullptr, mountPoint.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
                      0)
                << std::strerror(errno);
            const size_t logged = m_log.Text().size();
            const auto said = [&](const std::string& line) {
                return Contains(m_log.Text().substr(logged), line);
            };
            Start();
            EXPECT_TRUE(said("[autoupdates] update cache could not be made afresh ("))
                << m_log.TextWithoutTimes();
            EXPECT_TRUE(said("cannot be removed: ")) << m_log.TextWithoutTimes();
            SeeProducts(c.products);
            if (c.forced)
                Updater().CheckNow();
            else
                Advance(61);
            EXPECT_TRUE(RunUntil([&] {
                return said(std::string("[autoupdates] update cache cannot be used, ") + c.notRun + "\n");
            })) << m_log.TextWithoutTimes();
            RunFor(50ms);
            EXPECT_EQ(m_sink.Reports(), c.reports);
            EXPECT_EQ(Updater().GetState(), 1);
            Stop();
            EXPECT_FALSE(fs::exists(ran)) << "a planted command ran";
            EXPECT_FALSE(fs::exists(Cache("manuals"))) << "a package was unpacked";
            // The unmount has to come before the removal, which would otherwise fail on the
            // read-only files. Afterwards just an empty folder is left at the mount point.
            // MNT_DETACH takes the mount out of the tree even if something still uses it.
            EXPECT_EQ(umount2(mountPoint.c_str(), MNT_DETACH), 0) << std::strerror(errno);
            fs::remove_all(m_work.File("updates"));
            m_sink.Clear();
        }
    });
}

TEST_F(UpdaterTest, AnInstallerFromACacheMadeAfreshIsNotStartedAndTheUserHearsOfIt) {
    VX_REQUIRE_ROOT();
    chmod(m_work.Path().c_str(), 0755);
    Install("suite", "1.0");
    Start().CheckNow();
    ASSERT_TRUE(RunUntilState(5)) << m_log.TextWithoutTimes();
    // Drops the report of the finished download, so that the comparison below sees just what
    // Execute reports.
    m_sink.Clear();
    // The mode changes after the download and before the start, so a check made only when the
    // updater starts or downloads would miss it. Execute has to look at the folder again, and its
    // report is expected without the event loop having run in between.
    chmod(Cache("install").c_str(), 0777);
    Updater().Execute();
    EXPECT_EQ(m_sink.Reports(), std::vector<std::string>{"download_failed"});
    EXPECT_EQ(Updater().GetState(), 1);
    EXPECT_TRUE(m_log.Has("[autoupdates] installer not started, tell the user\n"))
        << m_log.TextWithoutTimes();
    EXPECT_FALSE(fs::exists(Cache("install")));
    RunFor(200ms);
    EXPECT_FALSE(fs::exists(OutputDir() + "/" + kInstallerOutput)) << "the installer ran";
}
