#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The DNS messages of the multicast DNS browser: the query it sends and the records it
// takes out of a response.
namespace dns {

enum RecordType : uint16_t { type_a = 1, type_ptr = 12, type_txt = 16, type_srv = 33 };

struct Record {
    uint32_t ttl = 0;
    std::string name; // owner name
};

struct PtrRecord : Record {
    std::string target;
};

struct SrvRecord : Record {
    uint16_t priority = 0;
    uint16_t weight = 0;
    uint16_t port = 0;
    std::string target;
};

// Character strings in wire order; the key part (before the first "=") lower-cased.
struct TxtRecord : Record {
    std::vector<std::string> lines;
};

// The address as the s_addr of an in_addr holds it (CIPAddress's network-order value).
struct ARecord : Record {
    unsigned long address = 0;
};

// The records of one accepted response, each kind in message order.
struct Response {
    std::vector<PtrRecord> ptr;
    std::vector<SrvRecord> srv;
    std::vector<TxtRecord> txt;
    std::vector<ARecord> a;
};

using Question = std::pair<std::string, uint16_t>; // name, type

// A standard query (ID 0, flags 0) asking the questions in the given order, class 1.
std::vector<uint8_t> BuildQuery(const std::vector<Question>& questions);

// Parses a response strictly: a query, an error response, a truncated or inconsistent
// message yields false, and `out` is left empty; the message is used whole or not at all.
bool ParseResponse(const uint8_t* data, size_t size, Response& out);

} // namespace dns
