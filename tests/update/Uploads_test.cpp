/*
 * Tests the uploads from the body's bytes to the server's answer, along with the helpers that roll
 * a file over and read the answer's first word. Bodies are posted to a local server that records
 * the request; the tests cut the recorded body at its multipart boundary, then unpack or decrypt
 * the middle and compare it with the expected text. A support mail body is pulled in a fixed
 * order: Begin, then Size, then Next until an empty piece. Drain does this directly, CHttpPost
 * while it sends.
 */
#include "CryptoTestKeys.h"
#include "Fixtures.h"
#include "support/TestHttpServer.h"
#include "support/UploadCrypto.h"
#include "update/CHttpPost.h"
#include "update/CPublicKey.h"
#include "update/CSupportMailBody.h"
#include "update/UploadBodies.h"
#include "util/md5.h"

#include <boost/asio/io_context.hpp>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace updatetest;
using vxtest::CTestHttpServer;

namespace {

// The boundaries that the statistics body (kB) and the support mail body (kB2) contain. The tests
// pass the same strings in Content-Type, because a receiver splits the body at the boundary named
// there; both places must change together.
const std::string kB = "----------------b3e8cf8b2b31c97ab654c1841fe561f8e0513392----------------";
const std::string kB2 = "----------------cdd06255551cd0eada5187ae462db79b76459365----------------";

// A default error_code means success, so `called` is needed to tell a post that succeeded from one
// whose handler did not run.
struct PostOutcome {
    bool called = false;
    boost::system::error_code error;
    std::string answer;
};

// Runs one post on a loop of its own. run_for returns as soon as the loop is out of work, so its
// ten seconds are just a cap, chosen above the default time-out of five so that the post's own
// deadline comes first.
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
    // Start must not call the handler itself, even for a URL it can reject at once; the result has
    // to come through the loop, which has not run yet.
    EXPECT_FALSE(outcome.called);
    io.run_for(std::chrono::seconds(10));
    return outcome;
}

// Unpacks with the system's gzip rather than the code's own library calls, so an error shared by
// writer and reader would not go unnoticed. Each call overwrites doc.gz in `dir`.
std::string Gunzip(const vxtest::TempDir& dir, const std::string& compressed) {
    dir.Write("doc.gz", compressed);
    return vxtest::RunCommand("gzip -dc " + dir.File("doc.gz"));
}

// Content-Length must match the text: "OK stored 1234" has 14 bytes.
const char kOkAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\nOK stored 1234";

} // namespace

