// The updater in the service: a GUI client drives checks, downloads, the installer and
// firmware updates against a signed test repository, through the hub of the real program.
#include "AptTestRepository.h"
#include "Fixtures.h"
#include "RepositoryServer.h"
#include "messages/CFirmwareUpdateResponse.h"
#include "messages/CUpdateCheck.h"
#include "messages/CUpdateResponse.h"
#include "support/GuiClient.h"
#include "support/MessageBody.h"
#include "support/NetNamespace.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using updatetest::CRepositoryServer;
using updatetest::CTestRepository;
using vxtest::BodyOf;
using vxtest::GuiClient;

namespace {

const uint16_t kPort = 24271;
const char kConsoleUid[] = "65534";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Hex(const std::string& fixture) {
    std::string hex;
    for (char c : updatetest::ReadFixture(fixture))
        if (!isspace(static_cast<unsigned char>(c)))
            hex += c;
    return hex;
}

// Waits until the file holds this many lines; its text then.
std::string AwaitLines(const std::string& path, long lines, std::chrono::milliseconds limit = 10s) {
    std::string text;
    vxtest::WaitUntil(
        [&] {
            text = vxtest::ReadFile(path);
            return std::count(text.begin(), text.end(), '\n') >= lines;
        },
        limit, 20ms);
    return text;
}

// The service with the repository on its own loopback, in a network namespace of the
// test and a mount namespace of its own, where a seat file names the console user as
// systemd-logind would.
class ServiceUpdates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_output = std::make_unique<vxtest::TempDir>();
        chmod(s_output->Path().c_str(), 01777);
        s_repo = std::make_unique<CTestRepository>();
        const std::string out = s_output->Path();
        s_repo->Add(
            {"vx-setup",
             "2.0",
             "",
             "suite",
             {{"install/commandline.txt", "sh ./run.sh\n"},
              {"install/run.sh", "id -u > " + out + "/installer.txt\npwd >> " + out + "/installer.txt\n"}}});
        const std::string mark = "##FIRMWARE_UPDATE_STATUS##";
        s_repo->Add(
            {"vx-fwtool",
             "2.0",
             "",
             "fwsuite",
             {{"firmware/fwtool/commandline_check.txt", "sh ./check.sh\n"},
              {"firmware/fwtool/check.sh", "echo '" + mark + " 2 0 0 0 00:B0:52:00:00:21 needed'\necho '" +
                                               mark + " 2 0 0 0 00:B0:52:00:00:22 needed'\n"},
              {"firmware/fwtool/commandline_update.txt", "sh ./update.sh %devicelist%\n"},
              {"firmware/fwtool/update.sh", "cat \"$1\" >> " + out +
                                                "/devices.txt\nn=0\n"
                                                "while read mac text; do n=$((n+1)); echo \"" +
                                                mark + " 2 $n 0 0 $mac complete\"; done < \"$1\"\n"}}});
        // Its folders and files ask for modes that would let anyone write them.
        s_repo->AddCrafted(
            "vx-wide_2.0_i386.deb",
            R"({"package": "vx-wide", "version": "2.0", "members": [{"name": "data.tar.xz", "entries": [
                {"name": "./firmware/", "type": "dir", "mode": 511},
                {"name": "./firmware/wide/", "type": "dir", "mode": 511},
                {"name": "./firmware/wide/commandline_check.txt", "mode": 438, "data": "touch )" +
                out + R"(/wide-ran\n"},
                {"name": "./firmware/wide/commandline_update.txt", "mode": 438, "data": "true\n"}]}]})");
        s_repo->Publish();
    }
    static void TearDownTestSuite() {
        s_repo.reset();
        s_output.reset();
    }

    void SetUp() override {
        VX_REQUIRE_ROOT();
        umask(022); // what the test plants in the cache is as the service would leave it
        m_ns.Run([this] { m_server = std::make_unique<CRepositoryServer>(s_repo->Path("")); });
        chmod(m_dir.Path().c_str(), 0755); // the console user reaches the installer's folder
        mkdir(m_dir.File("opt").c_str(), 0755);
        const std::string host = m_server->BaseUrl().substr(7, m_server->BaseUrl().find("/osx") - 7);
        m_dir.Write("settings.xml",
                    "<settings><trigger_file>" + m_dir.File("notify") + "</trigger_file><update_host>" +
                        host + "</update_host><install_root>" + m_dir.File("opt") +
                        "</install_root><repository_key_modulus>" + Hex("repo-signing-key.modulus.hex") +
                        "</repository_key_modulus><repository_key_exponent>" +
                        Hex("repo-signing-key.exponent.hex") + "</repository_key_exponent></settings>");
        for (const char* file : {"installer.txt", "devices.txt", "wide-ran", "planted-ran", "environment.txt",
                                 "installer.pid", "check.pid"})
            std::remove(s_output->File(file).c_str());
    }

    // A file in the working folder, with the folders on its way.
    void Plant(const std::string& relative, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(m_dir.File(relative)).parent_path());
        m_dir.Write(relative, content);
    }

    void Install(const std::string& component) {
        m_dir.Write("opt/version_" + component + ".txt", component + " 1.0\n");
    }

    // The console user has an X11 session (display :9) with a runtime folder and a bus:
    // a socket that nobody answers, unless `bus` names the commands that start one. The
    // service starts with a secret in its environment and the given file mode mask.
    std::unique_ptr<GuiClient> StartAndConnect(const std::string& mask = "022", const std::string& bus = "") {
        const std::string uid = kConsoleUid;
        const std::string seat =
            "mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/seats /run/systemd/users "
            "/run/systemd/sessions "
            "/run/user/" +
            uid + " && echo ACTIVE_UID=" + uid + " > /run/systemd/seats/seat0 && echo ACTIVE_SESSIONS=c9 > " +
            "/run/systemd/users/" + uid +
            " && printf 'TYPE=x11\\nDISPLAY=:9\\n' > /run/systemd/sessions/c9 && chown " + uid +
            " /run/user/" + uid + " && " +
            (bus.empty()
                 ? "/usr/bin/python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "
                   "/run/user/" +
                       uid + "/bus && chown " + uid + " /run/user/" + uid + "/bus"
                 : bus) +
            " && export VX_SERVICE_SECRET=s3cret && umask " + mask + " && exec \"$0\" \"$@\"";
        m_service = std::make_unique<vxtest::ServiceProcess>(
            "/bin/sh", std::vector<std::string>{"-c", seat, m_program, "-"}, m_dir.Path(), &m_ns);
        return GuiClient::ConnectInside(m_ns, kPort, 5s);
    }

    // Starts the service and forces an update check as a GUI client; null when the
    // client could not get that far.
    std::unique_ptr<GuiClient> StartAndForceCheck(const std::string& mask = "022",
                                                  const std::string& bus = "") {
        auto gui = StartAndConnect(mask, bus);
        if (!gui->Connected() || !gui->WaitFor("Config") || !gui->SendBody(BodyOf(CUpdateCheck())))
            return nullptr;
        return gui;
    }

    static std::unique_ptr<CTestRepository> s_repo;
    static std::unique_ptr<vxtest::TempDir> s_output;
    vxtest::NetNamespace m_ns;
    vxtest::TempDir m_dir;
    std::string m_program = vxtest::BuiltProgram("source/vorlixnetsvc");
    std::unique_ptr<CRepositoryServer> m_server;
    std::unique_ptr<vxtest::ServiceProcess> m_service;
};

