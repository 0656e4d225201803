#include "util/TStandingRegister.h"

#include "support/FakeClock.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using Register = util::TStandingRegister<int>;

namespace {

const int kStation = 1;

// A register on a fake clock that runs from the start.
struct Standings {
    explicit Standings(size_t bound = 100)
        : clock(std::make_shared<util::CStandingClock>(source.AsFunction())), run(clock),
          standings(bound, clock) {}

    vxtest::FakeClock source{0};
    std::shared_ptr<util::CStandingClock> clock;
    util::CStandingClock::CRun run;
    Register standings;
};

} // namespace

// What a key earns and loses, in ms: only while published and heard within its age, once
// however many tables publish it; from when no table publishes it and its last hearing ran
// out, nothing for the grace, then a millisecond per millisecond down to none; nothing while
// no monitor runs.
TEST(TStandingRegister, EarnsWhilePublishedAndHeardKeepsItForTheGraceThenLosesIt) {
    using Step = std::function<void(Standings&)>;
    const auto hold = [](Standings& s) { s.standings.Hold(kStation); };
    const auto publish = [](uint64_t age) {
        return [age](Standings& s) { s.standings.Publish(kStation, age); };
    };
    const auto hear = [](uint64_t age) { return [age](Standings& s) { s.standings.Hear(kStation, age); }; };
    const auto unpublish = [](uint64_t grace) {
        return [grace](Standings& s) { s.standings.Unpublish(kStation, grace); };
    };
    const auto wait = [](uint64_t ms) { return [ms](Standings& s) { s.source.Advance(ms); }; };
    const auto heardEverySecond = [](int seconds) {
        return [seconds](Standings& s) {
            for (int second = 0; second < seconds; ++second) {
                s.source.Advance(1000);
                s.standings.Hear(kStation, 15000);
            }
        };
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        uint64_t standing;
    } cases[] = {
        {"published and heard every second for a minute",
         {hold, publish(15000), heardEverySecond(60)},
         60000},
        {"one hearing earns its age at most", {hold, publish(15000), wait(40000)}, 15000},
        {"heard again within its age, it earns on",
         {hold, publish(15000), wait(10000), hear(15000), wait(10000)},
         20000},
        {"a scan entry, heard but never published, earns nothing", {hold, hear(15000), wait(30000)}, 0},
        {"two tables publishing it earn once",
         {hold, hold, publish(30000), publish(30000), wait(20000)},
         20000},
        {"one of two tables stops publishing it: it earns on",
         {hold, hold, publish(30000), publish(30000), wait(10000), unpublish(75000), wait(10000)},
         20000},
        {"away: kept for the grace",
         {hold, publish(15000), wait(15000), unpublish(75000), wait(75000)},
         15000},
        {"away: then lost second by second",
         {hold, publish(15000), wait(15000), unpublish(75000), wait(79000)},
         11000},
        {"away longer than its standing and the grace: none",
         {hold, publish(15000), wait(15000), unpublish(75000), wait(90000)},
         0},
        {"back from away: it earns from what was left",
         {hold, publish(15000), wait(15000), unpublish(75000), wait(79000), publish(15000), wait(5000)},
         16000},
        {"no longer published, its last hearing still earns its age, then it is away",
         {hold, publish(15000), wait(5000), unpublish(75000), wait(86000)},
         14000},
        {"no monitor runs: nothing earned, nothing lost",
         {hold, publish(15000), wait(5000), [](Standings& s) { s.run = util::CStandingClock::CRun(nullptr); },
          wait(600000), [](Standings& s) { s.run = util::CStandingClock::CRun(s.clock); }, wait(5000)},
         10000},
    };
    for (const auto& c : cases) {
        Standings s;
        for (const Step& step : c.steps)
            step(s);
        EXPECT_EQ(s.standings.Standing(kStation), c.standing) << c.name;
    }
}

// Past its bound the register forgets keys no table holds: first those without standing,
// then the lowest standing; a held key never, whatever its standing.
TEST(TStandingRegister, PastItsBoundForgetsTheLowestStandingThatNoTableHolds) {
    Standings s(4);
    Register& r = s.standings;
    // 1 and 2 were listed, 1 the longer, and left; 3 is held without standing.
    for (int key : {1, 2, 3})
        r.Hold(key);
    r.Publish(1, 60000);
    s.source.Advance(20000);
    r.Publish(2, 60000);
    s.source.Advance(10000);
    for (int key : {1, 2}) {
        r.Unpublish(key, 75000);
        r.Release(key);
    }
    // 4 came and went without standing.
    r.Hold(4);
    r.Release(4);
    EXPECT_EQ(r.Size(), 4u);

    r.Hold(5);
    EXPECT_EQ(r.Size(), 4u) << "the key without standing goes first";
    EXPECT_EQ(r.Standing(2), 10000u);
    r.Hold(6);
    EXPECT_EQ(r.Standing(2), 0u) << "then the lowest standing";
    EXPECT_EQ(r.Standing(1), 30000u) << "listed longest, it is kept";
    r.Hold(7);
    EXPECT_EQ(r.Standing(1), 0u);
    r.Hold(8);
    EXPECT_EQ(r.Size(), 5u) << "held keys are never forgotten";
    r.Release(8);
    EXPECT_EQ(r.Size(), 4u);
}

// When a key's standing began: put while it is published and heard, later once its hearings
// ran out; none for a key without standing that no table publishes.
TEST(TStandingRegister, WhenAStandingBeganStaysPutWhilePublishedAndHeard) {
    Standings s;
    Register& r = s.standings;
    const uint64_t none = Register::cNone;
    EXPECT_EQ(r.Since(kStation, s.clock->Now()), none) << "unknown";
    s.source.Advance(1000);
    r.Hold(kStation);
    EXPECT_EQ(r.Since(kStation, s.clock->Now()), none) << "held, never published";
    r.Publish(kStation, 15000);
    EXPECT_EQ(r.Since(kStation, s.clock->Now()), 1000u) << "published now";
    for (int second = 0; second < 30; ++second) {
        s.source.Advance(1000);
        r.Hear(kStation, 15000);
        EXPECT_EQ(r.Since(kStation, s.clock->Now()), 1000u);
    }
    s.source.Advance(20000); // 5 s past its last hearing's age
    EXPECT_EQ(r.Since(kStation, s.clock->Now()), 6000u);
}
