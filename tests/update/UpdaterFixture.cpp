/*
 * Sets up the surroundings of an updater under test and drives it. The package repository is built
 * on disk once and its path kept in s_repository, which SetUp hands to a new server for each test.
 * Start creates the updater from m_settings and m_options, so a test arranges those first. The
 * updater works on m_loop, which advances only inside RunUntil, and its reports collect in
 * RecordingSink for the test to read.
 */
#include "UpdaterFixture.h"

#include "platform/CFileDescriptor.h"
#include <boost/date_time/posix_time/posix_time.hpp>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>

namespace updatetest {

namespace fs = std::filesystem;

// Must stay the name that run.sh writes in BuildRepository: the user id on its first line, the
// working directory on its second.
const char UpdaterTest::kInstallerOutput[] = "installer.txt";
std::string UpdaterTest::s_repository;

// Both lists grow under one lock, so the n-th status word (running or complete) belongs to the
// n-th entry of m_statuses; Clear empties them together for the same reason.
void RecordingSink::FirmwareUpdateStatus(bool finished, const Devices& devices) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reports.push_back(finished ? "firmware_complete" : "firmware_running");
    m_statuses.push_back(devices);
}

void RecordingSink::Add(const std::string& report) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reports.push_back(report);
}

std::vector<std::string> RecordingSink::Reports() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reports;
}

std::vector<RecordingSink::Devices> RecordingSink::Statuses() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_statuses;
}

void RecordingSink::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reports.clear();
    m_statuses.clear();
}

