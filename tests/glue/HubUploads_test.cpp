/*
 * Runs a complete hub against a local capture server to check its two outgoing posts: the periodic
 * statistics upload and the support mail a GUI client asks for. Statistics tests seed files and
 * configuration before the hub starts, let its first collection trigger the submit decision, then
 * compare the request, the rolled files and the log. Support mail tests send a request through a
 * client, wait for the status frame that comes back, and decrypt what the server received. In both
 * kinds the capture server is created before the hub, so it is destroyed after it and stays
 * reachable for as long as the hub runs.
 */
#include "HubFixture.h"

#include "messages/CSupportInfoSend.h"
#include "messages/CSupportInfoSendStatus.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "support/UploadCrypto.h"
#include "update/CPublicKey.h"
#include "util/CSettings.h"
#include "util/md5.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <unistd.h>

using namespace std::chrono_literals;
using vxtest::Between;
using vxtest::CLogCapture;
using vxtest::CTestHttpServer;
using vxtest::GuiClient;
using vxtest::HubFixture;
using vxtest::LayerBehaviour;

namespace {

// Boundary of the statistics upload, expected literally: the tests prepend two more dashes for a
// part delimiter and append two for the closing one.
const std::string kB = "----------------b3e8cf8b2b31c97ab654c1841fe561f8e0513392----------------";
// Boundary of the support mail, a different one from the statistics upload.
const std::string kB2 = "----------------cdd06255551cd0eada5187ae462db79b76459365----------------";
// The braces belong to the value: the client id in the upload is the MD5 of this text with them.
const std::string kInstallationId = "{6f9619ff-8b86-d011-b42d-00c04fc964ff}";
// Also serves as a marker: once a submit time has been saved, this text must be gone from
// config.xml.
const char kLastSubmit[] = "2024-Mar-05 10:01:02";

// A configuration whose first collection comes at once and whose statistics server is
// the capture server; `extra` goes into the data_collection element.
std::string Config(uint16_t statisticsPort, const std::string& extra) {
    // The collection comes 50 ms after the start and the next one an hour later, so a test sees a
    // single submit decision. An empty `extra` leaves the upload permission undecided.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data_collection><uuid>" + kInstallationId +
           "</uuid><last_submit>" + kLastSubmit +
           "</last_submit><first_collect>00:00:00.050</first_collect><collect_interval>01:00:00"
           "</collect_interval><submit_host>127.0.0.1:" +
           std::to_string(statisticsPort) + "</submit_host>" + extra +
           "</data_collection><auto_updates><last_check>2024-Mar-06 11:00:00</last_check></auto_updates>";
}

// The upload key of the test fixture, read back by the openssl command line.
std::shared_ptr<const CPublicKey> FixtureUploadKey() {
    // Checks use EXPECT because gtest's ASSERT macros need a function returning void. 512 bytes
    // are a 4096-bit modulus, the size the encrypted block must have.
    std::vector<uint8_t> modulus;
    EXPECT_TRUE(util::ParseHex(vxtest::RsaModulusHex(VX_UPLOAD_KEY_PEM), modulus));
    EXPECT_EQ(modulus.size(), 512u);
    EXPECT_NE(vxtest::RunCommand("openssl rsa -in " VX_UPLOAD_KEY_PEM " -noout -text")
                  .find("publicExponent: 65537"),
              std::string::npos);
    // 65537 is 0x010001, so the exponent bytes are 1, 0, 1, the same in either byte order. The
    // openssl check above ties this constant to the key file.
    return std::make_shared<CPublicKey>(modulus, std::vector<uint8_t>{1, 0, 1});
}

// `dir` is the hub's working directory in the callers, and the private key comes from the same PEM
// file as the public key handed to the hub.
std::string Decrypt(const vxtest::TempDir& dir, const std::string& encrypted) {
    return vxtest::DecryptUpload(dir, encrypted, VX_UPLOAD_KEY_PEM);
}

// The getters return references, so the fields are filled by assigning through them.
std::string SupportInfoSendBody(const std::string& from, const std::string& text,
                                const std::string& destination) {
    CSupportInfoSend request;
    request.getFrom() = from;
    request.getBody() = text;
    request.getDestination() = destination;
    return vxtest::BodyOf(request);
}

// Reads the client's frames until a support-mail status arrives; "status/result", or
// "none" when nothing came.
std::string NextSendStatus(GuiClient& client, std::chrono::milliseconds limit = 3000ms) {
    // A call takes one status off the client's stream, so successive calls see successive mails.
    // Neither "none" nor "unreadable" contains a slash, so they can't be mistaken for a real
    // status.
    std::string body;
    if (!client.WaitFor("SupportInfoSendStatus", &body, limit))
        return "none";
    CXmlMessage message;
    if (!CNetworkGlue::LoadMsg(body, message) || !message.getMessage<CSupportInfoSendStatus>())
        return "unreadable";
    auto status = message.getMessage<CSupportInfoSendStatus>();
    return status->getStatus() + "/" + status->getResult();
}

// An answer for the capture server; the server closes after it.
CTestHttpServer::Behaviour Answer(const std::string& body) {
    // There is no Content-Length, so only the closing of the connection marks the end of the body.
    return CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\n" + body);
}

// Keeps the connection open without answering, polling the stop flag every 20 ms, so the client
// side has to give up by itself.
void WaitForStop(int, const std::string&, const std::atomic<bool>& stop) {
    while (!stop)
        usleep(20000);
}

// A hub with a client connected whose support mail goes to `url`, encrypted to `key`.
struct SupportHub {
    // The lambda captures the parameters by reference, which works because the hub is built, and
    // its options adjusted, while this constructor still runs. The key is moved out there, so the
    // lambda is good for one call.
    SupportHub(const std::string& url, std::shared_ptr<const CPublicKey> key, const std::string& zip = "",
               std::chrono::milliseconds timeout = 300ms, std::optional<uint64_t> sendCap = std::nullopt)
        : hub(LayerBehaviour(), "",
              [&](CNetworkGlueOptions& options) {
                  options.supportUrl = url;
                  options.uploadKey = std::move(key);
                  options.postTimeout = timeout;
                  // Without a value the hub's own default cap stays; an optional is used so that 0
                  // could be passed as a real cap.
                  if (sendCap)
                      options.supportSendCap = *sendCap;
                  // The relative path puts the archive into the hub's working directory. An empty
                  // `zip` writes no file at all, rather than an empty one.
                  if (!zip.empty())
                      std::ofstream("support.zip", std::ios::binary) << zip;
              }),
          client(hub.Port()) {
        EXPECT_TRUE(client.WaitFor("Config"));
    }
    // The order of these two members matters: the client needs the hub's port, so the hub is built
    // first, and on destruction the client disconnects before the hub goes.
    HubFixture hub;
    GuiClient client;
};

} // namespace

