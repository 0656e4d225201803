// The updater's product list: names from the LAN, bounded, persisted and refreshed.
#include "UpdaterFixture.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using updatetest::UpdaterTest;

namespace {

std::string Invented(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "Fake%04d", n);
    return name;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace

TEST_F(UpdaterTest, InventedProductsGiveWayToARealProductSeenAfterThem) {
    Start();
    SeeProducts({"AdapterQ"});
    Advance(1);
    std::vector<std::string> batch;
    for (int n = 0; n < 550; ++n)
        batch.push_back(Invented(n));
    SeeProducts(batch); // all at the same second
    for (int n = 550; n < 1100; ++n) {
        Advance(1);
        if (n == 800)
            SeeProducts({"AdapterQ", Invented(n)}); // a real product seen again
        else
            SeeProducts({Invented(n)});
    }
    const std::set<std::string> seen = Updater().ProductsSeen();
    EXPECT_EQ(seen.size(), 1024u);
    EXPECT_EQ(seen.count("AdapterQ"), 1u);
    EXPECT_EQ(seen.count(Invented(76)), 0u); // the oldest, of equal times the first added
    EXPECT_EQ(seen.count(Invented(77)), 1u);
    EXPECT_EQ(seen.count(Invented(1099)), 1u);
    EXPECT_EQ(Count(m_log.Text(), "[autoupdates] product list full"), 1u);

    // The flood's own check finds nothing.
    Advance(61);
    ASSERT_TRUE(
        RunUntil([&] { return m_log.Has("[autoupdates] new product(s) seen, starting check thread\n"); }));
    ASSERT_TRUE(RunUntil([&] { return m_log.Has("[autoupdates] no updates available\n"); }));
    EXPECT_FALSE(m_log.Has("vx-manuals"));

    // A real product seen after the flood still gets in and is checked for.
    SeeProducts({"AdapterM"});
    EXPECT_EQ(Updater().ProductsSeen().count("AdapterM"), 1u);
    Advance(61);
    ASSERT_TRUE(RunUntil([&] {
        return m_log.Has("[autoupdates] selecting package vx-manuals for download\n");
    })) << m_log.TextWithoutTimes().substr(0, 4000);
    ASSERT_TRUE(RunUntil([&] { return !vxtest::ReadFile(Cache("manuals/manuals.txt")).empty(); }));
}

TEST_F(UpdaterTest, ProductNamesThatCannotBeALineAreRefused) {
    Start();
    const std::vector<std::string> products = {"Adapter Q", "Adapter\tQ", "Adapter\x01Q",
                                               std::string(257, 'p'), "AdapterQ"};
    SeeProducts(products);
    SeeProducts(products);
    EXPECT_EQ(Updater().ProductsSeen(), std::set<std::string>{"AdapterQ"});
    EXPECT_EQ(vxtest::ReadFile(Cache("products.txt")), "AdapterQ\t1709632800\n");
    // Logged once, however often they come.
    EXPECT_EQ(Count(m_log.Text(), "[autoupdates] product name refused"), 1u);
    EXPECT_TRUE(m_log.Has("[autoupdates] product name refused, further ones are not logged: Adapter Q\n"));
}

TEST_F(UpdaterTest, ProductFileIsWrittenAtMostOncePerPeriodAndAtTheEnd) {
    m_options.productSavePeriod = 500ms;
    const std::string file = Cache("products.txt");
    Start();
    SeeProducts({"P1"});
    EXPECT_EQ(vxtest::ReadFile(file), "P1\t1709632800\n"); // the first change is written at once
    const auto firstWrite = std::chrono::steady_clock::now();

    // Changes within the period wait for its end and go in one write.
    Advance(1);
    SeeProducts({"P1", "P2"});
    SeeProducts({"P1", "P2", "P3"});
    EXPECT_EQ(vxtest::ReadFile(file), "P1\t1709632800\n");
    ASSERT_TRUE(RunUntil([&] { return vxtest::ReadFile(file).find("P3") != std::string::npos; }));
    EXPECT_GE(std::chrono::steady_clock::now() - firstWrite, 500ms);
    EXPECT_EQ(vxtest::ReadFile(file), "P1\t1709632801\nP2\t1709632801\nP3\t1709632801\n");

    // A name seen again is no new name: its time goes with the next write.
    Advance(5);
    SeeProducts({"P2"});
    RunFor(700ms);
    EXPECT_EQ(vxtest::ReadFile(file), "P1\t1709632801\nP2\t1709632801\nP3\t1709632801\n");
    // A change that waits for its turn is written when the updater ends.
    SeeProducts({"P4"});
    Advance(1);
    SeeProducts({"P5"});
    Stop();
    const std::string saved =
        "P1\t1709632801\nP2\t1709632806\nP3\t1709632801\nP4\t1709632806\nP5\t1709632807\n";
    EXPECT_EQ(vxtest::ReadFile(file), saved);

    // What was saved reads back the same, and nothing changed is written again.
    Advance(100);
    Start();
    EXPECT_EQ(Updater().ProductsSeen(), (std::set<std::string>{"P1", "P2", "P3", "P4", "P5"}));
    Stop();
    EXPECT_EQ(vxtest::ReadFile(file), saved);
}
