// The order in which a NIC's queued requests go out.
#include "monitor/CSendQueue.h"

#include "packet/TestFrames.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const CMACAddress kNic(0x02, 0, 0, 0, 0, 0x10);

CMACAddress Station(unsigned char last) {
    return CMACAddress(0x02, 0, 0, 0, 0, last);
}

struct Queued {
    CMACAddress destination;
    uint64_t standing;
};

// The destinations in the order the frames leave the queue.
std::vector<CMACAddress> Order(const std::vector<Queued>& pushed) {
    CSendQueue queue;
    for (const Queued& frame : pushed)
        queue.Push(frame.destination, frame.standing,
                   std::make_unique<vxtest::TestFrame>(frame.destination, kNic, 0x88E1));
    EXPECT_EQ(queue.Size(), pushed.size());
    std::vector<CMACAddress> order;
    while (std::unique_ptr<IPacket> frame = queue.Pop())
        order.push_back(CMACAddress(frame->Data()));
    EXPECT_TRUE(queue.Empty());
    return order;
}

} // namespace

TEST(CSendQueue, GroupAddressesFirstThenByStandingThenThoseWithoutEachInTheOrderTheyCame) {
    const CMACAddress all = CMACAddress::Broadcast();
    const CMACAddress group(0x01, 0x80, 0xC2, 0, 0, 0x0E);
    const struct {
        const char* name;
        std::vector<Queued> pushed;
        std::vector<CMACAddress> sent;
    } cases[] = {
        {"a greater standing before a lesser one, whatever the address",
         {{Station(1), 10}, {Station(9), 30}, {Station(5), 20}},
         {Station(9), Station(5), Station(1)}},
        {"group addresses first, in the order they came",
         {{Station(1), 10}, {all, 0}, {group, 0}, {all, 0}},
         {all, group, all, Station(1)}},
        {"a station without standing last", {{Station(2), 0}, {Station(1), 50}}, {Station(1), Station(2)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Order(c.pushed), c.sent) << c.name;
}

TEST(CSendQueue, RequestsOfOneStandingGoInTheOrderTheyCame) {
    const Queued pushed[] = {
        {Station(1), 5}, {Station(2), 5}, {Station(1), 5}, {Station(3), 0}, {Station(4), 0}};
    CSendQueue queue;
    unsigned char marker = 0;
    for (const Queued& frame : pushed)
        queue.Push(frame.destination, frame.standing,
                   std::make_unique<vxtest::TestFrame>(frame.destination, kNic, 0x88E1,
                                                       std::vector<unsigned char>{++marker}));
    std::string markers;
    while (std::unique_ptr<IPacket> frame = queue.Pop())
        markers += std::to_string(frame->Data()[14]);
    EXPECT_EQ(markers, "12345");
    EXPECT_EQ(queue.Pop(), nullptr);
}