TEST(HubStatisticsUpload, AllowedUploadArrivesWholeAndTheFilesRoll) {
    CLogCapture log;
    CTestHttpServer server(Answer("OK thanks\n"));
    // Two lines consist of a tone map element alone, one indented and one not, and must be missing
    // from the upload. The third has text after its closing tag and must stay.
    const std::string statistics = "<snapshot>\n"
                                   "    <time>2024-01-01 10:00:00</time>\n"
                                   "    <rxtonemap>1 2 3 4</rxtonemap>\n"
                                   "<txtonemap>5 6</txtonemap>\n"
                                   "    <rxtonemap>8</rxtonemap> trailing\n"
                                   "</snapshot>\n";
    HubFixture hub(LayerBehaviour(), Config(server.Port(), "<allowed>1</allowed><debug>1</debug>"),
                   [&](CNetworkGlueOptions&) {
                       // All four files exist before the hub starts. The stale texts in the old
                       // generation show that rolling replaces those files instead of appending to
                       // them.
                       std::ofstream("kwelstats.xml") << statistics;
                       std::ofstream("kwelstats.old.xml") << "stale statistics";
                       std::ofstream("kwelhistory.txt") << "adapter seen\n";
                       std::ofstream("kwelhistory.old.txt") << "stale history";
                   });
    // The file checks below don't wait any further, so they count on the roll being finished when
    // this line is logged.
    ASSERT_TRUE(hub.Eventually([&] { return log.Has("data collection submit completed"); }));

    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    EXPECT_EQ(request.rfind("POST /kwelstats.php HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nContent-Type: multipart/form-data; boundary=" + kB + "\r\n"),
              std::string::npos);
    // Debug mode marks the client id, not the file name.
    const std::string id = util::md5(kInstallationId).to_string();
    const std::string head = "--" + kB + "\r\nContent-Disposition: form-data; name=\"client\"\r\n\r\ndbg_" +
                             id + "\r\n--" + kB +
                             "\r\nContent-Disposition: form-data; name=\"kwelstats\"; filename=\"" + id +
                             ".gz\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    std::string gz = Between(vxtest::CTestHttpServer::BodyOf(request), head, "\r\n--" + kB + "--\r\n");
    // The length 10 is given explicitly because the gzip header contains zero bytes, at the first
    // of which a string built from the literal alone would end.
    EXPECT_EQ(gz.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));
    hub.Dir().Write("upload.gz", gz);
    // Only the uploaded copy is filtered and wrapped in a root element; the rolled file checked
    // below still has the tone map lines.
    EXPECT_EQ(vxtest::RunCommand("gzip -dc upload.gz"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n"
              "<snapshot>\n"
              "    <time>2024-01-01 10:00:00</time>\n"
              "    <rxtonemap>8</rxtonemap> trailing\n"
              "</snapshot>\n"
              "</kwelstats>\n");

    // Rolled over: the previous generation holds the data, the current files are empty.
    EXPECT_EQ(hub.Dir().Read("kwelstats.old.xml"), statistics);
    EXPECT_EQ(hub.Dir().Read("kwelstats.xml"), "");
    // An empty read doesn't prove that the file exists: the interval test expects the same empty
    // text for an old generation that was never written.
    EXPECT_TRUE(hub.Dir().Exists("kwelstats.xml"));
    EXPECT_EQ(hub.Dir().Read("kwelhistory.old.txt"), "adapter seen\n");
    EXPECT_EQ(hub.Dir().Read("kwelhistory.txt"), "");
    EXPECT_EQ(hub.Dir().Read("config.xml").find(kLastSubmit), std::string::npos);
    EXPECT_TRUE(log.Has("[glue] data collection submit interval reached, uploading data\n"));
    // The server said "OK thanks", but only the first word is taken as its answer.
    EXPECT_TRUE(log.Has("[glue] data collection submit completed, server answer: \"OK\"\n"));
}

