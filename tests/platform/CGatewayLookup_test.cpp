/*
 * Checks how default gateways and their hardware addresses are found. Two tests feed hand-written
 * route and neighbour tables from a temporary folder to the parser. The third needs root and runs
 * the whole lookup in a network namespace linked to a second one that acts as the router.
 */
#include "platform/CGatewayLookup.h"

#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const char kRouteHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const char kArpHeader[] = "IP address       HW type     Flags       HW address            Mask     Device\n";

// Returns the address in network byte order as it lies in memory. Text that is no address gives 0,
// the same as 0.0.0.0.
uint32_t Address(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

// A route line as the kernel writes it: addresses as the raw 32-bit values in hex.
std::string Route(const char* name, const char* destination, const char* gateway, int flags,
                  const char* mask) {
    char line[256];
    snprintf(line, sizeof line, "%s\t%08X\t%08X\t%04X\t0\t0\t100\t%08X\t0\t0\t0\n", name,
             Address(destination), Address(gateway), flags, Address(mask));
    return line;
}

} // namespace

// In the flags 1 means the route is up and 2 that it goes through a gateway, so only 3 qualifies
// here, and only with destination and mask 0.0.0.0.
TEST(GatewayLookup, DefaultRoutesThroughAGatewayGiveTheirGatewaysOnceEachInTableOrder) {
    vxtest::TempDir dir;
    dir.Write("route", std::string(kRouteHeader) + Route("eth1", "0.0.0.0", "192.168.7.1", 3, "0.0.0.0") +
                           Route("eth0", "192.168.7.0", "0.0.0.0", 1, "255.255.255.0") + // on-link
                           Route("eth0", "0.0.0.0", "10.0.0.1", 3, "0.0.0.0") +
                           Route("eth2", "0.0.0.0", "192.168.7.1", 3, "0.0.0.0") +   // same gateway again
                           Route("eth3", "0.0.0.0", "10.9.9.9", 2, "0.0.0.0") +      // not up
                           Route("eth4", "10.1.0.0", "10.1.0.1", 3, "255.255.0.0") + // not a default
                           "eth5\tgarbage\n\n");
    const platform::CGatewayLookup lookup(dir.File("route"), dir.File("arp"));
    // The gateway of eth1 comes first as in the table, and its repeat on eth2 adds nothing.
    EXPECT_EQ(lookup.DefaultGateways(), (std::vector<uint32_t>{Address("192.168.7.1"), Address("10.0.0.1")}));
    // A missing table gives an empty list, not an error.
    EXPECT_TRUE(platform::CGatewayLookup(dir.File("missing"), dir.File("arp")).DefaultGateways().empty());
}

TEST(GatewayLookup, OnlyCompleteNeighbourEntriesGiveAHardwareAddress) {
    vxtest::TempDir dir;
    dir.Write("arp", std::string(kArpHeader) +
                         "192.168.7.1      0x1         0x2         02:56:58:aa:bb:01     *        eth1\n"
                         "10.0.0.1         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
                         "10.0.0.12        0x1         0x2         02:56:58:aa:bb:0c     *        eth0\n");
    // No route table is written here, since HardwareAddress needs only the neighbour table.
    const platform::CGatewayLookup lookup(dir.File("route"), dir.File("arp"));
    // Flag 0x2 marks a finished entry. The one with 0x0 holds a zero address that must not be
    // returned.
    EXPECT_EQ(lookup.HardwareAddress(Address("192.168.7.1")), "02:56:58:aa:bb:01");
    EXPECT_EQ(lookup.HardwareAddress(Address("10.0.0.1")), ""); // still resolving
    // An address without an entry gives the same empty text as an unfinished one.
    EXPECT_EQ(lookup.HardwareAddress(Address("10.0.0.2")), "");
}

TEST(GatewayLookup, FindsTheGatewaysOfANamespaceAndGivesUpOnASilentOneWhenStopped) {
    VX_REQUIRE_ROOT();
    vxtest::NetNamespace host, router;
    vxtest::VethPair link(&host, &router);
    link.NearIp("addr add 10.77.0.1/24 dev %s");
    link.FarIp("addr add 10.77.0.254/24 dev %s");
    host.Exec("ip route add default via 10.77.0.254 dev " + link.NearName());
    // A second default route to a gateway that never answers.
    host.Exec("ip route add default via 10.77.0.99 dev " + link.NearName() + " metric 50");

    std::vector<std::string> found;
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    host.Run([&] { found = platform::CGatewayLookup().Run(stop, 300); });
    // The silent gateway adds no entry, not even an empty one.
    EXPECT_EQ(found, std::vector<std::string>{link.FarMac()});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // The silent gateway keeps the lookup waiting until the flag is set.
    stop = true;
    const auto stopped = std::chrono::steady_clock::now();
    // With 60000 as the limit, a return within a second must come from the flag. The gateway that
    // answers is still reported, although the flag was set before the call.
    host.Run([&] { found = platform::CGatewayLookup().Run(stop, 60000); });
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
    EXPECT_EQ(found, std::vector<std::string>{link.FarMac()});
}