std::unique_ptr<CTestRepository> ServiceUpdates::s_repo;
std::unique_ptr<vxtest::TempDir> ServiceUpdates::s_output;

} // namespace

TEST_F(ServiceUpdates, GuiSeesTheDownloadedInstallerAndItRunsAsTheConsoleUserInItsFolder) {
    Install("suite");
    auto gui = StartAndForceCheck();
    ASSERT_TRUE(gui) << m_service->Output();
    std::string indication;
    ASSERT_TRUE(gui->WaitFor("UpdateIndication", &indication, 10s)) << m_service->Output();
    // A forced check downloads at once: the first word is the downloaded installer.
    EXPECT_TRUE(Has(indication, "<status>downloaded_setup</status>")) << indication;
    EXPECT_TRUE(Has(indication, "sh ./run.sh")) << indication;
    EXPECT_TRUE(Has(indication, m_dir.File("updates/install"))) << indication;

    ASSERT_TRUE(gui->SendBody(BodyOf(CUpdateResponse("execute"))));
    EXPECT_EQ(AwaitLines(s_output->File("installer.txt"), 2),
              std::string(kConsoleUid) + "\n" + m_dir.File("updates/install") + "\n")
        << m_service->Output();
    // The downloaded installer is the one the signed index names.
    for (const std::string& path : m_server->Paths())
        EXPECT_TRUE(Has(path, "/dists/stable/") || Has(path, "vx-setup_2.0")) << path;
    m_service->Signal(SIGTERM);
    EXPECT_TRUE(m_service->Wait(5s));
}