// The 720 hours are 30 days: 26 up to March 31 and 4 more give April 4 at the same time of day.
// The clock is fixed around that moment.
TEST(HubStatisticsUpload, IntervalAndPermissionDecideUploadAndRoll) {
    // Last submit 2024-Mar-05 10:01:02, submit interval 720 hours.
    const auto due = boost::posix_time::time_from_string("2024-04-04 10:01:02");
    // `posted` and `rolled` are separate because a forbidden upload still rolls the files, so that
    // data is given up. A null `line` skips the log check.
    struct Case {
        const char* name;
        std::string allowed;
        boost::posix_time::ptime now;
        bool posted, rolled;
        const char* line;
    };
    // The comparison is strict: exactly at the due time nothing happens, one second later the
    // upload goes out. A missing permission element acts like a refusal.
    const Case cases[] = {
        {"undecided", "", due + boost::posix_time::seconds(1), false, true,
         "[glue] data collection submit interval reached, but upload not allowed\n"},
        {"refused", "<allowed>0</allowed>", due + boost::posix_time::seconds(1), false, true,
         "[glue] data collection submit interval reached, but upload not allowed\n"},
        {"allowed, interval just reached", "<allowed>1</allowed>", due, false, false, nullptr},
        {"allowed, one second later", "<allowed>1</allowed>", due + boost::posix_time::seconds(1), true, true,
         "[glue] data collection submit interval reached, uploading data\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        CTestHttpServer server(Answer("OK"));
        HubFixture hub(LayerBehaviour(), Config(server.Port(), c.allowed), [&](CNetworkGlueOptions& options) {
            // The init capture copies the time into the function, which then gives the hub the
            // same moment however long the case takes.
            options.utcNow = [now = c.now] { return now; };
            std::ofstream("kwelstats.xml") << "<snapshot/>\n";
            std::ofstream("kwelhistory.txt") << "adapter seen\n";
        });
        // Both halves are needed: not collecting is also true before the collection has begun.
        ASSERT_TRUE(
            hub.Eventually([&] { return hub.Log().Has("DataCollection") && !hub.Hub().Collecting(); }));
        if (c.posted) {
            EXPECT_TRUE(hub.Eventually([&] { return server.Requests().size() == 1; }));
        } else {
            // A post that must not happen has no event to wait for, so a stray one gets 100 ms to
            // show up.
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(server.Requests().size(), c.posted ? 1u : 0u);
        EXPECT_EQ(hub.Dir().Read("kwelstats.xml"), c.rolled ? "" : "<snapshot/>\n");
        EXPECT_EQ(hub.Dir().Read("kwelstats.old.xml"), c.rolled ? "<snapshot/>\n" : "");
        EXPECT_EQ(hub.Dir().Read("kwelhistory.txt"), c.rolled ? "" : "adapter seen\n");
        // The submit time is renewed whenever the files roll, even without an upload, so a refusal
        // also starts a new interval.
        EXPECT_EQ(hub.Dir().Read("config.xml").find(kLastSubmit) == std::string::npos, c.rolled);
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line));
        }
        // The cycle goes on either way.
        EXPECT_TRUE(log.Has("[glue] restarting data collection timer\n"));
    }
}

