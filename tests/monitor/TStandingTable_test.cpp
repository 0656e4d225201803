// A capped table on a register of standing, driven second by second as the monitor drives
// its tables: stations that answer are admitted and published while there is room, a full
// table gives a place only to a station of greater standing, and a station unheard for its
// vanish age leaves.
#include "monitor/TStandingTable.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const uint64_t kVanishSeconds = 15;
const uint64_t kVanish = kVanishSeconds * 1000;
const uint64_t kGrace = 75000;

using Table = TStandingTable<char>;

// Stations named by letters on a table of `places`.
class Segment {
public:
    explicit Segment(size_t places)
        : m_places(places), m_clock(std::make_shared<util::CStandingClock>(m_source.AsFunction())),
          m_run(m_clock), m_standings(100, m_clock), m_table(m_standings, kGrace) {}

    // One second: the letters answer, then those unheard for the vanish age leave.
    void Second(const std::string& answering) {
        for (char station : answering)
            Answer(station);
        std::vector<char> gone;
        m_table.ForEach([&](char station, const Table::Entry&) {
            if (m_second - m_heard[station] >= static_cast<int64_t>(kVanishSeconds))
                gone.push_back(station);
        });
        for (char station : gone)
            m_table.Erase(station);
        ++m_second;
        m_source.Advance(1000);
    }

    std::string Listed() const {
        std::string listed;
        m_table.ForEach([&](char station, const Table::Entry&) { listed += station; });
        return listed;
    }
    const std::string& Displaced() const { return m_displaced; }
    uint64_t Standing(char station) const { return m_standings.Standing(station); }

    // What a refresh does: the table goes, and no monitor runs for a while.
    void Refresh(uint64_t gapMs) {
        m_table = Table(m_standings, kGrace);
        m_run = util::CStandingClock::CRun(nullptr);
        m_source.Advance(gapMs);
        m_run = util::CStandingClock::CRun(m_clock);
    }

private:
    void Answer(char station) {
        m_heard[station] = m_second;
        if (m_table.Contains(station)) {
            m_table.Hear(station, m_second, kVanish);
            return;
        }
        if (m_table.Size() >= m_places) {
            const char* victim = m_table.GivingWayTo(station, station);
            if (!victim)
                return;
            m_displaced += *victim;
            m_table.Erase(*victim);
        }
        m_table.Admit(station, m_second);
        m_table.Publish(station, kVanish);
    }

    size_t m_places;
    vxtest::FakeClock m_source{0};
    std::shared_ptr<util::CStandingClock> m_clock;
    util::CStandingClock::CRun m_run;
    util::TStandingRegister<char> m_standings;
    Table m_table;
    int64_t m_second = 0;
    std::map<char, int64_t> m_heard;
    std::string m_displaced;
};

struct Phase {
    std::string answering;
    int seconds;
};

} // namespace

// Two places. A station gets a place held only with greater standing than the lowest entry,
// and keeps it while it answers; the lowest gives way, the later of equals.
TEST(TStandingTable, AFullTableAdmitsOnlyGreaterStandingInPlaceOfTheLowest) {
    const struct {
        const char* name;
        std::vector<Phase> phases;
        std::string listed;    // at the end
        std::string displaced; // in the order they gave way
    } cases[] = {
        // A earned 15 s and left; C took its place and earned 6 s by A's return.
        {"a station listed longer returns and displaces the lowest",
         {{"ABC", 1}, {"BC", 20}, {"ABC", 6}},
         "AB",
         "C"},
        // A's 15 s are gone 90 s after it vanished.
        {"one away longer than its standing and the grace is refused",
         {{"ABC", 1}, {"BC", 110}, {"ABC", 6}},
         "BC",
         ""},
        // C earned 15 s and left; B took its place and has 15 s when C returns.
        {"equal standing keeps the entry", {{"AC", 1}, {"AB", 30}, {"ABC", 1}}, "AB", ""},
        // B and C answer 30 s each in turn: C gets a place only when B vanished and gives it
        // back each time B returns; B never gives way.
        {"two stations alternating never swap",
         {{"AB", 30}, {"AC", 30}, {"AB", 30}, {"AC", 30}, {"AB", 30}},
         "AB",
         "CC"},
        // C and D trickle for 20 s before A and B are plugged in, and come back at 120 s.
        {"a burst heard once before a real station does not outrank it later",
         {{"CD", 20}, {"", 25}, {"AB", 75}, {"ABCD", 30}},
         "AB",
         ""},
        {"a newcomer without standing is refused", {{"AB", 1}, {"ABC", 5}}, "AB", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Segment segment(2);
        for (const Phase& phase : c.phases)
            for (int second = 0; second < phase.seconds; ++second)
                segment.Second(phase.answering);
        EXPECT_EQ(segment.Listed(), c.listed);
        EXPECT_EQ(segment.Displaced(), c.displaced);
    }
}

// A refresh drops the table and stops the clock for its gap: a station listed before it
// keeps its standing and takes its place back from newcomers that filled the new table first.
TEST(TStandingTable, StandingOutlivesARefreshAndItsGap) {
    Segment segment(2);
    for (int second = 0; second < 60; ++second)
        segment.Second("A");
    const uint64_t before = segment.Standing('A');
    EXPECT_EQ(before, 60000u);
    segment.Refresh(600000);
    EXPECT_EQ(segment.Standing('A'), before) << "the gap costs nothing";
    segment.Second("BC");
    segment.Second("ABC");
    EXPECT_EQ(segment.Listed(), "AB");
    EXPECT_EQ(segment.Displaced(), "C");
}

// A full table walks its entries once for the newcomers of one millisecond; when its entries
// change within that millisecond, the next newcomer is judged on them anew.
TEST(TStandingTable, ANewcomerIsJudgedOnTheEntriesOfTheMomentWithinOneMillisecond) {
    vxtest::FakeClock source(0);
    auto clock = std::make_shared<util::CStandingClock>(source.AsFunction());
    util::CStandingClock::CRun run(clock);
    util::TStandingRegister<char> standings(100, clock);
    Table table(standings, kGrace);
    Table elsewhere(standings, kGrace); // where C earned its standing
    for (char station : std::string("AB")) {
        table.Admit(station, 0);
        table.Publish(station, kVanish);
    }
    elsewhere.Admit('C', 0);
    elsewhere.Publish('C', 5000); // heard once: it earns 5 s
    source.Advance(5000);
    elsewhere.Erase('C');
    source.Advance(5000); // A and B 10 s, C 5 s
    EXPECT_EQ(table.GivingWayTo('C', 'C'), nullptr);
    table.Erase('B');
    table.Admit('D', 0); // no standing yet, in the same millisecond
    const char* victim = table.GivingWayTo('C', 'C');
    ASSERT_NE(victim, nullptr);
    EXPECT_EQ(*victim, 'D');
}