TEST_F(ServiceUpdates, FirmwareToolsAreCheckedOfferedAndRunInStagesReportingToTheGui) {
    Install("fwsuite");
    auto gui = StartAndForceCheck();
    ASSERT_TRUE(gui) << m_service->Output();
    std::string offer;
    ASSERT_TRUE(gui->WaitFor("FirmwareUpdateIndication", &offer, 10s)) << m_service->Output();
    EXPECT_TRUE(Has(offer, "00:B0:52:00:00:21") && Has(offer, "00:B0:52:00:00:22")) << offer;

    CFirmwareUpdateResponse::DeviceList choice{{CMACAddress(std::string("00:B0:52:00:00:21")), "abc"},
                                               {CMACAddress(std::string("00:B0:52:00:00:22")), ""}};
    ASSERT_TRUE(gui->SendBody(BodyOf(CFirmwareUpdateResponse(choice))));
    std::vector<std::string> running;
    std::string body;
    while (gui->ReadFrame(body, 10s)) {
        if (GuiClient::TypeOf(body) != "FirmwareUpdateStatus")
            continue;
        if (Has(body, "<status>complete</status>"))
            break;
        EXPECT_TRUE(Has(body, "<status>running</status>")) << body;
        running.push_back(body);
    }
    ASSERT_TRUE(Has(body, "<status>complete</status>")) << body << m_service->Output();
    // One report as each of the three stages starts, one per status line of the tool.
    EXPECT_EQ(running.size(), 3u + 2u);
    EXPECT_FALSE(Has(body, "needed")) << body;
    EXPECT_EQ(vxtest::ReadFile(s_output->File("devices.txt")), "00B052000021 616263\n00B052000022\n");
    EXPECT_FALSE(vxtest::RunCommand("ls " + m_dir.File("updates/firmware")).find("devices.txt") !=
                 std::string::npos);
    m_service->Signal(SIGTERM);
    EXPECT_TRUE(m_service->Wait(5s));
}