TEST(HubSupportMail, EncryptedMailReachesTheServerAndOnlyOkCounts) {
    CLogCapture log;
    // The fixed seed gives the same bytes on each run, and random data tests that the attachment
    // survives as binary.
    std::mt19937 random(11);
    std::string zip(5000, '\0');
    for (char& c : zip)
        c = static_cast<char>(random());
    // First mail accepted, second one refused.
    std::atomic<int> served{0};
    CTestHttpServer server([&](int fd, const std::string&, const std::atomic<bool>&) {
        // The first answer has a line break and spaces before its OK, which must be skipped. The
        // second contains OK, but its first word is NOT.
        CTestHttpServer::SendAll(fd, served++ == 0 ? "HTTP/1.0 200 OK\r\n\r\n\n  OK queued as 17\n"
                                                   : "HTTP/1.0 200 OK\r\n\r\nNOT OK");
    });
    SupportHub support(server.Url("/supportmail.php"), FixtureUploadKey(), zip);
    GuiClient other(support.hub.Port());
    ASSERT_TRUE(other.WaitFor("Config"));
    ASSERT_TRUE(support.client.WaitFor("Config")); // sent again for the second client

    ASSERT_TRUE(
        support.client.SendBody(SupportInfoSendBody("Jane <jane@test.invalid>", "line 1\nline 2", "de")));
    EXPECT_EQ(NextSendStatus(support.client), "complete/ok");
    // The other client asked for nothing, yet gets the status too: it goes to both connected
    // clients.
    EXPECT_EQ(NextSendStatus(other), "complete/ok");
    ASSERT_TRUE(support.client.SendBody(SupportInfoSendBody("a", "", "d")));
    EXPECT_EQ(NextSendStatus(support.client), "complete/failed");
    EXPECT_EQ(NextSendStatus(other), "complete/failed");
    // One status per mail, nothing before or after it.
    EXPECT_EQ(NextSendStatus(support.client, 200ms), "none");

    ASSERT_EQ(server.Requests().size(), 2u);
    const std::string request = server.Requests()[0];
    EXPECT_EQ(request.rfind("POST /supportmail.php HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nContent-Type: multipart/form-data; boundary=" + kB2 + "\r\n"),
              std::string::npos);
    const std::string head = "--" + kB2 +
                             "\r\nContent-Disposition: form-data; name=\"encrypted_data\"; "
                             "filename=\"encrypted_data\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--" + kB2 + "--\r\n";
    EXPECT_EQ(Decrypt(support.hub.Dir(), Between(vxtest::CTestHttpServer::BodyOf(request), head, tail)),
              "from\n24\nJane <jane@test.invalid>\nbody\n13\nline 1\nline "
              "2\ndestination\n2\nde\nattachment\n5000\n" +
                  zip + "\n");
    // An empty body is still written, as length 0 and an empty line. The attachment is there
    // again, so the first mail didn't use up the archive.
    EXPECT_EQ(Decrypt(support.hub.Dir(),
                      Between(vxtest::CTestHttpServer::BodyOf(server.Requests()[1]), head, tail)),
              "from\n1\na\nbody\n0\n\ndestination\n1\nd\nattachment\n5000\n" + zip + "\n");

    EXPECT_TRUE(log.Has("[glue] posting support mail\n"));
    EXPECT_TRUE(log.Has("[glue] posting support mail completed, server answer: \"OK\"\n"));
    EXPECT_TRUE(log.Has("[glue] posting support mail completed, server answer: \"NOT\"\n"));
}

