// The real service in a network namespace with the adapter simulator behind a veth pair:
// its hourly collection (moved to a few seconds after the start) written and uploaded to
// a capture server, and a support document asked for by a GUI client.
#include "CSimTestBed.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CSupportInfoGenerate.h"
#include "messages/CSupportInfoGenerateStatus.h"
#include "messages/XmlMessageBody.h"
#include "mme/HomePlugAvTools.h"
#include "report/ReportText.h"
#include "support/GuiClient.h"
#include "support/MessageBody.h"
#include "support/TestHttpServer.h"
#include "support/WaitUntil.h"
#include "util/OsTime.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

using namespace std::chrono_literals;
using vxtest::GuiClient;

namespace {

const char* const kInstallationId = "{0b5e1c1e-5e7a-4d1b-9a60-3c3b6f1e2d4a}";
const CMACAddress kLiving(std::string("02:56:58:10:00:01"));

// A Thunder adapter with a Panther adapter behind it, on a network password of their own.
const char* const kHome = R"(
adapter living
  family thunder
  mac 02:56:58:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  mft-hfid vorlix Flux 200 AV
  user-name Living room
  password Reports-Secret
  station 02:56:58:10:00:02 160 150 0x21
adapter kitchen
  family panther
  mac 02:56:58:10:00:02
  firmware MAC-QCA7420-1.1.0.727-04-20130310-CS
  device-id 32
  mft-hfid vorlix Flux 500 AV
  user-name Kitchen
  password Reports-Secret
)";

// Settings that keep the install root in the folder; a configuration whose first
// collection comes five seconds after the start, whose statistics go to the capture
// server at once (the last upload is long past) and whose updater stays quiet.
struct ServiceDir : vxtest::TempDir {
    explicit ServiceDir(unsigned short capturePort) {
        Write("settings.xml", "<settings><install_root>" + Path() + "</install_root></settings>");
        Write("config.xml",
              std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data_collection><uuid>") +
                  kInstallationId +
                  "</uuid><allowed>1</allowed><last_submit>2024-Mar-05 10:01:02</last_submit>"
                  "<first_collect>00:00:05</first_collect><collect_interval>01:00:00"
                  "</collect_interval><submit_host>127.0.0.1:" +
                  std::to_string(capturePort) +
                  "</submit_host></data_collection><auto_updates><disabled>1</disabled>"
                  "<last_check>2024-Mar-06 11:00:00</last_check></auto_updates>");
    }
};

