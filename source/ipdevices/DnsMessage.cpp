/*
 * Writes multicast DNS queries and takes PTR, SRV, TXT and A records out of responses. One reader
 * walks the message once, from the header through the questions to the records, and each helper
 * leaves the position where the next one starts. A failed read, or a record whose data does not
 * end where its length says, therefore ends the whole parse with false. Records gather in a local
 * result that reaches the caller only after the last entry.
 */
#include "ipdevices/DnsMessage.h"

#include "ipdevices/DnsMsg_build_helper.h"
#include "ipdevices/DnsMsg_read_helper.h"

namespace dns {
namespace {

using Reader = DnsMsg_read_helper<const uint8_t*>;

struct Header {
    uint16_t id = 0, flags = 0, qdcount = 0, ancount = 0, nscount = 0, arcount = 0;
};

bool ReadHeader(Reader& reader, Header& header) {
    return reader.read_uint16(header.id) && reader.read_uint16(header.flags) &&
           reader.read_uint16(header.qdcount) && reader.read_uint16(header.ancount) &&
           reader.read_uint16(header.nscount) && reader.read_uint16(header.arcount);
}

// Wants the response bit set and both the opcode and the response code zero: 0x8400 passes, 0x0000
// is a query, 0x8403 carries an error.
bool IsAcceptedResponse(uint16_t flags) {
    return (flags & 0x8000) != 0 && (flags & 0x7800) == 0 && (flags & 0x000F) == 0;
}

bool SkipQuestion(Reader& reader) {
    std::string name;
    uint16_t type = 0, cls = 0;
    return reader.read_name(name) && reader.read_uint16(type) && reader.read_uint16(cls);
}

// Only the key changes: "Ty=ABC" becomes "ty=ABC". A line without "=" is lower-cased whole.
void LowerCaseKey(std::string& line) {
    size_t stop = line.find('=');
    if (stop == std::string::npos)
        stop = line.size();
    for (size_t i = 0; i < stop; ++i)
        if (line[i] >= 'A' && line[i] <= 'Z')
            line[i] = static_cast<char>(line[i] - 'A' + 'a');
}

// Reads TXT strings up to the end of the record data, stopping at an empty or unreadable
// one; the caller checks that the position landed exactly on that end.
void ReadTxtLines(Reader& reader, const uint8_t* dataEnd, std::vector<std::string>& lines) {
    std::string line;
    // read_string is bounded by the message, not by dataEnd, so a wrong string length can carry
    // the position past dataEnd; the last comparison in ReadRecord then refuses the record.
    while (reader.cur < dataEnd) {
        if (!reader.read_string(line) || line.empty())
            return;
        LowerCaseKey(line);
        lines.push_back(line);
    }
}

bool ReadRecord(Reader& reader, Response& response) {
    Record record;
    uint16_t type = 0, cls = 0, length = 0;
    if (!reader.read_name(record.name) || !reader.read_uint16(type) || !reader.read_uint16(cls) ||
        !reader.read_uint32(record.ttl) || !reader.read_uint16(length) || reader.remaining_size() < length)
        return false;
    const uint8_t* dataEnd = reader.cur + length;
    bool internet = (cls & 0x7FFF) == 1; // the top bit is multicast DNS's cache-flush flag
    if (internet && type == type_ptr) {
        PtrRecord ptr;
        static_cast<Record&>(ptr) = record;
        // A compressed target leaves the position just after its two pointer bytes, not at the
        // place pointed to, so the length check below still works.
        if (!reader.read_name(ptr.target))
            return false;
        response.ptr.push_back(std::move(ptr));
    } else if (internet && type == type_srv) {
        SrvRecord srv;
        static_cast<Record&>(srv) = record;
        if (!reader.read_uint16(srv.priority) || !reader.read_uint16(srv.weight) ||
            !reader.read_uint16(srv.port) || !reader.read_name(srv.target))
            return false;
        response.srv.push_back(std::move(srv));
    } else if (internet && type == type_txt) {
        TxtRecord txt;
        static_cast<Record&>(txt) = record;
        ReadTxtLines(reader, dataEnd, txt.lines);
        response.txt.push_back(std::move(txt));
    } else if (internet && type == type_a) {
        ARecord a;
        static_cast<Record&>(a) = record;
        if (!reader.read_ipv4_addr(a.address))
            return false;
        response.a.push_back(std::move(a));
    } else {
        // Other types and classes are stepped over by their length, so they do not spoil the
        // message.
        reader.cur = dataEnd;
    }
    return reader.cur == dataEnd; // an inconsistent record length breaks the message
}

} // namespace

std::vector<uint8_t> BuildQuery(const std::vector<Question>& questions) {
    DnsMsg_build_helper builder;
    builder.append_uint16(0); // ID
    builder.append_uint16(0); // flags: standard query
    builder.append_uint16(static_cast<uint16_t>(questions.size()));
    builder.append_uint16(0);
    builder.append_uint16(0);
    builder.append_uint16(0);
    for (const auto& question : questions) {
        builder.append_name(question.first);
        builder.append_uint16(question.second);
        builder.append_uint16(1); // class IN, unicast-response bit clear
    }
    return std::move(builder.buffer);
}

bool ParseResponse(const uint8_t* data, size_t size, Response& out) {
    out = Response();
    Reader reader(data, data + size);
    Header header;
    if (!ReadHeader(reader, header) || !IsAcceptedResponse(header.flags))
        return false;
    // Summed in a wider type because four 16-bit counts can exceed 65535. Entries below qdcount
    // are questions; the other three sections share one record format and are read alike.
    unsigned long entries =
        static_cast<unsigned long>(header.qdcount) + header.ancount + header.nscount + header.arcount;
    Response response;
    for (unsigned long i = 0; i < entries; ++i) {
        bool ok = i < header.qdcount ? SkipQuestion(reader) : ReadRecord(reader, response);
        if (!ok)
            return false;
    }
    out = std::move(response);
    return true;
}

} // namespace dns
