/*
 * Starts the built service as a process in a network namespace and judges it from outside, by what
 * its clients receive, its files, /proc and the way it ends. The settings must be in the working
 * directory before the process starts, and the first Config a client receives shows that the
 * service is up. The first test keeps two clients connected through bad frames and a rival
 * instance up to shutdown; the others cover SIGINT and an encrypted upload.
 */
#include "messages/CCrashTest.h"
#include "messages/CGetManual.h"
#include "messages/CRefreshNetwork.h"
#include "messages/CSetAdapterName.h"
#include "messages/CSupportInfoSend.h"
#include "messages/CUpdateCheck.h"
#include "support/GuiClient.h"
#include "support/MessageBody.h"
#include "support/NetNamespace.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/UploadCrypto.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace std::chrono_literals;
using vxtest::BodyOf;
using vxtest::GuiClient;

namespace {

// No test hands this port to the service, so it must equal the one the service opens by itself.
const uint16_t kPort = 24271;

std::string Manual() {
    CGetManual request;
    request.getProduct() = "adapter";
    request.getLanguage() = "en";
    return BodyOf(request);
}

// A client inside the service's namespace; retries while the service is starting.
std::unique_ptr<GuiClient> Connect(const vxtest::NetNamespace& ns, std::chrono::milliseconds limit = 5s) {
    return GuiClient::ConnectInside(ns, kPort, limit);
}

// A working directory whose settings move the trigger file into it.
struct ServiceDir : vxtest::TempDir {
    explicit ServiceDir(const std::string& moreSettings = "") {
        mkdir(File("trigger").c_str(), 0755);
        // The update server is one that refuses at once.
        Write("settings.xml", "<settings><trigger_file>" + File("trigger/notify") + "</trigger_file>" +
                                  "<update_host>127.0.0.1:9</update_host>" + moreSettings + "</settings>");
    }
};

// One signal-mask line ("SigBlk", "SigIgn", "SigCgt") of a /proc status file.
uint64_t SignalMask(const std::string& status, const std::string& name) {
    // The value starts after the name, the colon and the tab, so for "SigBlk" 8 characters past
    // `at`; its 16 hexadecimal digits are the mask.
    size_t at = status.find(name + ":\t");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

// Signal n is bit n - 1 of a mask: SIGINT (2) gives 0x2, SIGTERM (15) gives 0x4000.
uint64_t Bit(int signal) {
    return uint64_t(1) << (signal - 1);
}

} // namespace

TEST(Service, ServesClientsDropsBadFramesAndEndsBySigterm) {
    VX_REQUIRE_ROOT();
    vxtest::NetNamespace ns;
    ServiceDir dir;
    dir.Write("trigger/notify", "updatesavailable"); // left by an earlier run
    vxtest::ServiceProcess service(vxtest::BuiltProgram("source/vorlixnetsvc"),
                                   {dir.File("svc.pid"), "eth9", "", "eth10"}, dir.Path(), &ns);

    auto first = Connect(ns);
    ASSERT_TRUE(first->Connected()) << service.Output();
    ASSERT_TRUE(first->WaitFor("Config"));
    EXPECT_FALSE(dir.Exists("trigger/notify"));
    EXPECT_EQ(dir.Read("svc.pid"), std::to_string(service.Pid()));
    // Stop signals reach no thread but the one that waits for them; SIGPIPE is ignored.
    const std::string proc = "/proc/" + std::to_string(service.Pid());
    const std::string status = vxtest::ReadFile(proc + "/status");
    // A caught signal would have a handler; these two must have none, as a thread takes them by
    // waiting.
    EXPECT_EQ(SignalMask(status, "SigCgt") & (Bit(SIGINT) | Bit(SIGTERM)), 0u) << status;
    EXPECT_NE(SignalMask(status, "SigIgn") & Bit(SIGPIPE), 0u) << status;
    std::istringstream tasks(vxtest::RunCommand("ls " + proc + "/task"));
    std::string task;
    int threads = 0, receiving = 0;
    while (tasks >> task) {
        ++threads;
        // The waiting thread shows them unblocked while it waits in sigwait.
        const std::string taskStatus = vxtest::ReadFile(proc + "/task/" + task + "/status");
        receiving += (SignalMask(taskStatus, "SigBlk") & (Bit(SIGINT) | Bit(SIGTERM))) == 0;
    }
    // With fewer than two threads the limit that follows would hold of itself and prove nothing.
    EXPECT_GE(threads, 2);
    EXPECT_LE(receiving, 1);
    EXPECT_NE(dir.Read("config.xml").find("<uuid>{"), std::string::npos);

    auto second = Connect(ns);
    ASSERT_TRUE(second->WaitFor("Config"));
    ASSERT_TRUE(first->WaitFor("Config"));

    // A request of one client is answered to both.
    CSetAdapterName rename;
    rename.getMACAddress() = CMACAddress(std::string("00:11:22:33:44:55"));
    rename.getName() = "attic";
    ASSERT_TRUE(first->SendBody(BodyOf(rename)));
    for (auto* client : {first.get(), second.get()}) {
        std::string body;
        ASSERT_TRUE(client->WaitFor("SetAdapterNameStatus", &body));
        EXPECT_NE(body.find("<macAddress>00:11:22:33:44:55</macAddress>"), std::string::npos) << body;
        EXPECT_NE(body.find("<result>device_not_found</result>"), std::string::npos) << body;
    }
    ASSERT_TRUE(second->SendBody(BodyOf(CRefreshNetwork())));
    EXPECT_TRUE(first->WaitFor("NetworkUpdate"));
    EXPECT_TRUE(second->WaitFor("NetworkUpdate"));
    ASSERT_TRUE(second->SendBody(BodyOf(CUpdateCheck())));
    std::string indication;
    ASSERT_TRUE(first->WaitFor("UpdateIndication", &indication));
    EXPECT_NE(indication.find("<status>check_failed</status>"), std::string::npos) << indication;
    ASSERT_TRUE(second->SendBody(BodyOf(CCrashTest()))); // not in debug mode: ignored

    // Malformed frames end only the client that sent them.
    std::string good = BodyOf(CRefreshNetwork());
    // Cut before the closing tag, yet sent with a header that gives the cut length, so only the
    // body is at fault.
    std::string truncated = good.substr(0, good.find("</boost_serialization>"));
    // In turn: a wrong seventh letter with the right length, a length of zero, a digit that is not
    // hexadecimal, a length of 2147483647 with nothing behind it, and a whole frame around the cut
    // body. `substr(7)` keeps the length digits of a good header behind the altered letters.
    const std::string bad[] = {
        "MSGSOCX" + GuiClient::Header(good.size()).substr(7) + good,
        "MSGSOCK00000000",
        "MSGSOCK00z00010",
        "MSGSOCK7fffffff",
        GuiClient::Header(truncated.size()) + truncated,
    };
    for (const std::string& bytes : bad) {
        SCOPED_TRACE(bytes.substr(0, 15));
        auto intruder = Connect(ns);
        ASSERT_TRUE(intruder->WaitFor("Config"));
        ASSERT_TRUE(intruder->Send(bytes));
        EXPECT_TRUE(intruder->WaitClosed());
        ASSERT_TRUE(first->SendBody(Manual()));
        EXPECT_TRUE(first->WaitFor("GetManualResponse"));
        EXPECT_TRUE(second->WaitFor("GetManualResponse"));
    }

    // A second instance cannot bind the port and ends at once, leaving the pid file alone.
    ServiceDir otherDir;
    // It runs in the same namespace, where the port is taken, and is given the first instance's
    // pid file, so that overwriting or removing it would show in the comparison below.
    vxtest::ServiceProcess other(vxtest::BuiltProgram("source/vorlixnetsvc"), {dir.File("svc.pid")},
                                 otherDir.Path(), &ns);
    ASSERT_TRUE(other.Wait(5s));
    EXPECT_TRUE(WIFEXITED(other.Status()));
    EXPECT_NE(WEXITSTATUS(other.Status()), 0);
    EXPECT_NE(other.Output().find("cannot serve"), std::string::npos) << other.Output();
    EXPECT_EQ(dir.Read("svc.pid"), std::to_string(service.Pid()));
    ASSERT_TRUE(first->SendBody(Manual()));
    EXPECT_TRUE(first->WaitFor("GetManualResponse"));

    // The notifier's file at shutdown is removed; the process ends by its signal.
    dir.Write("trigger/notify", "updatesavailable");
    service.Signal(SIGTERM);
    ASSERT_TRUE(service.Wait(5s));
    // After the clean-up checked below, the service must still die of the signal, so that its
    // parent sees SIGTERM and not an exit code.
    EXPECT_TRUE(WIFSIGNALED(service.Status()));
    EXPECT_EQ(WTERMSIG(service.Status()), SIGTERM);
    EXPECT_FALSE(dir.Exists("trigger/notify"));
    EXPECT_FALSE(dir.Exists("svc.pid"));
    EXPECT_TRUE(first->WaitClosed());
    // Read only after the process has ended, so that its last lines are there too.
    std::string log = dir.Read("vorlixnetsvc.log");
    EXPECT_NE(log.find("[network] shutdown complete"), std::string::npos) << log;
    EXPECT_NE(log.find("[glue] received bad msg header from client"), std::string::npos);
    EXPECT_NE(log.find("[glue] received bad msg body from client"), std::string::npos);
    EXPECT_NE(log.find("[glue] crash test request received, but debug mode not enabled, ignoring"),
              std::string::npos);
}

// The other stop signal must show in the exit status too, here for a service started without a pid
// file argument.
TEST(Service, SigintWithoutArgumentsEndsBySigint) {
    VX_REQUIRE_ROOT();
    vxtest::NetNamespace ns;
    ServiceDir dir;
    vxtest::ServiceProcess service(vxtest::BuiltProgram("source/vorlixnetsvc"), {}, dir.Path(), &ns);
    auto client = Connect(ns);
    ASSERT_TRUE(client->WaitFor("Config")) << service.Output();
    service.Signal(SIGINT);
    ASSERT_TRUE(service.Wait(5s));
    EXPECT_TRUE(WIFSIGNALED(service.Status()));
    EXPECT_EQ(WTERMSIG(service.Status()), SIGINT);
}

TEST(Service, SupportMailGoesToTheConfiguredServerEncryptedToTheConfiguredKey) {
    VX_REQUIRE_ROOT();
    vxtest::NetNamespace ns;
    std::unique_ptr<vxtest::CTestHttpServer> server;
    // A network namespace has its own loopback, so the server has to open its socket inside to be
    // reachable by the service at 127.0.0.1.
    ns.Run([&] {
        server = std::make_unique<vxtest::CTestHttpServer>(
            vxtest::CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\nOK received\n"));
    });
    // The server must exist first, since its port goes into the settings. The modulus comes from
    // the same key that decrypts the upload at the end.
    ServiceDir dir("<support_host>127.0.0.1:" + std::to_string(server->Port()) +
                   "</support_host><upload_key_modulus>" + vxtest::RsaModulusHex(VX_UPLOAD_KEY_PEM) +
                   "</upload_key_modulus><upload_key_exponent>010001</upload_key_exponent>");
    // The mail names no attachment; the service takes this file from its working directory, as the
    // decrypted text shows.
    dir.Write("support.zip", "PK zip bytes");
    vxtest::ServiceProcess service(vxtest::BuiltProgram("source/vorlixnetsvc"), {"-"}, dir.Path(), &ns);
    auto client = Connect(ns);
    ASSERT_TRUE(client->WaitFor("Config")) << service.Output();

    CSupportInfoSend mail;
    mail.getFrom() = "me@test.invalid";
    mail.getBody() = "it blinks";
    mail.getDestination() = "support";
    ASSERT_TRUE(client->SendBody(BodyOf(mail)));
    std::string status;
    ASSERT_TRUE(client->WaitFor("SupportInfoSendStatus", &status)) << service.Output();
    EXPECT_NE(status.find("<result>ok</result>"), std::string::npos) << status;

    ASSERT_EQ(server->Requests().size(), 1u);
    std::string request = server->Requests()[0];
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(request.rfind("POST /supportmail.php HTTP/1.1\r\n", 0), 0u) << request;
    const std::string head = "Content-Type: application/octet-stream\r\n\r\n";
    size_t start = request.find(head);
    // The encrypted bytes may contain this sequence by chance, so the last one is taken, which
    // belongs to the closing boundary.
    size_t end = request.rfind("\r\n--");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    start += head.size();
    // Each field is its name, its length in bytes and its value on lines of their own: "it blinks"
    // has 9, the attachment 12.
    EXPECT_EQ(vxtest::DecryptUpload(dir, request.substr(start, end - start), VX_UPLOAD_KEY_PEM),
              "from\n15\nme@test.invalid\nbody\n9\nit blinks\ndestination\n7\nsupport\nattachment\n12\n"
              "PK zip bytes\n");
}
