/*
 * Pins down how the parsers for apt's Packages and Release indexes read their text, including
 * input that is odd or cut short. Both take a stream, split it into stanzas of "Name: value"
 * fields and keep an MD5 of the bytes read, which the tests compare with a digest computed
 * separately. The package tests look at the list of records, the release tests at checksum lookup,
 * Valid-Until and date parsing. Several expected values look strange but are exact: whitespace,
 * carriage returns and a missing last line feed all matter.
 */
#include "update/CPackageParser.h"
#include "update/CReleaseParser.h"
#include "util/md5.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Uses a fresh parser per call, so no records or digest carry over between cases. A result of 0
// from scan is expected even for empty or malformed text.
CPackageParser::PackageList ParsePackages(const std::string& text, std::string* md5 = nullptr) {
    CPackageParser parser;
    std::istringstream in(text);
    EXPECT_EQ(parser.scan(in), 0);
    if (md5)
        *md5 = parser.getMD5Sum();
    return parser.getPackageList();
}

} // namespace

TEST(CPackageParser, FieldValuesTable) {
    struct Case {
        const char* text;
        const char* version;
        const char* depends;
    };
    // Exactly one character after the colon is dropped, whatever it is: "Version:1.2" loses its 1
    // and gives ".2", while two spaces leave one. A continuation line is appended with its leading
    // space, so "a" and " b" become "a b".
    const Case cases[] = {
        {"Version: 1.2\n\n", "1.2", ""},
        {"Version:1.2\n\n", ".2", ""},
        {"Version:\n\n", "", ""},
        {"Version:  1.2\n\n", " 1.2", ""},
        {"Version: 1:2.0\n\n", "1:2.0", ""}, // only the first colon separates
        {"Depends: a\n , b\n\n", "", "a , b"},
        {"Depends: a\nnonsense line\n b\n\n", "", "a b"},       // a line without colon is skipped
        {"Depends: a\r\n \r\nVersion: 1\r\n", "1\r", "a\r \r"}, // a CR line continues
    };
    for (const auto& c : cases) {
        auto list = ParsePackages(c.text);
        ASSERT_EQ(list.size(), 1u) << c.text;
        EXPECT_EQ(list.front().version, c.version) << c.text;
        EXPECT_EQ(list.front().depends, c.depends) << c.text;
        EXPECT_FALSE(list.front().selected);
        EXPECT_TRUE(list.front().files.empty());
    }
}

TEST(CPackageParser, StanzasRecordsAndDigest) {
    const std::string text = "Package: setup\nVersion: 2.0-1\nDepends: fw\nProvides: a, b\n"
                             "MD5sum: 0123\nSize: 4711\nFilename: pool/setup.deb\n\n"
                             "Package: fw\nVersion: 1\n\n\n"
                             "Version: 3"; // a stanza without Package still yields a record
    std::string md5;
    auto withFinalLf = ParsePackages(text + "\n", &md5);
    // The two blank lines in a row after the second stanza do not produce an empty record.
    ASSERT_EQ(withFinalLf.size(), 3u);
    const auto& first = withFinalLf.front();
    EXPECT_EQ(first.package, "setup");
    EXPECT_EQ(first.version, "2.0-1");
    EXPECT_EQ(first.depends, "fw");
    EXPECT_EQ(first.provides, "a, b");
    EXPECT_EQ(first.md5sum, "0123");
    EXPECT_EQ(first.size, "4711");
    EXPECT_EQ(first.filename, "pool/setup.deb");
    EXPECT_EQ(withFinalLf.back().package, "");
    EXPECT_EQ(withFinalLf.back().version, "3");
    EXPECT_EQ(md5, util::md5(text + "\n").to_string());

    // Without the final line feed the last stanza is lost, but the digest still
    // covers the exact bytes.
    auto withoutFinalLf = ParsePackages(text, &md5);
    EXPECT_EQ(withoutFinalLf.size(), 2u);
    EXPECT_EQ(md5, util::md5(text).to_string());

    // CRLF text: the lines that look empty hold a CR and end nothing; only the final
    // line feed does, so both stanzas run together.
    auto crlf = ParsePackages("Package: a\r\n\r\nPackage: b\r\n\r\n", &md5);
    ASSERT_EQ(crlf.size(), 1u);
    // A field that occurs twice in one stanza has its values joined, here "a\r" and "b\r"; the
    // lines holding only a CR add nothing.
    EXPECT_EQ(crlf.front().package, "a\rb\r");
    EXPECT_EQ(md5, util::md5("Package: a\r\n\r\nPackage: b\r\n\r\n").to_string());

    // Empty input gives no records but still sets the digest, replacing the one from the call
    // before.
    EXPECT_TRUE(ParsePackages("", &md5).empty());
    EXPECT_EQ(md5, util::md5("").to_string());
}