TEST_F(ServiceUpdates, SigtermEndsWithinTwoSecondsLeavingTheInstallerRunningAndEndingTheCheckCommand) {
    Install("suite");
    // The installer may record its new version; a firmware tool of the cache checks slowly.
    chown(m_dir.File("opt/version_suite.txt").c_str(), 65534, 65534);
    const std::string out = s_output->Path();
    Plant("updates/firmware/slow/commandline_check.txt", "echo $$ > " + out + "/check.pid; exec sleep 60\n");
    Plant("updates/firmware/slow/commandline_update.txt", "true\n");
    auto gui = StartAndForceCheck();
    ASSERT_TRUE(gui) << m_service->Output();
    std::string indication;
    ASSERT_TRUE(gui->WaitFor("UpdateIndication", &indication, 10s)) << m_service->Output();
    ASSERT_TRUE(Has(indication, "<status>downloaded_setup</status>")) << indication;
    // An installer that keeps writing: output into a pipe of the ended service would end it.
    m_dir.Write("updates/install/commandline.txt",
                "tr '\\0' '\\n' < /proc/$$/environ > " + out + "/environment.txt; echo suite 2.0 > " +
                    m_dir.File("opt/version_suite.txt") + "; echo $$ > " + out +
                    "/installer.pid; while :; do echo running; sleep 0.1; done\n");
    ASSERT_TRUE(gui->SendBody(BodyOf(CUpdateResponse("execute"))));
    const std::string installer = AwaitLines(s_output->File("installer.pid"), 1);
    ASSERT_FALSE(installer.empty()) << m_service->Output();
    ASSERT_TRUE(gui->SendBody(BodyOf(CUpdateCheck())));
    const std::string check = AwaitLines(s_output->File("check.pid"), 1);
    ASSERT_FALSE(check.empty()) << m_service->Output();

    m_service->Signal(SIGTERM);
    EXPECT_TRUE(m_service->Wait(2s)) << m_service->Output();
    EXPECT_TRUE(vxtest::WaitUntil([&] { return !vxtest::ProcessRunning(std::stoi(check)); }, 2s, 20ms))
        << "the check command still runs";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(vxtest::ProcessRunning(std::stoi(installer))) << "the installer did not outlive the service";
    kill(std::stoi(installer), SIGKILL);

    // The installer's environment is its user's and its session's, nothing of the service's.
    const std::string environment = "\n" + vxtest::ReadFile(s_output->File("environment.txt"));
    for (const char* variable : {"\nHOME=/nonexistent\n", "\nUSER=nobody\n", "\nLOGNAME=nobody\n",
                                 "\nDISPLAY=:9\n", "\nXDG_RUNTIME_DIR=/run/user/65534\n",
                                 "\nDBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus\n"})
        EXPECT_TRUE(Has(environment, variable)) << variable << environment;
    EXPECT_FALSE(Has(environment, "VX_SERVICE_SECRET")) << environment;
}

