/*
 * Builds multicast DNS responses as byte strings and reads the questions back out of queries.
 * Service makes the records of one instance, Joined chains such lists, and Response writes a
 * header and then the records in list order. Record data is already encoded when Response gets it
 * and is copied unread, so a test can alter a record's fields in between. No state is kept between
 * calls.
 */
#pragma once

#include "ipdevices/DnsMessage.h"
#include "ipdevices/DnsMsg_build_helper.h"
#include "messages/CIPAddress.h"

#include <cstdint>
#include <string>
#include <vector>

// Multicast DNS responses made by hand, for a test responder that lies as it likes.
namespace mdnstest {

struct Record {
    std::string owner;
    uint16_t type;
    uint32_t ttl;
    std::string data;
    int length = -1; // RDLENGTH as sent; -1: the data's size
};

// High byte first, as DNS wants it: 0x8400 goes out as 0x84, 0x00.
inline void Put16(std::string& out, uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

// Each call starts a new builder, so the encoded name cannot point back into the message it is
// later put in.
inline std::string Name(const std::string& dotted) {
    DnsMsg_build_helper builder;
    builder.append_name(dotted);
    return std::string(builder.buffer.begin(), builder.buffer.end());
}

inline std::string PtrData(const std::string& target) {
    return Name(target);
}

inline std::string SrvData(uint16_t port, const std::string& target) {
    std::string out;
    // Priority and weight, both zero, come before the port in SRV data.
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, port);
    return out + Name(target);
}

// Each line gets a one-byte length in front, so it must not exceed 255 bytes; an empty line
// becomes a single zero byte.
inline std::string TxtData(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += static_cast<char>(line.size()) + line;
    return out;
}

inline std::string AData(const std::string& dotted) {
    const unsigned long address = CIPAddress(dotted);
    return std::string(reinterpret_cast<const char*>(&address), 4);
}

// A response (flags 0x8400: an authoritative answer) with every record in the answer
// section; `announced` overrides ANCOUNT, `ttl` every record's TTL.
inline std::string Response(const std::vector<Record>& records, uint16_t flags = 0x8400, int announced = -1,
                            int64_t ttl = -1) {
    std::string out;
    for (uint16_t value :
         {uint16_t(0), flags, uint16_t(0), static_cast<uint16_t>(announced < 0 ? records.size() : announced),
          uint16_t(0), uint16_t(0)})
        Put16(out, value);
    for (const Record& record : records) {
        out += Name(record.owner);
        Put16(out, record.type);
        Put16(out, 0x8001); // class IN with the cache-flush bit
        // The parameter is 64 bits wide so that -1 can mean "keep the record's own" while every
        // 32-bit TTL, 0 included, can still be forced.
        const uint32_t sentTtl = ttl < 0 ? record.ttl : static_cast<uint32_t>(ttl);
        Put16(out, static_cast<uint16_t>(sentTtl >> 16));
        Put16(out, static_cast<uint16_t>(sentTtl & 0xFFFF));
        // Only the announced length changes: with 4 bytes of data and a length of 10, the field
        // says 10 but 4 bytes follow.
        Put16(out, static_cast<uint16_t>(record.length < 0 ? record.data.size() : record.length));
        out += record.data;
    }
    return out;
}

// The four records of one service instance "<name>.<type>" on host "<host>.local".
inline std::vector<Record> Service(const std::string& name, const std::string& type, const std::string& host,
                                   const std::string& address, uint16_t port,
                                   const std::vector<std::string>& txt, uint32_t ttl = 120) {
    const std::string instance = name + "." + type;
    const std::string target = host + ".local";
    // The records form a chain: the type leads to the instance, its SRV to the host, and the host
    // to the address.
    return {{type, dns::type_ptr, ttl, PtrData(instance)},
            {instance, dns::type_srv, ttl, SrvData(port, target)},
            {instance, dns::type_txt, ttl, TxtData(txt)},
            {target, dns::type_a, ttl, AData(address)}};
}

// The first list is taken by value, so the caller's own stays as it was.
inline std::vector<Record> Joined(std::vector<Record> a, const std::vector<Record>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The questions of a query we sent, in order; empty when it is no query.
inline std::vector<dns::Question> QuestionsOf(const std::string& query) {
    std::vector<dns::Question> questions;
    const auto* p = reinterpret_cast<const uint8_t*>(query.data());
    // A query has both flag bytes zero, so a response with 0x8400 gives no questions, as does
    // anything shorter than the 12-byte header.
    if (query.size() < 12 || p[2] != 0 || p[3] != 0)
        return questions;
    const size_t count = static_cast<size_t>(p[4]) << 8 | p[5];
    size_t at = 12;
    for (size_t i = 0; i < count && at < query.size(); ++i) {
        std::string name;
        while (at < query.size() && p[at] != 0) {
            const size_t length = p[at];
            if (!name.empty())
                name += '.';
            name.append(query, at + 1, length);
            at += length + 1;
        }
        at += 1;
        // Type and class need four bytes; a question cut short is dropped, while those read before
        // it are kept.
        if (at + 4 > query.size())
            break;
        questions.emplace_back(name, static_cast<uint16_t>(p[at] << 8 | p[at + 1]));
        at += 4;
    }
    return questions;
}

} // namespace mdnstest