TEST(StatisticsUpload, CaptureServerReceivesTheExactLayout) {
    vxtest::TempDir dir;
    // Each tone map line is a case of its own: indented by blanks, indented by a tab, not
    // indented, and followed by other text. The first three elements go together with their line
    // ends; the last one stays because its line does not end at the closing tag.
    dir.Write("kwelstats.xml", "<snapshot>\n"
                               "    <time>2024-01-01 10:00:00</time>\n"
                               "    <rxtonemap>1 2 3 4</rxtonemap>\n"
                               "\t<txtonemap>5 6</txtonemap>\n"
                               "<txtonemap>7</txtonemap>\n"
                               "    <rxtonemap>8</rxtonemap> trailing\n"
                               "</snapshot>\n");
    const std::string installationId = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    // The hash is taken over the identifier with its braces. The "dbg_" prefix of a debug client
    // goes into the client field alone; the file name keeps the bare hash.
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
        // rfind with position 0 can match at the start only, so this is a prefix test.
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
        // The length 10 is given because the header contains zero bytes; without it the string
        // would end after three. The time field is zero, so the header does not depend on when the
        // body was built.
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
    // An absent file counts as an empty document: the root element is still written, with nothing
    // inside.
    EXPECT_EQ(Gunzip(dir, CompressStatisticsDocument(dir.File("absent.xml"))),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n</kwelstats>\n");
}

// Every piece of a body source; "<failed>" when the source fails.
std::string Drain(IHttpBodySource& source) {
    std::string body, piece;
    do {
        // A false result is a failure and discards what was gathered; true with an empty piece is
        // the regular end.
        if (!source.Next(piece))
            return "<failed>";
        body += piece;
    } while (!piece.empty());
    return body;
}

// The form has this one part alone. Sender, text and destination travel inside the encrypted data
// and do not appear as form fields.
const std::string kMailHead = "--" + kB2 +
                              "\r\nContent-Disposition: form-data; name=\"encrypted_data\"; "
                              "filename=\"encrypted_data\"\r\nContent-Type: application/octet-stream\r\n\r\n";
const std::string kMailTail = "\r\n--" + kB2 + "--\r\n";

// The encrypted part of a support mail body, or a note when head or tail differ.
std::string EncryptedPart(const std::string& body) {
    return vxtest::Between(body, kMailHead, kMailTail);
}

TEST(SupportMail, CaptureServerReceivesWhatTheSupportKeyDecrypts) {
    vxtest::TempDir dir;
    // The fixed seed gives the same archive on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Several read blocks, the last one short and not a whole cipher block.
    std::string zip(3 * CSupportMailBody::cBlockSize + 20001, '\0');
    for (auto& c : zip)
        c = static_cast<char>(random());
    dir.Write("support.zip", zip);
    CTestPrivateKey key(Fixture("upload-key.pem"));
    auto mail = std::make_shared<CSupportMailBody>("Jane <jane@test.invalid>", "line 1\nline 2", "support",
                                                   dir.File("support.zip"), *key.PublicKey());
    EXPECT_EQ(mail->ArchiveSize(), zip.size());
    ASSERT_TRUE(mail->Begin());
    // Read after Begin and before the post, since `mail` is released below; it must equal both the
    // Content-Length header and the number of bytes received.
    const uint64_t size = mail->Size();

    // This answer has no Content-Length, so its body ends when the connection closes. The blanks
    // before OK are there for FirstWord to skip.
    CTestHttpServer server(CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\n  OK mail queued\n"));
    boost::asio::io_context io;
    PostOutcome outcome;
    CHttpPost::Start(io, server.Url("/supportmail.php"), "multipart/form-data; boundary=" + kB2, mail,
                     [&](const boost::system::error_code& error, const std::string& answer) {
                         outcome.called = true;
                         outcome.error = error;
                         outcome.answer = answer;
                     });
    mail.reset(); // the post keeps its body alive
    io.run_for(std::chrono::seconds(10));
    ASSERT_TRUE(outcome.called);
    EXPECT_FALSE(outcome.error) << outcome.error.message();
    EXPECT_EQ(FirstWord(outcome.answer), "OK");

    const std::string request = server.Requests().at(0);
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(size) + "\r\n"), std::string::npos);
    const std::string received = vxtest::CTestHttpServer::BodyOf(request);
    EXPECT_EQ(received.size(), size);
    // Each field is its name, the byte count of its value and the value, each ended by a line
    // feed. The sender has 24 bytes, and the text has 13 with its inner line feed counted. The
    // counts let a value hold line feeds itself, as the archive does.
    const std::string plain = "from\n24\nJane <jane@test.invalid>\nbody\n13\nline 1\nline 2\ndestination\n7\n"
                              "support\nattachment\n" +
                              std::to_string(zip.size()) + "\n" + zip + "\n";
    const std::string encrypted = EncryptedPart(received);
    // 512 bytes precede the cipher text, whose padding adds 1 to 16 bytes: 40 plain bytes become
    // 48, and 48 become 64.
    ASSERT_EQ(encrypted.size(), 512 + (plain.size() / 16 + 1) * 16);
    EXPECT_EQ(vxtest::DecryptUpload(dir, encrypted, Fixture("upload-key.pem")), plain);

    // A missing archive is an empty attachment.
    CSupportMailBody empty("a", "", "d", dir.File("missing.zip"), *key.PublicKey());
    ASSERT_TRUE(empty.Begin());
    const std::string body = Drain(empty);
    // The size promised after Begin must hold for an empty attachment too, as it becomes the
    // Content-Length.
    EXPECT_EQ(body.size(), empty.Size());
    EXPECT_EQ(vxtest::DecryptUpload(dir, EncryptedPart(body), Fixture("upload-key.pem")),
              "from\n1\na\nbody\n0\n\ndestination\n1\nd\nattachment\n0\n\n");
}