TEST_F(ServiceUpdates, TheInstallerGetsTheGraphicalSessionThatTheUsersManagerHolds) {
    ASSERT_EQ(access("/usr/bin/dbus-daemon", X_OK), 0)
        << "dbus-daemon is missing: scripts/install-deps.sh --with-tests installs it";
    // The service runs from a folder of its own with its helper beside it, where the
    // console user may run them; that user's bus admits the user only, and a stand-in for
    // its systemd manager holds the display of an X11 server and its key.
    const std::string bin = m_dir.File("bin");
    mkdir(bin.c_str(), 0755);
    for (const char* program :
         {"source/vorlixnetsvc", "source/vorlixnetsvc-userenv", "tests/platform/vx_fake_user_manager"}) {
        const std::string copy = bin + "/" + std::filesystem::path(program).filename().string();
        std::filesystem::copy_file(vxtest::BuiltProgram(program), copy);
        chmod(copy.c_str(), 0755);
    }
    m_program = bin + "/vorlixnetsvc";
    m_dir.Write("bus.conf",
                "<busconfig><type>session</type><listen>unix:path=/run/user/" + std::string(kConsoleUid) +
                    "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                    "</policy></busconfig>\n");
    const std::string asUser =
        std::string("setpriv --reuid=") + kConsoleUid + " --regid=" + kConsoleUid + " --clear-groups ";
    const std::string bus =
        asUser + "/usr/bin/dbus-daemon --config-file=" + m_dir.File("bus.conf") + " --fork --nopidfile && (" +
        asUser + bin +
        "/vx_fake_user_manager unix:path=/run/user/65534/bus DISPLAY=:77 "
        "XAUTHORITY=/run/user/65534/.Xauth-q7 PATH=/tmp > /run/manager.out &) && { n=0; until grep -q ready "
        "/run/manager.out; do n=$((n+1)); [ $n -lt 200 ] || exit 1; sleep 0.05; done; }";
    const vxtest::NamespaceProcessesEnd daemons(m_ns);
    Install("suite");
    auto gui = StartAndForceCheck("022", bus);
    ASSERT_TRUE(gui) << m_service->Output();
    std::string indication;
    ASSERT_TRUE(gui->WaitFor("UpdateIndication", &indication, 10s)) << m_service->Output();
    ASSERT_TRUE(Has(indication, "<status>downloaded_setup</status>")) << indication;
    m_dir.Write("updates/install/commandline.txt",
                "tr '\\0' '\\n' < /proc/$$/environ > " + s_output->File("environment.txt") + "\n");
    ASSERT_TRUE(gui->SendBody(BodyOf(CUpdateResponse("execute"))));
    const std::string environment = "\n" + AwaitLines(s_output->File("environment.txt"), 8);
    // The manager's display and key; what it does not hold comes from logind.
    for (const char* variable :
         {"\nDISPLAY=:77\n", "\nXAUTHORITY=/run/user/65534/.Xauth-q7\n",
          "\nXDG_RUNTIME_DIR=/run/user/65534\n", "\nDBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus\n",
          "\nPATH=/usr/local/bin:/usr/bin:/bin\n"})
        EXPECT_TRUE(Has(environment, variable)) << variable << environment;
    EXPECT_FALSE(Has(environment, "DISPLAY=:9")) << environment;
    m_service->Signal(SIGTERM);
    EXPECT_TRUE(m_service->Wait(5s));
    EXPECT_TRUE(
        Has(vxtest::ReadFile(m_dir.File("vorlixnetsvc.log")),
            "[autoupdates] installer's session from the user's systemd manager: DISPLAY XAUTHORITY\n"));
}

TEST_F(ServiceUpdates, StartedWithAnOpenMaskTheCacheStaysTheServicesAndAPlantedOneIsMadeAfresh) {
    // A cache anyone can write, holding a firmware tool; the service starts with umask 000.
    Plant("updates/firmware/planted/commandline_check.txt", "touch " + s_output->File("planted-ran") + "\n");
    Plant("updates/firmware/planted/commandline_update.txt", "true\n");
    chmod(m_dir.File("updates").c_str(), 0777);
    Install("vx-wide");
    auto gui = StartAndForceCheck("000");
    ASSERT_TRUE(gui) << m_service->Output();
    // The package asks for folders and files that anyone could write; unpacked, they are
    // the service's alone, so its check command runs.
    std::string indication;
    ASSERT_TRUE(gui->WaitFor("UpdateIndication", &indication, 10s)) << m_service->Output();
    EXPECT_TRUE(Has(indication, "<status>downloaded_other</status>")) << indication;
    EXPECT_TRUE(vxtest::ReadFile(m_dir.File("vorlixnetsvc.log")).find("update cache is not safe") !=
                std::string::npos);
    EXPECT_TRUE(
        vxtest::WaitUntil([&] { return access(s_output->File("wide-ran").c_str(), F_OK) == 0; }, 2s, 20ms))
        << m_service->Output();
    EXPECT_NE(access(s_output->File("planted-ran").c_str(), F_OK), 0) << "the planted command ran";
    const struct {
        const char* path;
        unsigned mode;
    } expected[] = {{"updates", 040755},
                    {"updates/firmware", 040755},
                    {"updates/firmware/wide", 040755},
                    {"updates/firmware/wide/commandline_check.txt", 0100644}};
    for (const auto& entry : expected) {
        struct stat info {};
        ASSERT_EQ(lstat(m_dir.File(entry.path).c_str(), &info), 0) << entry.path;
        EXPECT_EQ(info.st_mode, entry.mode) << entry.path;
        EXPECT_EQ(info.st_uid, 0u) << entry.path;
    }
    m_service->Signal(SIGTERM);
    EXPECT_TRUE(m_service->Wait(5s));
}
