#include "ipdevices/TQueryLine.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// A stream of devices never asked ("N"), one more for every free slot, while devices asked
// before wait: "O2" (last given slot 5), "O1" (slot 10), and "F", which failed a moment ago
// and whose wait runs. Slots and queue places come from one counter, as the owners number
// them; each case gives up to twelve slots, one after the other.
TEST(TQueryLine, WhileDevicesAskedBeforeWaitAtLeastEveryFourthSlotGoesToTheFirstOfThem) {
    const uint64_t now = 100000;
    const struct {
        const char* what;
        bool stream;                      // new devices keep coming
        std::vector<std::string> atShare; // whose hosts hold their share throughout
        std::string order;
    } cases[] = {
        {"a stream of new devices: every fourth slot, in the order of those asked before",
         true,
         {},
         "N N N O2 N N N O1 N N N N"},
        {"the first asked before whose hosts may take a slot", true, {"O2"}, "N N N O1 N N N N N N N N"},
        {"without new devices: as the line orders them, the failed one last", false, {}, "O2 O1 F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t sequence = 100;
        std::map<std::string, CQueryTurn> waiting;
        for (const char* name : {"O1", "O2", "F"})
            waiting[name] = CQueryTurn();
        waiting["O2"].TakeSlot(5);
        waiting["O1"].TakeSlot(10);
        waiting["F"].TakeSlot(20);
        waiting["F"].Failed(now - 10, CQueryTurn::Backoff());
        for (auto& entry : waiting)
            entry.second.Queue(++sequence);
        TQueryLine<std::string> line;
        std::string order;
        for (int slot = 0; slot < 12; ++slot) {
            if (c.stream)
                waiting["N" + std::to_string(slot)].Queue(++sequence);
            line.Begin(now);
            for (const auto& entry : waiting) {
                const bool atShare =
                    std::find(c.atShare.begin(), c.atShare.end(), entry.first) != c.atShare.end();
                line.Offer(entry.first, entry.second, !atShare, 0);
            }
            const std::string* chosen = line.Choose();
            if (chosen == nullptr)
                break;
            const std::string name = *chosen;
            waiting.erase(name);
            line.Given();
            order += (order.empty() ? "" : " ") + (name[0] == 'N' ? std::string("N") : name);
        }
        EXPECT_EQ(order, c.order);
    }
}

} // namespace
