/*
 * Checks small text helpers that work independently of each other: MD5, URL encoding, splitting, a
 * stream filter that wraps a source, escaping and decimal parsing. Fixed inputs are compared with
 * exact outputs, and the MD5 and filter tests also check the state an object keeps between calls.
 */
#include "util/ParseDecimal.h"
#include "util/TextEscape.h"
#include "util/Tokenize.h"
#include "util/iostreams_concatenate_filter.h"
#include "util/md5.h"
#include "util/urlencode.h"

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <vector>

TEST(Md5, KnownDigestsAndContinuation) {
    EXPECT_EQ(util::md5().to_string(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(util::md5("abc").to_string(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(util::md5("The quick brown fox jumps over the lazy dog").to_string(),
              "9e107d9d372bb6826bd81d3542a419d6");

    util::md5 running;
    running.append("a");
    EXPECT_EQ(running.to_string(), "0cc175b9c0f1b6a831c399e269772661");
    // MD5 ends with padding, yet reading the digest must not disturb the running state: a second
    // read gives the same value, and the append below goes on from "a" to "abc".
    EXPECT_EQ(running.to_string(), "0cc175b9c0f1b6a831c399e269772661");
    running.append("bc", 2);
    EXPECT_EQ(std::string(running), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(running.digest().size(), 16u);

    // The copy carries its own state, so adding to it leaves the original at the digest of "abc".
    util::md5 copy(running);
    copy.append("d");
    EXPECT_EQ(running.to_string(), "900150983cd24fb0d6963f7d28e17f72");
    running.reset();
    EXPECT_EQ(running.to_string(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(UrlEncode, EncodesEverythingButLettersAndDigits) {
    // A blank becomes a plus sign, and each byte of a UTF-8 character is encoded by itself in
    // upper-case hex.
    EXPECT_EQ(util::urlencode("a b-c/\xC3\xA4"), "a+b%2Dc%2F%C3%A4");
    EXPECT_EQ(util::urlencode("AZaz09_.~"), "AZaz09%5F%2E%7E");
    // The explicit length keeps the zero byte from ending the string. FF shows that a byte above
    // 7F is not sign-extended into more digits.
    EXPECT_EQ(util::urlencode(std::string("\0\xFF", 2)), "%00%FF");
    EXPECT_EQ(util::urlencode(""), "");
}

TEST(Tokenize, PiecesAndLimits) {
    struct Case {
        std::string separator, text;
        uint64_t maximum;
        std::vector<std::string> pieces;
    };
    // A maximum of 0 means no limit. Otherwise the last piece takes the unsplit rest, separators
    // included: "a,,b" with 2 gives "a" and ",b". Empty text still gives one empty piece, and a
    // longer separator is matched as a whole.
    const Case cases[] = {
        {",", "a,,b", 0, {"a", "", "b"}},
        {",", "a,,b", 2, {"a", ",b"}},
        {",", "a,,b", 1, {"a,,b"}},
        {",", "", 0, {""}},
        {",", ",a,", 0, {"", "a", ""}},
        {"::", "x::y::z", 0, {"x", "y", "z"}},
        {" ", "hello 1 2 3 4 5 6 7 8 9", 8, {"hello", "1", "2", "3", "4", "5", "6", "7 8 9"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        uint64_t n = util::Tokenize(c.separator, c.text, std::back_inserter(out), c.maximum);
        EXPECT_EQ(out, c.pieces) << c.text << " max " << c.maximum;
        EXPECT_EQ(n, c.pieces.size());
    }
}

namespace {

// The chunk is the buffer size of both stages; a small one makes the filter deliver its output
// over many reads.
std::string Filtered(const std::string& source, std::streamsize chunk) {
    boost::iostreams::filtering_istream in;
    in.push(util::iostreams_concatenate_filter("P<", ">S"), chunk);
    in.push(boost::iostreams::array_source(source.data(), source.size()), chunk);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

TEST(ConcatenateFilter, WrapsTheSourceOnce) {
    EXPECT_EQ(Filtered("", 4096), "P<>S");
    EXPECT_EQ(Filtered("body", 4096), "P<body>S");
    // With buffers of 3 the body needs thousands of reads, and the prefix and suffix must still
    // appear once, not once per read.
    EXPECT_EQ(Filtered(std::string(10000, 'x'), 3), "P<" + std::string(10000, 'x') + ">S");
}

TEST(ConcatenateFilter, OneCharacterAtATimeThenEnd) {
    // An empty source that reports its end at once.
    struct CEmpty {
        using char_type [[maybe_unused]] = char;
        using category [[maybe_unused]] = boost::iostreams::source_tag;
        // In Boost.Iostreams -1 from read means the end of the data, while 0 would not.
        std::streamsize read(char*, std::streamsize) { return -1; }
    } source;
    util::iostreams_concatenate_filter filter("P", "S");
    std::string got;
    char c;
    std::streamsize n;
    // The source has already ended before S is given out, so the filter must remember its place
    // between calls and pass on -1 only after the suffix.
    while ((n = filter.read(source, &c, 1)) == 1)
        got += c;
    EXPECT_EQ(got, "PS");
    EXPECT_EQ(n, -1);
}

TEST(TextEscape, LogXmlAndJson) {
    // The percent sign passes through unchanged, so escaped text still cannot serve as a printf
    // format.
    EXPECT_EQ(util::EscapeForLog("a\nb\x01\\%s"), "a\\nb\\x01\\\\%s");
    EXPECT_EQ(util::EscapeForXml("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
    EXPECT_EQ(util::EscapeForJson("\"q\"\\\n\x02"), "\\\"q\\\"\\\\\\n\\u0002");
    // A log line keeps double quotes; both escape the remaining controls by name or code.
    EXPECT_EQ(util::EscapeForLog("say \"hi\"\r\t\x7f"), "say \"hi\"\\r\\t\\x7F");
    // JSON would allow 7F unescaped; it is escaped here all the same.
    EXPECT_EQ(util::EscapeForJson("\r\t\x7f\x1f"), "\\r\\t\\u007F\\u001F");
    // Cut before escaping: the limit counts the device's bytes, "..." marks a cut.
    EXPECT_EQ(util::EscapeForLog("ab\ncd", 3), "ab\\n...");
    // The limit equals the length of the text, so nothing is cut and no mark is added.
    EXPECT_EQ(util::EscapeForLog("ab\ncd", 5), "ab\\ncd");
}

TEST(ParseDecimal, DigitsOnlyThatFit64Bits) {
    struct Case {
        const char* text;
        bool read;
        uint64_t value;
    };
    // The largest 64-bit number is read and the next one is refused instead of wrapping to 0.
    // Leading zeros do not mean octal: 0042 is 42.
    const Case cases[] = {
        {"0", true, 0},
        {"0042", true, 42},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1x", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        // The 7 is a marker: a failed parse must leave the caller's variable as it was.
        uint64_t value = 7;
        EXPECT_EQ(util::ParseDecimal(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : 7u) << c.text;
    }
}
