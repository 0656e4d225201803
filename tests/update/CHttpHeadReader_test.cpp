#include "update/CHttpHeadReader.h"

#include "support/LogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

struct Outcome {
    CHttpHeadReader::Result result;
    int status;
    std::string rest;
};

// Feeds `response` in pieces of `piece` bytes, as the bytes would arrive; the rest is what
// followed the header block: what the reader held of it and what was not fed.
Outcome Read(const std::string& response, size_t piece, uint64_t cap = 64 * 1024) {
    CHttpHeadReader reader(cap, "test");
    reader.StartTakingLines();
    CHttpHeadReader::Result result = CHttpHeadReader::kMore;
    size_t fed = 0;
    while (fed < response.size() && result == CHttpHeadReader::kMore) {
        const size_t size = std::min(piece, response.size() - fed);
        result = reader.Feed(response.data() + fed, size);
        fed += size;
    }
    return {result, reader.HasStatus() ? reader.Status() : -1,
            result == CHttpHeadReader::kComplete ? reader.TakeRest() + response.substr(fed) : ""};
}

} // namespace

// Whatever pieces the bytes come in, the outcome is the same.
TEST(CHttpHeadReader, ReadsHeadsInPiecesOfAnySize) {
    struct Case {
        std::string response;
        CHttpHeadReader::Result result;
        int status;
        std::string rest;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nA: b\r\nC: d\r\n\r\nbody\r\n\r\nmore", CHttpHeadReader::kComplete, 200,
         "body\r\n\r\nmore"},
        {"HTTP/1.1 404\nA: b\n\n", CHttpHeadReader::kComplete, 404, ""},
        {"HTTP/1.0 200 OK\r\n\r\n", CHttpHeadReader::kComplete, 200, ""},
        {"HTTP/1.0 200 OK\r\nA: b\r\n", CHttpHeadReader::kMore, 200, ""},
        {"HTTP/1.0 200 OK\r\nA: b\r\n\r", CHttpHeadReader::kMore, 200, ""},
        {"HTTP/1.0 200", CHttpHeadReader::kMore, -1, ""},
        {"", CHttpHeadReader::kMore, -1, ""},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t(1), size_t(2), size_t(7), c.response.size() + 1}) {
            const Outcome outcome = Read(c.response, piece);
            EXPECT_EQ(outcome.result, c.result) << c.response << " in pieces of " << piece;
            EXPECT_EQ(outcome.status, c.status) << c.response << " in pieces of " << piece;
            EXPECT_EQ(outcome.rest, c.rest) << c.response << " in pieces of " << piece;
        }
    }
}

// The cap counts the status line and headers, never the body behind them.
TEST(CHttpHeadReader, RefusesHeadsPastTheCap) {
    const std::string status = "HTTP/1.0 200 OK\r\n";
    const std::string header = "X: " + std::string(1024 - status.size() - 5 - 2, 'x') + "\r\n";
    const std::string head = status + header + "\r\n"; // 1024 bytes
    ASSERT_EQ(head.size(), 1024u);
    const std::string body(5000, 'b');
    for (size_t piece : {size_t(1), size_t(100), size_t(10000)}) {
        EXPECT_EQ(Read(head + body, piece, 1024).result, CHttpHeadReader::kComplete) << piece;
        EXPECT_EQ(Read(head + body, piece, 1023).result, CHttpHeadReader::kTooLarge) << piece;
        // An endless line, and endless short lines, before the header block ends.
        EXPECT_EQ(Read(status + "X: " + body, piece, 1024).result, CHttpHeadReader::kTooLarge) << piece;
        std::string lines = status;
        while (lines.size() < 5000)
            lines += "X: 1\r\n";
        EXPECT_EQ(Read(lines, piece, 1024).result, CHttpHeadReader::kTooLarge) << piece;
    }
}

// Bytes that came while the request was still being sent are held, under the same cap,
// and taken once line taking starts.
TEST(CHttpHeadReader, HoldsEarlyBytesUntilLinesAreTaken) {
    const std::string response = "HTTP/1.0 200 OK\r\n\r\nearly";
    CHttpHeadReader reader(1024, "test");
    EXPECT_EQ(reader.Feed(response.data(), response.size()), CHttpHeadReader::kMore);
    EXPECT_FALSE(reader.HasStatus());
    reader.StartTakingLines();
    EXPECT_EQ(reader.Feed(nullptr, 0), CHttpHeadReader::kComplete);
    EXPECT_EQ(reader.Status(), 200);
    EXPECT_EQ(reader.TakeRest(), "early");

    CHttpHeadReader flooded(1024, "test");
    const std::string flood(1025, 'x');
    EXPECT_EQ(flooded.Feed(flood.data(), flood.size()), CHttpHeadReader::kTooLarge);
}

// A first line that is no status line is logged; the next line is taken as the status
// line at the next call.
TEST(CHttpHeadReader, MalformedStatusLineIsLoggedAndTheNextLineTried) {
    vxtest::CLogCapture log;
    const std::string response = "SSH-2.0-x\r\nHTTP/1.0 201 Created\r\n\r\nbody";
    CHttpHeadReader reader(1024, "test");
    reader.StartTakingLines();
    EXPECT_EQ(reader.Feed(response.data(), response.size()), CHttpHeadReader::kMore);
    EXPECT_FALSE(reader.HasStatus());
    EXPECT_TRUE(log.Has("[test] error: malformed response (SSH-2.0-x)\n")) << log.Text();
    EXPECT_EQ(reader.Feed(nullptr, 0), CHttpHeadReader::kComplete);
    EXPECT_EQ(reader.Status(), 201);
    EXPECT_EQ(reader.TakeRest(), "body");
}