TEST(CPackageParser, BadStreamKeepsPreviousDigestAndClearEmpties) {
    CPackageParser parser;
    std::istringstream first("Package: a\n\n");
    parser.scan(first);
    std::string before = parser.getMD5Sum();
    std::istringstream bad("Package: b\n\n");
    // A stream that has already failed yields nothing to read, and the scan must then leave both
    // the earlier digest and the earlier record alone.
    bad.setstate(std::ios::failbit);
    parser.scan(bad);
    EXPECT_EQ(parser.getMD5Sum(), before);
    EXPECT_EQ(parser.getPackageList().size(), 1u);
    parser.clear();
    EXPECT_TRUE(parser.getPackageList().empty());
}

TEST(CReleaseParser, CheckSumsTable) {
    // Each entry is digest, size and name. The Packages path is listed twice, with 1s and then 4s,
    // and the lookup must give the later one.
    std::istringstream in("Origin: Vorlix\nSuite: stable\n"
                          "MD5Sum:\n"
                          " 11111111111111111111111111111111 100 main/binary-i386/Packages\n"
                          " 22222222222222222222222222222222 200 main/binary-i386/Release\n"
                          " 33333333333333333333333333333333 300\n"
                          " 44444444444444444444444444444444 400 main/binary-i386/Packages\n"
                          "SHA1:\n"
                          " 5555 500 other\n"
                          "\n");
    CReleaseParser release(in);
    struct Case {
        const char* name;
        const char* md5;
    };
    const Case cases[] = {
        {"main/binary-i386/Packages", "44444444444444444444444444444444"}, // the last one wins
        {"main/binary-i386/Release", "22222222222222222222222222222222"},
        {"binary-i386/Packages", ""}, // other directory prefix
        {"300", ""},                  // a two-word line adds nothing
        {"other", ""},                // only the MD5Sum field counts
        {"", ""},
    };
    // An unknown name gives an empty string and not an error, so callers have to treat empty as
    // "not listed".
    for (const auto& c : cases)
        EXPECT_EQ(release.getCheckSum(c.name), c.md5) << c.name;
}

TEST(CReleaseParser, StanzaWithoutFinalLineFeedIsNotRead) {
    std::istringstream in("MD5Sum:\n aaaa 1 x");
    CReleaseParser release(in);
    // With a closing line feed this lookup would give "aaaa". A truncated index thus loses its
    // entries, although the digest still covers every byte.
    EXPECT_EQ(release.getCheckSum("x"), "");
    EXPECT_EQ(release.getMD5Sum(), util::md5("MD5Sum:\n aaaa 1 x").to_string());
}

TEST(CReleaseParser, ValidUntilIsTakenAsWritten) {
    std::istringstream without("Origin: Vorlix\nMD5Sum:\n aaaa 1 x\n\n");
    EXPECT_FALSE(CReleaseParser(without).getValidUntil());
    std::istringstream with(
        "Origin: Vorlix\nValid-Until: Sat, 01 Jan 2000 00:00:00 UTC\nMD5Sum:\n aaaa 1 x\n\n");
    EXPECT_EQ(CReleaseParser(with).getValidUntil(), std::string("Sat, 01 Jan 2000 00:00:00 UTC"));
    std::istringstream empty("Valid-Until:\n\n");
    // An empty field is present with an empty value, which differs from the missing field in the
    // first case.
    EXPECT_EQ(CReleaseParser(empty).getValidUntil(), std::string(""));
}