TEST(HubSupportMail, AnythingButAnOkAnswerFails) {
    struct Case {
        const char* name;
        CTestHttpServer::Behaviour behaviour;
        const char* status;
        const char* line;
    };
    // The first word must be exactly OK, in capitals; what follows doesn't matter. The 500 reply
    // carries OK as its body and fails all the same, because the status is checked before the body
    // counts.
    const Case cases[] = {
        {"OK and more words", Answer("OK and more"), "complete/ok",
         "[glue] posting support mail completed, server answer: \"OK\"\n"},
        {"lower case", Answer("ok"), "complete/failed",
         "[glue] posting support mail completed, server answer: \"ok\"\n"},
        {"OK as part of a word", Answer("OKAY"), "complete/failed",
         "[glue] posting support mail completed, server answer: \"OKAY\"\n"},
        {"empty answer", Answer(""), "complete/failed",
         "[glue] posting support mail completed, server answer: \"\"\n"},
        {"status 500", CTestHttpServer::Reply("HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nOK"),
         "complete/failed", "[glue] posting support mail failed: stream open failed\n"},
        {"closed without answer", CTestHttpServer::Reply(""), "complete/failed",
         "[glue] posting support mail failed: stream open failed\n"},
        {"silent until the time-out", WaitForStop, "complete/failed",
         "[glue] posting support mail failed: stream open failed\n"},
    };
    // Read once for all cases, as it runs the openssl command line.
    auto key = FixtureUploadKey();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        CTestHttpServer server(c.behaviour);
        SupportHub support(server.Url("/supportmail.php"), key);
        ASSERT_TRUE(support.client.SendBody(SupportInfoSendBody("me", "help", "support")));
        EXPECT_EQ(NextSendStatus(support.client), c.status);
        EXPECT_TRUE(log.Has(c.line)) << log.Text();
        // One request even after a failure: the mail isn't posted again.
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST(HubSupportMail, EncryptionFailureFailsAtOnceAndPostsNothing) {
    CLogCapture log;
    CTestHttpServer server(Answer("OK"));
    // A 2048-bit key: its RSA block cannot be the 512 bytes the server reads.
    auto shortKey =
        std::make_shared<CPublicKey>(std::vector<uint8_t>(256, 0xC5), std::vector<uint8_t>{1, 0, 1});
    SupportHub support(server.Url("/supportmail.php"), shortKey, "zip bytes");
    // The encryption message is looked for on standard output, not in the log capture. Capturing
    // ends only after the status has arrived, when the failure has already been reported.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(support.client.SendBody(SupportInfoSendBody("me", "help", "support")));
    EXPECT_EQ(NextSendStatus(support.client), "complete/failed");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[pgp] RSA public encryption failed"),
              std::string::npos);
    EXPECT_TRUE(log.Has("[glue] posting support mail failed: encryption failed\n"));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server.Requests().empty());
}

TEST(HubSupportMail, AnArchiveOverTheCapIsNotSent) {
    const std::string zip(5000, 'z');
    // The limit itself is allowed: 5000 bytes exceed a cap of 4999 and are refused, but pass with
    // a cap of 5000.
    for (const auto& [cap, status] :
         std::vector<std::pair<uint64_t, std::string>>{{4999, "complete/failed"}, {5000, "complete/ok"}}) {
        SCOPED_TRACE(cap);
        CLogCapture log;
        CTestHttpServer server(Answer("OK"));
        SupportHub support(server.Url("/supportmail.php"), FixtureUploadKey(), zip, 300ms, cap);
        ASSERT_TRUE(support.client.SendBody(SupportInfoSendBody("me", "help", "support")));
        EXPECT_EQ(NextSendStatus(support.client), status);
        const bool refused = status == "complete/failed";
        // The comparison works both ways: the refusal must be logged for the low cap and must be
        // absent for the other.
        EXPECT_EQ(
            log.Has("[glue] posting support mail failed: the archive of 5000 bytes is larger than 4999\n"),
            refused)
            << log.Text();
        EXPECT_EQ(server.Requests().size(), refused ? 0u : 1u);
    }
}

TEST(HubSupportMail, PostInFlightAtShutdownIsDiscarded) {
    CTestHttpServer server(WaitForStop);
    auto start = std::chrono::steady_clock::now();
    {
        // With a 60 s time-out, a hub that waited for the post to expire could not meet the 2 s
        // limit below.
        SupportHub support(server.Url("/supportmail.php"), FixtureUploadKey(), "", 60s);
        ASSERT_TRUE(support.client.SendBody(SupportInfoSendBody("me", "help", "support")));
        // The request must have reached the server before the block ends, or the hub could shut
        // down with no post in flight and the test would show nothing.
        ASSERT_TRUE(support.hub.Eventually([&] { return server.Requests().size() == 1; }));
    }
    // The hub went without waiting for the answer or its time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}
