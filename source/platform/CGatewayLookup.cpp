/*
 * Turns the default routes into gateway addresses and those into hardware addresses, using two
 * text tables and a UDP datagram. Run ties the steps together: it lists the gateways, probes them,
 * then polls the neighbour table until the entries are complete. The object keeps only the two
 * paths, so each lookup reads its table afresh and sees what the probes have changed.
 */
#include "platform/CGatewayLookup.h"

#include "platform/CFileDescriptor.h"
#include "platform/CUdpSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace platform {

namespace {

const unsigned short cDiscardPort = 9;
const unsigned long cPollMs = 20;
const unsigned long cRouteUp = 0x1;      // RTF_UP
const unsigned long cRouteGateway = 0x2; // RTF_GATEWAY
const unsigned long cArpComplete = 0x2;  // ATF_COM

// Takes bare digits without a "0x" prefix. Eight digits at most fit 32 bits, so stoul cannot
// throw; `value` stays untouched on failure.
bool ParseHex(const std::string& text, unsigned long& value) {
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = std::stoul(text, nullptr, 16);
    return true;
}

// The address is already in network order and goes in unswapped; the dotted text is compared with
// the neighbour table's first column.
std::string AddressText(uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &in, text, sizeof text) ? text : "";
}

} // namespace

const char* const CGatewayLookup::cRouteTable = "/proc/thread-self/net/route";
const char* const CGatewayLookup::cArpTable = "/proc/thread-self/net/arp";

CGatewayLookup::CGatewayLookup(std::string routeTable, std::string arpTable)
    : m_routeTable(std::move(routeTable)), m_arpTable(std::move(arpTable)) {}

std::vector<uint32_t> CGatewayLookup::DefaultGateways() const {
    std::vector<uint32_t> gateways;
    std::ifstream table(m_routeTable);
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        unsigned long destinationValue = 0, gatewayValue = 0, flagsValue = 0, maskValue = 0;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask) ||
            !ParseHex(destination, destinationValue) || !ParseHex(gateway, gatewayValue) ||
            !ParseHex(flags, flagsValue) || !ParseHex(mask, maskValue))
            continue;
        const bool isDefault = destinationValue == 0 && maskValue == 0;
        const bool viaGateway = (flagsValue & (cRouteUp | cRouteGateway)) == (cRouteUp | cRouteGateway);
        const uint32_t address = static_cast<uint32_t>(gatewayValue);
        if (isDefault && viaGateway && address != 0 &&
            std::find(gateways.begin(), gateways.end(), address) == gateways.end())
            gateways.push_back(address);
    }
    return gateways;
}

std::string CGatewayLookup::HardwareAddress(uint32_t gateway) const {
    const std::string wanted = AddressText(gateway);
    std::ifstream table(m_arpTable);
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string address, hardwareType, flags, hardwareAddress;
        unsigned long flagsValue = 0;
        if (!(fields >> address >> hardwareType >> flags >> hardwareAddress) || address != wanted)
            continue;
        // An entry still being resolved has flags 0x0 and does not end the search, as the same
        // address may be listed again for another interface.
        if (flags.compare(0, 2, "0x") == 0 && ParseHex(flags.substr(2), flagsValue) &&
            (flagsValue & cArpComplete) != 0)
            return hardwareAddress;
    }
    return "";
}

bool CGatewayLookup::Probe(uint32_t gateway) {
    CUdpSockets& sockets = *CUdpSockets::System();
    const CFileDescriptor socket = sockets.Open();
    return socket.IsOpen() && sockets.SendTo(socket.Get(), "", 0, gateway, cDiscardPort) == 0;
}

std::vector<std::string> CGatewayLookup::Run(const std::atomic<bool>& stop, unsigned long limitMs) const {
    std::vector<uint32_t> waiting = DefaultGateways();
    // A failed probe is ignored, because the gateway may have a complete entry already.
    for (uint32_t gateway : waiting)
        Probe(gateway);
    std::vector<std::string> found;
    // The table is read before the first wait: a limit of 0 still gives one look, and a limit of
    // 40 gives looks at 0, 20 and 40.
    for (unsigned long waited = 0;; waited += cPollMs) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            std::string hardware = HardwareAddress(*it);
            if (hardware.empty()) {
                ++it;
                continue;
            }
            // Results come in the order in which entries are completed, not in route order.
            found.push_back(std::move(hardware));
            it = waiting.erase(it);
        }
        if (waiting.empty() || waited >= limitMs || stop)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(cPollMs));
    }
}

} // namespace platform
