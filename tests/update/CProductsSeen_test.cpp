#include "update/CProductsSeen.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace {

using Time = CProductsSeen::Time;

const Time kStart = boost::posix_time::time_from_string("2024-03-05 10:00:00");
const char kStartText[] = "1709632800"; // kStart in seconds since 1970

Time At(int seconds) {
    return kStart + boost::posix_time::seconds(seconds);
}

std::string Invented(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "Fake%04d", n);
    return name;
}

} // namespace

TEST(CProductsSeen, NamesThatCannotBeAWordOfALineAreRefused) {
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"AdapterX", true},
        {"zrv-deviceapi", true},
        {"Adapter\xc3\xa9", true}, // UTF-8 beyond ASCII
        {std::string(256, 'p'), true},
        {std::string(257, 'p'), false},
        {"", false},
        {"Adapter X", false},
        {" AdapterX", false},
        {"Adapter\tX", false},
        {"Adapter\nX", false},
        {"Adapter\rX", false},
        {std::string("Adapter\0X", 9), false},
        {"Adapter\x01X", false},
        {"Adapter\x7fX", false},
    };
    CProductsSeen products;
    for (const auto& c : cases) {
        EXPECT_EQ(CProductsSeen::IsProductName(c.name), c.accepted) << c.name;
        EXPECT_EQ(products.Note(c.name, kStart) == CProductsSeen::eAdded, c.accepted) << c.name;
    }
    EXPECT_EQ(products.Size(), 4u);
}

TEST(CProductsSeen, WhenFullTheNameSeenLongestAgoGivesWay) {
    CProductsSeen products;
    // Names 0 .. 1023: the first 512 at the same second, the rest one second apart.
    for (int n = 0; n < 1024; ++n)
        EXPECT_EQ(products.Note(Invented(n), At(n < 512 ? 0 : n)), CProductsSeen::eAdded);
    // Seen again, name 0 is no longer the oldest.
    EXPECT_EQ(products.Note(Invented(0), At(2000)), CProductsSeen::eKnown);
    EXPECT_EQ(products.Size(), 1024u);

    // Of the names seen at the same time, the one added first goes first.
    EXPECT_EQ(products.Note("AdapterX", At(2001)), CProductsSeen::eReplaced);
    EXPECT_EQ(products.Note("AdapterY", At(2002)), CProductsSeen::eReplaced);
    const auto names = products.Names();
    EXPECT_EQ(names.size(), 1024u);
    EXPECT_EQ(names.count(Invented(0)), 1u);
    EXPECT_EQ(names.count(Invented(1)), 0u);
    EXPECT_EQ(names.count(Invented(2)), 0u);
    EXPECT_EQ(names.count(Invented(3)), 1u);
    EXPECT_EQ(names.count("AdapterX"), 1u);

    // 1,100 new names on top leave only the newest 1,024.
    for (int n = 2000; n < 3100; ++n)
        products.Note(Invented(n), At(5000));
    EXPECT_EQ(products.Size(), 1024u);
    EXPECT_EQ(products.Names().count(Invented(2075)), 0u);
    EXPECT_EQ(products.Names().count(Invented(2076)), 1u);
    EXPECT_EQ(products.Entries().front().first, Invented(2076));
}

TEST(CProductsSeen, FileTextReadsBackTheSame) {
    CProductsSeen products;
    products.Note("Beta", At(0));
    products.Note("Alpha", At(5));
    products.Note("Gamma", kStart + boost::posix_time::milliseconds(7500)); // whole seconds kept
    products.Note("Beta", At(9));
    const std::string text = products.Format();
    EXPECT_EQ(text, "Beta\t1709632809\nAlpha\t1709632805\nGamma\t1709632807\n"); // in the order added

    CProductsSeen loaded;
    EXPECT_EQ(loaded.Parse(text, At(100)), 0u);
    EXPECT_EQ(loaded.Entries(), products.Entries());
    EXPECT_EQ(loaded.Format(), text);
}

TEST(CProductsSeen, OlderFileFormAndBrokenLines) {
    CProductsSeen products;
    const std::string text = "Beta\n"                         // a name only: the load time
                             "  Alpha  \r\n"                  // blanks around a line go
                             "\n"                             //
                             "Gamma\t1709632700\n"            //
                             "Delta\t99999999999\n"           // later than now: now
                             "Two words\n"                    // not a name
                             "Epsilon\t12x\n"                 // not a time
                             "Zeta\t-5\n"                     //
                             "Eta\t18446744073709551616\n"    // too large
                             "Theta\t253402300800\n"          // past the calendar
                             "\t1709632700\n"                 // no name
                             + std::string(300, 'n') + "\n" + //
                             "Kappa";                         // without a final line feed
    EXPECT_EQ(products.Parse(text, kStart), 7u);
    const std::vector<std::pair<std::string, Time>> expected = {
        {"Beta", kStart}, {"Alpha", kStart}, {"Gamma", At(-100)}, {"Delta", kStart}, {"Kappa", kStart}};
    EXPECT_EQ(products.Entries(), expected);
    EXPECT_EQ(products.Format().substr(0, 16), std::string("Beta\t") + kStartText + "\n");
}