TEST(SupportMail, EncryptionFailureGivesNoBody) {
    vxtest::TempDir dir;
    dir.Write("support.zip", "zip bytes");
    // The archive is readable and in order; the 2048-bit key is what makes Begin fail here.
    auto key = GenerateRsaPublicKey(2048);
    CSupportMailBody mail("me", "help", "support", dir.File("support.zip"), *key);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mail.Begin());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[pgp] RSA public encryption failed"),
              std::string::npos);
    std::string piece;
    // After a failed Begin the source must report failure, not an empty end, so that a post cannot
    // take it for a complete body.
    EXPECT_FALSE(mail.Next(piece));
    EXPECT_TRUE(piece.empty());
}

TEST(SupportMail, AnArchiveThatChangesWhileItIsSentEndsTheBody) {
    vxtest::TempDir dir;
    CTestPrivateKey key(Fixture("upload-key.pem"));
    // Two blocks, so that archive data is still to be read after the head has been taken.
    const std::string zip(2 * CSupportMailBody::cBlockSize, 'z');
    const std::string path = dir.File("support.zip");
    struct Case {
        const char* what;
        // An ASSERT inside these lambdas leaves the lambda only; the failure is recorded, but the
        // case runs on.
        std::function<void()> change;
    } cases[] = {
        {"shrunk", [&] { ASSERT_EQ(truncate(path.c_str(), 100), 0); }},
        {"grown", [&] { std::ofstream(path, std::ios::app) << "more"; }},
        {"rewritten at the same size",
         [&] {
             dir.Write("support.zip", std::string(zip.size(), 'y'));
             // The size is the same and the rewrite may fall into the same clock tick, so the
             // modification time is set to a clearly different value. UTIME_OMIT leaves the access
             // time alone.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"unchanged", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the archive that the previous case changed.
        dir.Write("support.zip", zip);
        CSupportMailBody mail("me", "help", "support", path, *key.PublicKey());
        ASSERT_TRUE(mail.Begin());
        std::string piece;
        ASSERT_TRUE(mail.Next(piece)); // the head
        c.change();
        const std::string rest = Drain(mail);
        // The unchanged case is the control: it shows that the change, and not the way the body is
        // drained, causes the failure in the others.
        EXPECT_EQ(rest == "<failed>", std::string(c.what) != "unchanged") << rest.size();
    }
}

TEST(SupportMail, AnArchiveIsNeverReadThroughALink) {
    vxtest::TempDir dir;
    dir.Write("secret", "root only");
    ASSERT_EQ(symlink(dir.File("secret").c_str(), dir.File("support.zip").c_str()), 0);
    CTestPrivateKey key(Fixture("upload-key.pem"));
    CSupportMailBody mail("me", "help", "support", dir.File("support.zip"), *key.PublicKey());
    // Following the link would give 9, the length of "root only". The link is treated like a
    // missing archive instead: the mail is still built, with an attachment of length 0.
    EXPECT_EQ(mail.ArchiveSize(), 0u);
    ASSERT_TRUE(mail.Begin());
    EXPECT_EQ(vxtest::DecryptUpload(dir, EncryptedPart(Drain(mail)), Fixture("upload-key.pem")),
              "from\n2\nme\nbody\n4\nhelp\ndestination\n7\nsupport\nattachment\n0\n\n");
}

TEST(CHttpPost, FailuresReachTheHandler) {
    // The body says OK on purpose: the status must decide, not the text.
    CTestHttpServer serverError(CTestHttpServer::Reply("HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nOK"));
    CTestHttpServer redirect(
        CTestHttpServer::Reply("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"));
    CTestHttpServer closer(CTestHttpServer::Reply(""));
    // Accepts the request and sends nothing, so just the client's time-out can end the post. The
    // loop watches `stop` so that the server can shut down.
    CTestHttpServer silent([](int, const std::string&, const std::atomic<bool>& stop) {
        while (!stop)
            usleep(20000);
    });
    struct Case {
        const char* name;
        std::string url;
    };
    // The port 99999 is above 65535, so the last URL is rejected without a connection.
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
        // The post's limit is one second; the bound of three leaves room for a slow machine, yet
        // shows that Post did not use up its ten.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
    }
}

// A body source of fixed pieces that claims a size and may fail at its end.
class CPiecesSource : public IHttpBodySource {
public:
    CPiecesSource(std::vector<std::string> pieces, uint64_t size, bool failAtEnd)
        : m_pieces(std::move(pieces)), m_size(size), m_failAtEnd(failAtEnd) {}
    uint64_t Size() const override { return m_size; }
    bool Next(std::string& piece) override {
        // After the last piece comes an empty one, which is the end or, with m_failAtEnd, a
        // failure. An empty string among the pieces would therefore end the body early.
        piece = m_next < m_pieces.size() ? m_pieces[m_next++] : "";
        return !piece.empty() || !m_failAtEnd;
    }

private:
    std::vector<std::string> m_pieces;
    size_t m_next = 0;
    uint64_t m_size;
    bool m_failAtEnd;
};

// The declared size is 5 in the first three cases, against 2+3, 2 and 2+4 bytes delivered. In the
// last case all 2 declared bytes arrive before the source fails, so the post must ask for the end
// of the body and not stop at the count.
TEST(CHttpPost, StreamedBodyArrivesWholeAndABrokenSourceFailsThePost) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        uint64_t size;
        bool failAtEnd;
        bool ok;
    } cases[] = {
        {"whole", {"ab", "cde"}, 5, false, true},
        {"short of its size", {"ab"}, 5, false, false},
        {"beyond its size", {"ab", "cdef"}, 5, false, false},
        {"failing source", {"ab"}, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestHttpServer server(CTestHttpServer::Reply("HTTP/1.0 200 OK\r\n\r\nOK"));
        boost::asio::io_context io;
        PostOutcome outcome;
        CHttpPost::Start(io, server.Url("/p"), "text/plain",
                         std::make_shared<CPiecesSource>(c.pieces, c.size, c.failAtEnd),
                         [&](const boost::system::error_code& error, const std::string&) {
                             outcome.called = true;
                             outcome.error = error;
                         });
        io.run_for(std::chrono::seconds(10));
        ASSERT_TRUE(outcome.called);
        EXPECT_EQ(!outcome.error, c.ok) << outcome.error.message();
        // A failed post may leave the server without a complete request, so the body is compared
        // on success alone.
        if (c.ok) {
            EXPECT_EQ(vxtest::CTestHttpServer::BodyOf(server.Requests().at(0)), "abcde");
        }
    }
}

// The loop does not run until all three posts have been started, so they overlap. Their order is
// left open; the handlers and the recorded requests are just counted.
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
    // Exists and Read together tell an emptied file from a removed one.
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
    // The current file may be truncated only after its copy succeeded; otherwise the refused link
    // would cost the data.
    RollOverFile(dir.File("current"), dir.File("linked"));
    EXPECT_EQ(dir.Read("target"), "keep\n");
    EXPECT_EQ(dir.Read("current"), "more\n");
}

// The word is returned as it stands: "ok" keeps its case and "OKAY" is not cut to "OK", so neither
// equals the OK that the upload tests expect.
TEST(FirstWord, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"OK", "OK"}, {"OK thanks", "OK"}, {"\r\n  OK\n", "OK"}, {"ok", "ok"},
        {"", ""},     {"   \n", ""},       {"OKAY", "OKAY"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstWord(c.first), c.second) << c.first;
}
