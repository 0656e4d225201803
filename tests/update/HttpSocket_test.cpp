/*
 * Checks by table which HTTP status lines ParseHttpStatusLine accepts: a case-sensitive "HTTP/",
 * an optional version, then whitespace and a number that stands alone.
 */
#include "update/HttpSocket.h"

#include <gtest/gtest.h>

TEST(ParseHttpStatusLine, AcceptsAndRejects) {
    struct Case {
        const char* line;
        bool ok;
        int status;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK", true, 200},
        {"HTTP/1.0 404", true, 404},
        {"HTTP/ 200", true, 200},
        {"HTTP/1.1\t301\tMoved", true, 301},
        {"HTTP/1.1 200OK", false, 0},
        {"HTTP/1.1200 OK", false, 0},
        {"HTTP/1.1 OK", false, 0},
        {"http/1.1 200 OK", false, 0},
        {"HTTP/1.1 ", false, 0},
        {"HTTP/1x1 200", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // A value no case expects, which shows that a refused line leaves the output untouched.
        int status = -7;
        EXPECT_EQ(ParseHttpStatusLine(c.line, status), c.ok) << c.line;
        EXPECT_EQ(status, c.ok ? c.status : -7) << c.line;
    }
}
