#include "CryptoTestKeys.h"
#include "Fixtures.h"
#include "support/TestHttpServer.h"
#include "support/UploadCrypto.h"
#include "update/CHttpPost.h"
#include "update/CPublicKey.h"
#include "update/UploadBodies.h"
#include "util/md5.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

using namespace updatetest;
using vxtest::CTestHttpServer;

namespace {

const std::string kB = "----------------b3e8cf8b2b31c97ab654c1841fe561f8e0513392----------------";
const std::string kB2 = "----------------cdd06255551cd0eada5187ae462db79b76459365----------------";

struct PostOutcome {
    bool called = false;
    boost::system::error_code error;
    std::string answer;
};

PostOutcome Post(const std::string& url, const std::string& contentType, const std::string& body,
                 std::chrono::seconds timeout = std::chrono::seconds(5)) {
    boost::asio::io_context io;
    PostOutcome outcome;
    CHttpPost::Start(
        io, url, contentType, body,
        [&](const boost::system::error_code& error, const std::string& answer) {
            outcome.called = true;
            outcome.error = error;
            outcome.answer = answer;
        },
        timeout);
    EXPECT_FALSE(outcome.called);
    io.run_for(std::chrono::seconds(10));
    return outcome;
}

std::string Gunzip(const vxtest::TempDir& dir, const std::string& compressed) {
    dir.Write("doc.gz", compressed);
    return vxtest::RunCommand("gzip -dc " + dir.File("doc.gz"));
}

const char kOkAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\nOK stored 1234";

} // namespace

TEST(StatisticsUpload, CaptureServerReceivesTheExactLayout) {
    vxtest::TempDir dir;
    dir.Write("kwelstats.xml", "<snapshot>\n"
                               "    <time>2024-01-01 10:00:00</time>\n"
                               "    <rxtonemap>1 2 3 4</rxtonemap>\n"
                               "\t<txtonemap>5 6</txtonemap>\n"
                               "<txtonemap>7</txtonemap>\n"
                               "    <rxtonemap>8</rxtonemap> trailing\n"
                               "</snapshot>\n");
    const std::string installationId = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    const std::string id = util::md5(installationId).to_string();
    for (bool debugClient : {false, true}) {
        std::string body = BuildStatisticsUploadBody(installationId, debugClient, dir.File("kwelstats.xml"));
        CTestHttpServer server(CTestHttpServer::Reply(kOkAnswer));
        auto outcome = Post(server.Url("/kwelstats.php"), "multipart/form-data; boundary=" + kB, body);
        ASSERT_TRUE(outcome.called);
        EXPECT_FALSE(outcome.error) << outcome.error.message();
        EXPECT_EQ(FirstWord(outcome.answer), "OK");

        ASSERT_EQ(server.Requests().size(), 1u);
        const std::string request = server.Requests()[0];
        EXPECT_EQ(request.rfind("POST /kwelstats.php HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_NE(request.find("Content-Type: multipart/form-data; boundary=" + kB + "\r\n"),
                  std::string::npos);
        const std::string head = "--" + kB + "\r\nContent-Disposition: form-data; name=\"client\"\r\n\r\n" +
                                 (debugClient ? "dbg_" : "") + id + "\r\n--" + kB +
                                 "\r\nContent-Disposition: form-data; name=\"kwelstats\"; filename=\"" + id +
                                 ".gz\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        const std::string tail = "\r\n--" + kB + "--\r\n";
        std::string received = vxtest::CTestHttpServer::BodyOf(request);
        ASSERT_EQ(received, body);
        ASSERT_EQ(received.compare(0, head.size(), head), 0) << received.substr(0, head.size());
        ASSERT_EQ(received.compare(received.size() - tail.size(), tail.size(), tail), 0);
        std::string gz = received.substr(head.size(), received.size() - head.size() - tail.size());
        EXPECT_EQ(gz.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));
        EXPECT_EQ(Gunzip(dir, gz), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n"
                                   "<snapshot>\n"
                                   "    <time>2024-01-01 10:00:00</time>\n"
                                   // A tab is not a blank: the element goes, the tab stays.
                                   "\t    <rxtonemap>8</rxtonemap> trailing\n"
                                   "</snapshot>\n"
                                   "</kwelstats>\n");
    }
}

