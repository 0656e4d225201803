// The order in which a NIC's queued requests go out.
#include "monitor/CSendQueue.h"

#include "packet/TestFrames.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const CMACAddress kNic(0x02, 0, 0, 0, 0, 0x10);

// The stations differ only in the last byte. The leading 0x02 leaves the group bit (0x01) clear,
// so they count as single stations.
CMACAddress Station(unsigned char last) {
    return CMACAddress(0x02, 0, 0, 0, 0, last);
}

const uint64_t kNone = CSendQueue::cNone;

struct Queued {
    CMACAddress destination;
    uint64_t since; // when its standing began
};

// The destinations in the order the frames leave the queue.
std::vector<CMACAddress> Order(const std::vector<Queued>& pushed) {
    // Each list gets its own queue, so the cases can't influence one another.
    CSendQueue queue;
    for (const Queued& frame : pushed)
        queue.Push(frame.destination, frame.since,
                   std::make_unique<vxtest::TestFrame>(frame.destination, kNic, 0x88E1));
    EXPECT_EQ(queue.Size(), pushed.size());
    std::vector<CMACAddress> order;
    // Pop() returns null once the queue is empty, which ends the loop. The destination is read
    // from the start of the frame itself, so the result shows the frames that left and not just
    // the queue's bookkeeping.
    while (std::unique_ptr<IPacket> frame = queue.Pop())
        order.push_back(CMACAddress(frame->Data()));
    EXPECT_TRUE(queue.Empty());
    return order;
}

} // namespace

TEST(CSendQueue, GroupAddressesFirstThenByStandingThenThoseWithoutEachInTheOrderTheyCame) {
    const CMACAddress all = CMACAddress::Broadcast();
    // The lowest bit of the first byte marks a group address, so this multicast address ranks with
    // the broadcast. In the second case it is pushed with 0 between two broadcasts without
    // standing and still leaves between them: the standing given with a group address doesn't
    // count.
    const CMACAddress group(0x01, 0x80, 0xC2, 0, 0, 0x0E);
    const struct {
        const char* name;
        std::vector<Queued> pushed;
        std::vector<CMACAddress> sent;
    } cases[] = {
        {"a standing begun earlier (greater) before a later one, whatever the address",
         {{Station(1), 30}, {Station(9), 10}, {Station(5), 20}},
         {Station(9), Station(5), Station(1)}},
        {"group addresses first, in the order they came",
         {{Station(1), 10}, {all, kNone}, {group, 0}, {all, kNone}},
         {all, group, all, Station(1)}},
        {"a station without standing last",
         {{Station(2), kNone}, {Station(1), 50}},
         {Station(1), Station(2)}},
        {"a standing begun at the clock's start goes after the groups",
         {{Station(1), 0}, {all, kNone}},
         {all, Station(1)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Order(c.pushed), c.sent) << c.name;
}

// Frames of one place, and frames of one station whatever place it had when each was queued,
// leave in the order they came.
TEST(CSendQueue, RequestsOfOnePlaceAndOfOneStationGoInTheOrderTheyCame) {
    // In the second case frame 1 waits without standing when its station gains standing 10. Frames
    // 3 and 4 would then go ahead of frame 2 with its 50, but they must not overtake frame 1, so
    // they wait behind it and the order is 2, 1, 3, 4.
    const struct {
        const char* name;
        std::vector<Queued> pushed;
        std::string sent; // the frames' numbers, from 1 in the order pushed
    } cases[] = {
        {"one place",
         {{Station(1), 5}, {Station(2), 5}, {Station(1), 5}, {Station(3), kNone}, {Station(4), kNone}},
         "12345"},
        {"a station that gained standing with a frame queued keeps behind it",
         {{Station(1), kNone}, {Station(2), 50}, {Station(1), 10}, {Station(1), 10}},
         "2134"},
    };
    for (const auto& c : cases) {
        CSendQueue queue;
        // Each frame carries its number as its payload, which starts at byte 14, after two
        // addresses of six bytes and the two-byte type. The expected text has one digit per frame,
        // so a case can hold nine frames at most.
        unsigned char marker = 0;
        for (const Queued& frame : c.pushed)
            queue.Push(frame.destination, frame.since,
                       std::make_unique<vxtest::TestFrame>(frame.destination, kNic, 0x88E1,
                                                           std::vector<unsigned char>{++marker}));
        std::string markers;
        while (std::unique_ptr<IPacket> frame = queue.Pop())
            markers += std::to_string(frame->Data()[14]);
        EXPECT_EQ(markers, c.sent) << c.name;
        EXPECT_EQ(queue.Pop(), nullptr);
    }

    // Once its earlier frames left, a station's new frames take its new place.
    CSendQueue queue;
    queue.Push(Station(1), kNone, std::make_unique<vxtest::TestFrame>(Station(1), kNic, 0x88E1));
    queue.Pop();
    queue.Push(Station(2), 20, std::make_unique<vxtest::TestFrame>(Station(2), kNic, 0x88E1));
    // Station 1 was first queued without standing. Were that place kept after its frame had left,
    // station 2 would go first; with the new standing, 10 goes before 20.
    queue.Push(Station(1), 10, std::make_unique<vxtest::TestFrame>(Station(1), kNic, 0x88E1));
    EXPECT_EQ(CMACAddress(queue.Pop()->Data()), Station(1));
}