// The statistics document of an upload request, uncompressed.
std::string UploadedStatistics(const vxtest::TempDir& dir, const std::string& request) {
    const std::string head = "Content-Type: application/octet-stream\r\n\r\n";
    const size_t start = request.find(head);
    const size_t end = request.rfind("\r\n--");
    if (start == std::string::npos || end == std::string::npos || end < start + head.size())
        return "<no statistics part>";
    dir.Write("upload.gz", request.substr(start + head.size(), end - start - head.size()));
    return vxtest::RunCommand("gunzip -c " + dir.File("upload.gz"));
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(ReportsEndToEnd, CollectionIsWrittenAndUploadedAndTheGuiGetsASupportDocumentWithoutAKey) {
    VX_REQUIRE_ROOT();
    simtest::CSimTestBed bed;
    ASSERT_TRUE(bed.Start(kHome)) << bed.Output();
    std::unique_ptr<vxtest::CTestHttpServer> capture;
    bed.InNear([&] {
        capture = std::make_unique<vxtest::CTestHttpServer>(
            vxtest::CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\nOK thanks\n"));
    });
    ServiceDir dir(capture->Port());
    vxtest::ServiceProcess service(vxtest::BuiltProgram("source/vorlixnetsvc"), {"-", bed.NearName()},
                                   dir.Path(), &bed.NearNamespace());
    auto client = GuiClient::ConnectInside(bed.NearNamespace(), 24271);
    ASSERT_TRUE(client->Connected()) << service.Output();

    // The collection: snapshot and history lines written, then uploaded (tone maps left
    // out) and rolled over to the previous files.
    ASSERT_TRUE(vxtest::WaitUntil([&] { return !capture->Requests().empty(); }, 30s, 50ms))
        << dir.Read("vorlixnetsvc.log");
    ASSERT_TRUE(vxtest::WaitUntil([&] { return dir.Exists("kwelhistory.old.txt"); }, 5s, 50ms));
    const std::string statistics = dir.Read("kwelstats.old.xml");
    const std::string id = ReportText::AdapterId(kLiving, kInstallationId);
    EXPECT_TRUE(Has(statistics, "<snapshot>\n  <time>")) << statistics;
    EXPECT_TRUE(Has(statistics, "      <id>" + id + "</id>\n      <type>thunder</type>\n")) << statistics;
    EXPECT_TRUE(Has(statistics, "      <nmkstate>secure</nmkstate>\n")) << statistics;
    EXPECT_TRUE(Has(dir.Read("kwelhistory.old.txt"), "\n02:56:58:10:00:01  Living room\n"))
        << dir.Read("kwelhistory.old.txt");
    const std::string uploaded = UploadedStatistics(dir, capture->Requests().front());
    EXPECT_EQ(uploaded.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n<snapshot>\n", 0), 0u)
        << uploaded;
    EXPECT_TRUE(Has(uploaded, "<id>" + id + "</id>")) << uploaded;
    EXPECT_FALSE(Has(uploaded, "tonemap>")) << uploaded;

    // The support document, asked for by the GUI: one status, complete and ok, naming the
    // two files.
    ASSERT_TRUE(client->SendBody(vxtest::BodyOf(CSupportInfoGenerate())));
    std::string body;
    ASSERT_TRUE(client->WaitFor("SupportInfoGenerateStatus", &body, 30s)) << dir.Read("vorlixnetsvc.log");
    auto status = boost::dynamic_pointer_cast<CSupportInfoGenerateStatus>(LoadXmlMessageBody(body));
    ASSERT_TRUE(status) << body;
    EXPECT_EQ(status->getStatus(), "complete");
    EXPECT_EQ(status->getResult(), "ok");
    EXPECT_EQ(status->getHTMLFile(), dir.File("support.html"));
    EXPECT_EQ(status->getZIPFile(), dir.File("support.zip"));

    const std::string zip = dir.File("support.zip");
    int result = -1;
    const std::string test = vxtest::RunCommand("unzip -t " + zip + " 2>&1", &result);
    EXPECT_EQ(result, 0) << test;
    EXPECT_EQ(vxtest::RunCommand("zipinfo -1 " + zip),
              "support.html\ndata-collection.xml\ndata-collection-map.txt\nnetwork-service-log.txt\n"
              "025658100001.pib\n025658100002.pib\nsupport-note.txt\n");
    EXPECT_EQ(vxtest::RunCommand("unzip -p " + zip + " support.html"), dir.Read("support.html"));
    EXPECT_TRUE(Has(dir.Read("support.html"), "<td>02:56:58:10:00:02</td>"));
    const std::string xml = vxtest::RunCommand("unzip -p " + zip + " data-collection.xml");
    EXPECT_TRUE(Has(xml, "<id>" + id + "</id>")) << xml;
    EXPECT_EQ(
        vxtest::RunCommand("unzip -p " + zip + " data-collection.xml | xmllint --noout - 2>&1", &result), "");
    EXPECT_EQ(result, 0);
    const std::string all = vxtest::RunCommand("unzip -p " + zip);
    const auto key = HomePlugAvTools::NetworkKeyFromPassword("Reports-Secret");
    EXPECT_FALSE(Has(all, std::string(key.begin(), key.end())));

    service.Signal(SIGTERM);
    ASSERT_TRUE(service.Wait(5s));
}