namespace {

// Builds the repository of the updater tests.
void BuildRepository(CTestRepository& repo) {
    // The installer says who ran it, where, and with which environment, into the output
    // folder beside the cache (it runs in cache/install).
    repo.Add({"vx-setup",
              "2.0",
              "",
              "suite",
              {{"install/commandline.txt", "\n  sh ./run.sh\n"},
               {"install/run.sh", "out=../../installer-output\ntr '\\0' '\\n' < /proc/$$/environ > "
                                  "$out/environment.txt\nid -u > $out/installer.txt\npwd >> "
                                  "$out/installer.txt\n"},
               {"docs/suite.txt", "suite\n"}},
              "gzip"});
    // The check script reports one device as needed. The update script takes the path of a list
    // file as its argument, reads one device per line and reports the first word of each line as
    // complete.
    repo.Add(
        {"vx-fw",
         "1.0",
         "",
         "AdapterX",
         {{"firmware/fwpkg/commandline_check.txt", "sh ./check.sh\n"},
          {"firmware/fwpkg/check.sh", "echo '##FIRMWARE_UPDATE_STATUS## 1 0 0 0 00:B0:52:00:00:AA needed'\n"},
          {"firmware/fwpkg/commandline_update.txt", "sh ./update.sh %devicelist%\n"},
          {"firmware/fwpkg/update.sh", "while read mac rest; do echo \"##FIRMWARE_UPDATE_STATUS## 1 1 0 0 "
                                       "$mac complete\"; done < \"$1\"\n"}},
         "gzip"});
    repo.Add({"vx-manuals", "1.0", "", "AdapterM", {{"manuals/manuals.txt", "m.pdf en AdapterM\n"}}, "gzip"});
    repo.Add({"vx-broken", "1.0", "", "AdapterB", {{"broken/file.txt", "x\n"}}, "gzip"});
    repo.Publish();
}

// The repository's files, built once per build of the test program and shared by the
// processes that run its tests (one per test): a lock serialises them, and a stamp of the
// program's modification time tells whether the copy at hand is current.
std::string SharedRepository() {
    const fs::path dir = fs::current_path() / "updater-repository";
    const std::string stamp =
        std::to_string(fs::last_write_time("/proc/self/exe").time_since_epoch().count()) + "\n";
    // The lock file lies beside the directory, not in it: remove_all below would delete it, and
    // another process could then lock a new file of the same name.
    platform::CFileDescriptor lock(
        open((dir.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644));
    if (!lock.IsOpen() || flock(lock.Get(), LOCK_EX) != 0)
        throw std::runtime_error("cannot lock the shared test repository");
    if (vxtest::ReadFile((dir / "stamp").string()) != stamp) {
        fs::remove_all(dir);
        CTestRepository repo;
        BuildRepository(repo);
        fs::create_directories(dir);
        fs::copy(repo.Path(""), dir / "www", fs::copy_options::recursive);
        // Written last, so a build that breaks off leaves no matching stamp and the next process
        // builds again.
        std::ofstream((dir / "stamp").string()) << stamp;
    }
    return (dir / "www").string();
}

} // namespace

void UpdaterTest::SetUpTestSuite() {
    s_repository = SharedRepository();
}

void UpdaterTest::SetUp() {
    umask(022); // as the service sets it
    mkdir(OutputDir().c_str(), 0755);
    // The umask would cut mkdir's 01777 to 01755; chmod is not subject to it.
    chmod(OutputDir().c_str(), 01777); // the installer runs as another user
    m_server = std::make_unique<CRepositoryServer>(s_repository);
    m_server->Refuse("vx-broken");
    m_now = boost::posix_time::time_from_string("2024-03-05 10:00:00");
    // Reads m_now at each call, so Advance moves the clock of a running updater. lastCheck is a
    // copy and stays: with the interval of 720 hours it lies one interval back on 2024-04-04
    // 10:00.
    m_settings.now = [this] { return m_now; };
    m_settings.lastCheck = m_now;
    // The folder must be the one Cache() names and lie directly in m_work, because run.sh reaches
    // OutputDir() from updates/install as ../../installer-output.
    m_settings.apt = CAptConfig{m_server->BaseUrl(), "stable", "main", "i386", m_work.File("updates")};
    m_options.checkPeriod = std::chrono::milliseconds(10);
    m_options.delayedInit = std::chrono::milliseconds(200);
    m_options.stagePause = std::chrono::milliseconds(0);
    m_options.toolTimeLimit = std::chrono::seconds(20);
    m_options.installerTimeLimit = std::chrono::seconds(20);
    m_options.utcNow = [this] { return m_now; };
    m_options.consoleUser = [] { return std::optional<uint32_t>(65534); };
    m_options.installRoot = m_work.File("opt");
    m_options.apt = CTestRepository::Options();
    std::filesystem::create_directories(m_options.installRoot);
}

void UpdaterTest::TearDown() {
    m_updater.reset();
    m_server.reset();
}

// FakeSettings refers to m_settings, so later changes there reach the running updater. On a second
// call the new updater is made before the old one is destroyed; call Stop first where they must
// not overlap.
CAutoUpdates& UpdaterTest::Start() {
    m_updater =
        std::make_unique<CAutoUpdates>(m_loop, std::make_unique<FakeSettings>(m_settings), m_sink, m_options);
    return *m_updater;
}

// The condition is tested before the deadline and again after at most one handler, so a
// short-lived state is not run past. A long handler can overrun the limit.
bool UpdaterTest::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // A loop that ran out of work counts as stopped and would return at once without this.
        m_loop.restart();
        m_loop.run_one_for(std::chrono::milliseconds(5));
    }
    return true;
}

void UpdaterTest::RunFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // The extra second lets the condition end the wait, not the limit.
    RunUntil([end] { return std::chrono::steady_clock::now() >= end; }, time + std::chrono::seconds(1));
}

void UpdaterTest::Install(const std::string& component, const std::string& version) {
    std::ofstream(m_options.installRoot + "/version_" + component + ".txt")
        << component << " " << version << "\n";
}

void UpdaterTest::SeeProducts(const std::vector<std::string>& products) {
    auto devices = std::make_shared<std::list<CLocalDevice>>();
    int n = 1;
    for (const std::string& product : products) {
        char mac[32];
        // The first product gets 00:B0:52:00:00:01, the 256th 00:B0:52:00:01:00.
        std::snprintf(mac, sizeof mac, "00:B0:52:00:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
        ++n;
        devices->push_back(Adapter(mac, product));
    }
    m_updater->NetworkUpdate(devices);
}

void UpdaterTest::AddTool(const std::string& name, const std::map<std::string, std::string>& files) {
    for (const auto& file : files) {
        const std::string path = Cache("firmware/" + name + "/" + file.first);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << file.second;
    }
}

CLocalDevice Adapter(const std::string& mac, const std::string& product, const std::string& cco) {
    CLocalDevice device;
    device.macAddress = CMACAddress(mac);
    device.product = product;
    device.ccoAddress = CMACAddress(cco);
    return device;
}

} // namespace updatetest
