#pragma once

#include "messages/CIPAddress.h"

#include <cstdint>
#include <string>

// The datagrams of the "whoisthere"/"hello" discovery: NUL-separated text fields.
namespace faq {

// The UDP port that devices listen on and that their broadcast answers go to.
constexpr uint16_t kFaqPort = 19375;

// The fields of a "hello" that the engine reads.
struct Hello {
    std::string type;    // device type text, as received
    std::string mac;     // MAC address text, as received
    std::string address; // dotted IPv4 address
    std::string netmask; // dotted netmask
    std::string status;  // the status object's URL, or the status object itself ("<?xml...")
    std::string version; // status-object version; any change means a new status object
};

enum class Kind {
    hello,      // eight fields, the first "hello"
    whoisthere, // a query (our own broadcast echoed back, or another host's): ignored quietly
    unknown,
};

// Splits a datagram into at most eight fields at NUL bytes and tells what it is; fills
// `hello` only for a hello.
Kind ParseDatagram(const std::string& datagram, Hello& hello);

// The "whoisthere" that asks the devices of one interface's network: "whoisthere",
// address, netmask, an empty field and "1", each ended by a NUL.
std::string BuildWhoIsThere(const CIPAddress& address, const CIPAddress& netmask);

} // namespace faq