TEST(StatisticsUpload, MissingFileGivesTheEmptyRoot) {
    vxtest::TempDir dir;
    EXPECT_EQ(Gunzip(dir, CompressStatisticsDocument(dir.File("absent.xml"))),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n</kwelstats>\n");
}

TEST(SupportMail, CaptureServerReceivesWhatTheSupportKeyDecrypts) {
    vxtest::TempDir dir;
    std::mt19937 random(7);
    std::string zip(20000, '\0');
    for (auto& c : zip)
        c = static_cast<char>(random());
    dir.Write("support.zip", zip);
    std::string plain = BuildSupportMailPlainText("Jane <jane@test.invalid>", "line 1\nline 2", "support",
                                                  dir.File("support.zip"));
    EXPECT_EQ(plain, "from\n24\nJane <jane@test.invalid>\nbody\n13\nline 1\nline 2\ndestination\n7\nsupport\n"
                     "attachment\n20000\n" +
                         zip + "\n");
    EXPECT_EQ(BuildSupportMailPlainText("a", "", "d", dir.File("missing.zip")),
              "from\n1\na\nbody\n0\n\ndestination\n1\nd\nattachment\n0\n\n");

    std::string body;
    CTestPrivateKey key(Fixture("upload-key.pem"));
    ASSERT_TRUE(BuildSupportMailBody(plain, *key.PublicKey(), body));
    CTestHttpServer server(CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\n  OK mail queued\n"));
    auto outcome = Post(server.Url("/supportmail.php"), "multipart/form-data; boundary=" + kB2, body);
    ASSERT_TRUE(outcome.called);
    EXPECT_FALSE(outcome.error) << outcome.error.message();
    EXPECT_EQ(FirstWord(outcome.answer), "OK");

    std::string received = vxtest::CTestHttpServer::BodyOf(server.Requests().at(0));
    const std::string head = "--" + kB2 +
                             "\r\nContent-Disposition: form-data; name=\"encrypted_data\"; "
                             "filename=\"encrypted_data\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--" + kB2 + "--\r\n";
    ASSERT_EQ(received.compare(0, head.size(), head), 0);
    ASSERT_EQ(received.compare(received.size() - tail.size(), tail.size(), tail), 0);
    std::string encrypted = received.substr(head.size(), received.size() - head.size() - tail.size());
    ASSERT_EQ(encrypted.size(), 512 + (plain.size() / 16 + 1) * 16);

    EXPECT_EQ(vxtest::DecryptUpload(dir, encrypted, Fixture("upload-key.pem")), plain);
}

TEST(SupportMail, EncryptionFailureGivesNoBody) {
    auto key = GenerateRsaPublicKey(2048);
    std::string body = "stale";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(BuildSupportMailBody("text", *key, body));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[pgp] RSA public encryption failed"),
              std::string::npos);
    EXPECT_TRUE(body.empty());
}

TEST(CHttpPost, FailuresReachTheHandler) {
    CTestHttpServer serverError(CTestHttpServer::Reply("HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nOK"));
    CTestHttpServer redirect(
        CTestHttpServer::Reply("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"));
    CTestHttpServer closer(CTestHttpServer::Reply(""));
    CTestHttpServer silent([](int, const std::string&, const std::atomic<bool>& stop) {
        while (!stop)
            usleep(20000);
    });
    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"status 500", serverError.Url("/p")},       {"redirection", redirect.Url("/p")},
        {"closed without answer", closer.Url("/p")}, {"silent until the time-out", silent.Url("/p")},
        {"malformed URL", "http://h:99999/"},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        auto outcome = Post(c.url, "text/plain", "x", std::chrono::seconds(1));
        EXPECT_TRUE(outcome.called) << c.name;
        EXPECT_TRUE(outcome.error) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
    }
}

TEST(CHttpPost, SeveralPostsInFlight) {
    CTestHttpServer server(CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\nOK"));
    boost::asio::io_context io;
    int completed = 0;
    for (int i = 0; i < 3; ++i)
        CHttpPost::Start(io, server.Url("/supportmail.php"), "text/plain", "mail " + std::to_string(i),
                         [&](const boost::system::error_code& error, const std::string& answer) {
                             EXPECT_FALSE(error);
                             EXPECT_EQ(answer, "OK");
                             ++completed;
                         });
    io.run_for(std::chrono::seconds(10));
    EXPECT_EQ(completed, 3);
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(RollOverFile, CopiesThenTruncatesWithoutFollowingLinks) {
    vxtest::TempDir dir;
    dir.Write("current", "new data\n");
    dir.Write("previous", "old data\n");
    RollOverFile(dir.File("current"), dir.File("previous"));
    EXPECT_EQ(dir.Read("previous"), "new data\n");
    EXPECT_TRUE(dir.Exists("current"));
    EXPECT_EQ(dir.Read("current"), "");

    RollOverFile(dir.File("absent"), dir.File("previous")); // nothing to roll
    EXPECT_EQ(dir.Read("previous"), "new data\n");
    EXPECT_FALSE(dir.Exists("absent"));

    // A previous file that is a symbolic link is not written through, and the current
    // data stays where it is.
    dir.Write("current", "more\n");
    dir.Write("target", "keep\n");
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("linked").c_str()), 0);
    RollOverFile(dir.File("current"), dir.File("linked"));
    EXPECT_EQ(dir.Read("target"), "keep\n");
    EXPECT_EQ(dir.Read("current"), "more\n");
}

TEST(FirstWord, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"OK", "OK"}, {"OK thanks", "OK"}, {"\r\n  OK\n", "OK"}, {"ok", "ok"},
        {"", ""},     {"   \n", ""},       {"OKAY", "OKAY"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstWord(c.first), c.second) << c.first;
}