TEST(CReleaseParser, DatesAsAptWritesThem) {
    using boost::posix_time::time_from_string;
    struct Case {
        const char* text;
        const char* utc; // empty: refused
    };
    // The zone offset is subtracted to reach UTC: 11:00 at +0130 is 09:30, and 23:30 at -0045 is
    // 00:15 on the next day. Second 60 is accepted and rolls over into the next minute, here into
    // a new year, while 61 is refused. Runs of blanks are tolerated, but names are case-sensitive
    // and an offset needs all four digits.
    const Case cases[] = {
        {"Sat, 01 Jan 2000 00:00:00 UTC", "2000-01-01 00:00:00"},
        {"Thu, 17 Dec 2026 09:32:09 +0000", "2026-12-17 09:32:09"},
        {"Tue, 05 Mar 2024 11:00:00 +0130", "2024-03-05 09:30:00"},
        {"Mon, 04 Mar 2024 23:30:00 -0045", "2024-03-05 00:15:00"},
        {"5 Mar 2024 10:00:00 GMT", "2024-03-05 10:00:00"},     // no weekday, one-digit day
        {"Sat, 31 Dec 2016 23:59:60 Z", "2017-01-01 00:00:00"}, // a leap second
        {"  Sat,  01 Jan 2000\t00:00:00 UTC ", "2000-01-01 00:00:00"},
        {"Fri, 31 Dec 9999 23:59:59 UTC", "9999-12-31 23:59:59"},
        {"", ""},
        {"Sat, 01 Jan 2000 00:00:00", ""},        // no zone
        {"Sat, 01 Jan 2000 00:00:00 CET", ""},    // a zone name
        {"Sat, 01 Jan 2000 00:00 UTC", ""},       // no seconds
        {"Sat 01 Jan 2000 00:00:00 UTC", ""},     // weekday without comma
        {"Sam, 01 Jan 2000 00:00:00 UTC", ""},    // not an English weekday
        {"Sat, 01 Januar 2000 00:00:00 UTC", ""}, // not an English month
        {"Sat, 01 jan 2000 00:00:00 UTC", ""},
        {"Sat, 31 Feb 2000 00:00:00 UTC", ""}, // no such day
        {"Sat, 00 Jan 2000 00:00:00 UTC", ""},
        {"Sat, 001 Jan 2000 00:00:00 UTC", ""},
        {"Sat, 01 Jan 00 00:00:00 UTC", ""},   // two-digit year
        {"Sat, 01 Jan 1399 00:00:00 UTC", ""}, // before the calendar
        {"Sat, 01 Jan 2000 24:00:00 UTC", ""},
        {"Sat, 01 Jan 2000 00:60:00 UTC", ""},
        {"Sat, 01 Jan 2000 00:00:61 UTC", ""},
        {"Sat, 01 Jan 2000 +0:00:00 UTC", ""},
        {"Sat, 01 Jan 2000 00:00:00 +2400", ""},
        {"Sat, 01 Jan 2000 00:00:00 +01", ""},
        {"Sat, 01 Jan 2000 00:00:00 UTC x", ""}, // something after
        {"Sat, 01 Jan 2000 00:00:00 UTC\x01", ""},
    };
    for (const auto& c : cases) {
        boost::posix_time::ptime time;
        const bool read = CReleaseParser::parseDate(c.text, time);
        EXPECT_EQ(read, *c.utc != 0) << c.text;
        // Both conditions are needed: a refused date leaves no time to compare, and
        // time_from_string cannot take the empty text of a case that was wrongly accepted.
        if (read && *c.utc) {
            EXPECT_EQ(time, time_from_string(c.utc)) << c.text;
        }
    }
}
