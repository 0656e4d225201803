#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Finds the link-layer addresses of the host's IPv4 default gateways without a shell:
// the default routes come from the kernel's routing table, one UDP datagram to each
// gateway makes the kernel resolve its neighbour entry, and the neighbour table gives the
// hardware address. The tables are read through /proc/thread-self, so that a thread in
// another network namespace sees that namespace's tables.
class CGatewayLookup {
public:
    static const char* const cRouteTable; // /proc/thread-self/net/route
    static const char* const cArpTable;   // /proc/thread-self/net/arp

    // Tests give tables of their own.
    explicit CGatewayLookup(std::string routeTable = cRouteTable, std::string arpTable = cArpTable);

    // The gateway of every IPv4 default route that is up, in table order, each address
    // once (network order, as an in_addr holds it).
    std::vector<uint32_t> DefaultGateways() const;
    // The hardware address text ("aa:bb:cc:dd:ee:ff") of the gateway's complete neighbour
    // entry; empty when there is none.
    std::string HardwareAddress(uint32_t gateway) const;
    // Sends one empty datagram to the discard port of the gateway; false when it could not
    // be sent. Never waits for an answer.
    static bool Probe(uint32_t gateway);

    // Probes every default gateway and collects the hardware addresses of their neighbour
    // entries, waiting for the entries at most `limitMs` and looking at `stop` every
    // 20 ms, so that the caller is never held longer than that.
    std::vector<std::string> Run(const std::atomic<bool>& stop, unsigned long limitMs) const;

private:
    std::string m_routeTable;
    std::string m_arpTable;
};

} // namespace platform
