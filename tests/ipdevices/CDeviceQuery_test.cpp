// The time of one device query on a fake clock: each fake GET moves the clock by as long as
// its device would keep the request busy.
#include "ipdevices/CDeviceQuery.h"

#include "support/FakeClock.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// How a device answers one try: the result, and how long it holds the request.
using Behaviour = std::function<bool(const DeviceGet& request, int& status, std::string& body, int attempt,
                                     vxtest::FakeClock& clock)>;

bool Trickles(const DeviceGet& request, int& status, std::string&, int, vxtest::FakeClock& clock) {
    status = 200; // the status line came; the rest comes a byte at a time, never idle long
    clock.Advance(request.deadlineMs);
    return false;
}

bool StaysSilent(const DeviceGet& request, int&, std::string&, int, vxtest::FakeClock& clock) {
    clock.Advance(std::min(request.idleMs, request.deadlineMs));
    return false;
}

bool Refuses(const DeviceGet&, int&, std::string&, int, vxtest::FakeClock&) {
    return false;
}

bool AnswersNotFound(const DeviceGet&, int& status, std::string& body, int, vxtest::FakeClock& clock) {
    clock.Advance(10);
    status = 404;
    body = "no";
    return true;
}

bool AnswersTheThirdTry(const DeviceGet&, int& status, std::string& body, int attempt, vxtest::FakeClock&) {
    if (attempt < 3)
        return false;
    status = 200;
    body = "settings";
    return true;
}

// Five tries of 5 s idle time, 500 ms apart, 10 s for the whole query.
CDeviceQuery::Pace Pace() {
    CDeviceQuery::Pace pace;
    pace.attempts = 5;
    pace.idleMs = 5000;
    pace.pauseMs = 500;
    pace.deadlineMs = 10000;
    return pace;
}

TEST(CDeviceQuery, TriesEndAtTheDeadlineOfTheWholeQuery) {
    const struct {
        const char* device;
        Behaviour behaviour;
        std::vector<unsigned long> deadlines; // given to each try: what is left of the query
        uint64_t elapsed;
        bool answered;
    } cases[] = {
        {"trickles", Trickles, {10000}, 10000, false},
        {"stays silent", StaysSilent, {10000, 4500}, 10000, false},
        {"refuses", Refuses, {10000, 9500, 9000, 8500, 8000}, 2000, false},
        {"answers 404", AnswersNotFound, {10000, 9490, 8980, 8470, 7960}, 2050, false},
        {"answers the third try", AnswersTheThirdTry, {10000, 9500, 9000}, 1000, true},
    };
    for (const auto& c : cases) {
        vxtest::FakeClock clock;
        std::atomic<bool> stop{false};
        std::vector<unsigned long> deadlines;
        int attempt = 0;
        auto get = [&](const DeviceGet& request, int& status, std::string& body) {
            deadlines.push_back(request.deadlineMs);
            EXPECT_EQ(request.cancel, &stop);
            EXPECT_EQ(request.idleMs, 5000u);
            return c.behaviour(request, status, body, ++attempt, clock);
        };
        auto pause = [&](unsigned long ms) {
            clock.Advance(ms);
            return true;
        };
        const uint64_t start = clock.Now();
        const CDeviceQuery query(Pace(), clock.AsFunction(), get, stop, pause);
        std::string body = "before";
        std::vector<int> statuses;
        EXPECT_EQ(query.Get(DeviceGet(), body, [&](int status, size_t) { statuses.push_back(status); }),
                  c.answered)
            << c.device;
        EXPECT_EQ(deadlines, c.deadlines) << c.device;
        EXPECT_EQ(statuses.size(), c.deadlines.size()) << c.device;
        EXPECT_EQ(clock.Now() - start, c.elapsed) << c.device;
        EXPECT_EQ(body, c.answered ? "settings" : "before") << c.device;
    }
}

// Everything one record is asked shares the deadline: after a trickling answer nothing
// is left for the next request, and a stop ends the tries at once.
TEST(CDeviceQuery, RequestsOfOneQueryShareItsTimeAndStopEndsThem) {
    vxtest::FakeClock clock;
    std::atomic<bool> stop{false};
    int tries = 0;
    Behaviour behaviour = Trickles;
    auto get = [&](const DeviceGet& request, int& status, std::string& body) {
        ++tries;
        return behaviour(request, status, body, tries, clock);
    };
    std::string body;
    const CDeviceQuery query(Pace(), clock.AsFunction(), get, stop, [](unsigned long) { return true; });
    EXPECT_FALSE(query.Get(DeviceGet(), body));
    EXPECT_EQ(query.RemainingMs(), 0u);
    EXPECT_FALSE(query.Get(DeviceGet(), body));
    EXPECT_EQ(tries, 1);

    // A shutdown during the first try: no pause, no further try.
    tries = 0;
    bool paused = false;
    behaviour = [&stop](const DeviceGet&, int&, std::string&, int, vxtest::FakeClock&) {
        stop = true;
        return false;
    };
    const CDeviceQuery stopped(Pace(), clock.AsFunction(), get, stop, [&](unsigned long) {
        paused = true;
        return true;
    });
    EXPECT_FALSE(stopped.Get(DeviceGet(), body));
    EXPECT_EQ(tries, 1);
    EXPECT_FALSE(paused);
}

} // namespace
