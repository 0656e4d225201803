/*
 * Checks the DNS message code from single fields up to whole messages: the builder's byte layout,
 * the reader's bounds and name compression, and dns::ParseResponse on good and broken responses.
 * The helpers put messages together from byte vectors: Rr, Txt and Srv make the parts, Header and
 * Message join them, and counts and lengths can be set wrong on purpose. Name uses the builder
 * under test, so its output is first compared with literal bytes in NamesAndQueryLayout; if that
 * test fails, look there before the others.
 */
#include "ipdevices/DnsMessage.h"
#include "ipdevices/DnsMsg_build_helper.h"
#include "ipdevices/DnsMsg_read_helper.h"
#include "messages/CIPAddress.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Reader = DnsMsg_read_helper<const uint8_t*>;

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Network byte order, high byte first: 0x1234 becomes 0x12, 0x34.
void Append16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

Bytes Name(const std::string& dotted) {
    DnsMsg_build_helper builder;
    builder.append_name(dotted);
    return builder.buffer;
}

// Always 12 bytes, so whatever follows starts at offset 12, a number that compression pointers in
// the tests rely on. The counts are written as given and not compared with the records that are
// added later.
Bytes Header(uint16_t flags, uint16_t qd, uint16_t an, uint16_t ns = 0, uint16_t ar = 0) {
    Bytes out;
    for (uint16_t value : {uint16_t(0x1234), flags, qd, an, ns, ar})
        Append16(out, value);
    return out;
}

// One resource record: owner, type, class, TTL, RDLENGTH (the data's size unless given), data.
Bytes Rr(const Bytes& owner, uint16_t type, uint16_t cls, uint32_t ttl, const Bytes& data, int length = -1) {
    Bytes out = owner;
    Append16(out, type);
    Append16(out, cls);
    Append16(out, static_cast<uint16_t>(ttl >> 16));
    Append16(out, static_cast<uint16_t>(ttl));
    // A length of 0 or more is written in place of the real size, which lets a record lie about
    // itself: two bytes of data with length 4 claim two bytes that are not there.
    Append16(out, static_cast<uint16_t>(length < 0 ? data.size() : length));
    Append(out, data);
    return out;
}

// Puts a length byte before each string, so a string may have at most 255 characters. An empty
// string still takes one zero byte.
Bytes Txt(const std::vector<std::string>& strings) {
    Bytes out;
    for (const auto& s : strings) {
        out.push_back(static_cast<uint8_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// Priority and weight are fixed at 1 and 2, different from each other so that a parser that
// swapped them would be caught.
Bytes Srv(uint16_t port, const Bytes& target) {
    Bytes out;
    Append16(out, 1); // priority
    Append16(out, 2); // weight
    Append16(out, port);
    Append(out, target);
    return out;
}

Bytes Message(const Bytes& header, const std::vector<Bytes>& entries) {
    Bytes out = header;
    for (const auto& e : entries)
        Append(out, e);
    return out;
}

// Only the cursor moves to the offset; the reader still starts at the first byte of the message,
// because compression pointers count from there. The position handed back in `after` is counted
// from there as well.
bool ReadNameAt(const Bytes& message, size_t offset, std::string& name, size_t* after = nullptr) {
    Reader reader(message.data(), message.data() + message.size());
    reader.cur += offset;
    bool ok = reader.read_name(name);
    if (after)
        *after = static_cast<size_t>(reader.cur - reader.start);
    return ok;
}

} // namespace

TEST(DnsMsgBuild, NamesAndQueryLayout) {
    EXPECT_EQ(Name("_http._tcp.local"),
              (Bytes{5, '_', 'h', 't', 't', 'p', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0}));
    EXPECT_EQ(Name("a.b."), (Bytes{1, 'a', 1, 'b', 0}));
    EXPECT_EQ(Name("a..b"), (Bytes{1, 'a', 0, 1, 'b', 0}));
    EXPECT_EQ(Name(""), (Bytes{0}));

    Bytes query = dns::BuildQuery({{"a.local", 12}, {"b", 33}});
    // ID and flags are zero, and the 2 is the low byte of the question count. Each question then
    // ends in its type and class 1, as in 0, 12, 0, 1 for type 12.
    Bytes expected = {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0};
    Append(expected, Name("a.local"));
    Append(expected, {0, 12, 0, 1});
    Append(expected, Name("b"));
    Append(expected, {0, 33, 0, 1});
    EXPECT_EQ(query, expected);
}

// Walks one buffer of 11 bytes in order, so each step depends on the cursor left by the one
// before. Two reads of four bytes leave three. The string read fails there, empties its output and
// gives back the length byte, which is why the next 16-bit read sees 3 and 'a' as 0x0361. The
// reads that fail on the last byte must not consume it either, or read_uint8 could not succeed
// after them.
TEST(DnsMsgRead, FixedSizeReadsCheckWhatIsLeft) {
    Bytes data = {0x12, 0x34, 0x56, 0x78, 0xC0, 0xA8, 0x01, 0x02, 3, 'a', 'b'};
    Reader reader(data.data(), data.data() + data.size());
    uint32_t u32 = 0;
    ASSERT_TRUE(reader.read_uint32(u32));
    EXPECT_EQ(u32, 0x12345678u);
    unsigned long address = 0;
    ASSERT_TRUE(reader.read_ipv4_addr(address));
    EXPECT_EQ(CIPAddress(address).ToString(), "192.168.1.2");
    std::string text = "old";
    EXPECT_FALSE(reader.read_string(text)); // length 3, only 2 left
    EXPECT_EQ(text, "");
    EXPECT_EQ(reader.remaining_size(), 3u);
    uint16_t u16 = 0;
    ASSERT_TRUE(reader.read_uint16(u16));
    EXPECT_EQ(u16, 0x0361);
    EXPECT_FALSE(reader.read_uint16(u16));
    EXPECT_FALSE(reader.read_uint32(u32));
    EXPECT_FALSE(reader.read_ipv4_addr(address));
    uint8_t u8 = 0;
    ASSERT_TRUE(reader.read_uint8(u8));
    EXPECT_FALSE(reader.read_uint8(u8));
    EXPECT_EQ(reader.remaining_size(), 0u);
}

TEST(DnsMsgRead, NamesWithPointersLoopsAndBadLengths) {
    struct Case {
        const char* what;
        Bytes message;
        size_t offset;
        bool ok;
        std::string name;
        size_t after;
    };
    Bytes tail = {5, 'l', 'o', 'c', 'a', 'l', 0}; // at offset 0
    // Puts "local" at offset 0, where the pointer 0xC0 0x00 leads; the bytes under test then start
    // at offset 7.
    auto with = [&](const Bytes& more) {
        Bytes m = tail;
        Append(m, more);
        return m;
    };
    // Names of 253 and 254 characters: 255 and 256 bytes in wire form.
    const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(61, 'd');
    const std::string tooLong = longest + "d";
    Bytes joined = Name(std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c'));
    Append(joined, Name(std::string(63, 'e'))); // at offset 193: a label, then a pointer to the first name
    // Takes off the final zero of the second name so that the pointer can end it instead. Followed
    // through, the name has 64 bytes of its own and the 193 of the first name, 257 together,
    // although few of them stand at the place where it is read.
    joined.pop_back();
    Append(joined, {0xC0, 0x00});
    // `after` is the position behind the name where it was read, not where a pointer led: "dev" at
    // offset 7 takes four bytes and its pointer two, which gives 13. The forward pointer jumps to
    // offset 3, over the 9 that is no part of the name. A name that comes out as the root is
    // refused, directly or when a pointer after labels leads to it.
    const std::vector<Case> cases = {
        {"labels kept unchanged", Name("Dev-1._HTTP.local"), 0, true, "Dev-1._HTTP.local", 19},
        {"backward pointer", with({3, 'd', 'e', 'v', 0xC0, 0x00}), 7, true, "dev.local", 13},
        {"pointer alone", with({0xC0, 0x00}), 7, true, "local", 9},
        {"forward pointer", Bytes{0xC0, 0x03, 9, 1, 'x', 0}, 0, true, "x", 2},
        {"root alone", Bytes{0}, 0, false, "", 0},
        {"pointer to the root after labels", Bytes{0, 1, 'a', 0xC0, 0x00}, 1, false, "", 1},
        {"pointer to itself", Bytes{0xC0, 0x00}, 0, false, "", 0},
        {"two pointers in a loop", Bytes{0xC0, 0x02, 0xC0, 0x00}, 0, false, "", 0},
        {"pointer beyond the end", Bytes{1, 'a', 0xC0, 0x40}, 0, false, "", 0},
        {"pointer cut short", Bytes{1, 'a', 0xC0}, 0, false, "", 0},
        {"label longer than the message", Bytes{5, 'a', 'b'}, 0, false, "", 0},
        {"no terminating zero", Bytes{1, 'a'}, 0, false, "", 0},
        {"extended label type 01", Bytes{0x41, 'a', 0}, 0, false, "", 0},
        {"extended label type 10", Bytes{0x81, 'a', 0}, 0, false, "", 0},
        {"name of 255 bytes", Name(longest), 0, true, longest, 255},
        {"name of 256 bytes", Name(tooLong), 0, false, "", 0},
        {"name of 257 bytes through a pointer", joined, 193, false, "", 193},
    };
    for (const auto& c : cases) {
        // A value no case expects: a failed read must leave both the name and the cursor as they
        // were.
        std::string name = "unchanged";
        size_t after = 0;
        EXPECT_EQ(ReadNameAt(c.message, c.offset, name, &after), c.ok) << c.what;
        EXPECT_EQ(name, c.ok ? c.name : "unchanged") << c.what;
        EXPECT_EQ(after, c.ok ? c.after : c.offset) << c.what;
    }
}

TEST(DnsMsgRead, FollowsAtMost101PointersInARow) {
    // A chain of n pointers, each to the next, ending in the name "a".
    auto chain = [](size_t n) {
        Bytes m;
        // Pointer i stands at offset 2i and leads to 2(i+1); the two top bits set by 0xC000 mark
        // it as a pointer. The last one lands on the label "a" right behind the chain.
        for (size_t i = 0; i < n; ++i)
            Append16(m, static_cast<uint16_t>(0xC000 | (2 * (i + 1))));
        Append(m, {1, 'a', 0});
        return m;
    };
    std::string name;
    EXPECT_TRUE(ReadNameAt(chain(101), 0, name));
    EXPECT_EQ(name, "a");
    // This chain has no loop and ends in a valid name, so it is the number of pointers alone that
    // makes it fail.
    EXPECT_FALSE(ReadNameAt(chain(102), 0, name));
}

TEST(DnsResponse, TakesEveryKnownRecordApart) {
    Bytes instance = Name("dev._zrv-deviceapi._tcp.local");
    // 0x8400 is an authoritative response without error. One question, four answers and two
    // additional records match the entries appended below, and the skipped ones have to be counted
    // too.
    Bytes message = Header(0x8400, 1, 4, 0, 2);
    size_t instanceOffset = message.size();
    Append(message, instance);
    Append(message, {0, 12, 0, 1});
    Bytes pointer = {0xC0, static_cast<uint8_t>(instanceOffset)};
    // The label "dev" takes four bytes with its length, so the pointer leads into the middle of
    // the question's name, to offset 16, and drops the instance part.
    Bytes service = {0xC0, static_cast<uint8_t>(instanceOffset + 4)}; // "_zrv-deviceapi._tcp.local"
    Append(message, Rr(service, dns::type_ptr, 1, 4500, pointer));
    // In multicast DNS the top bit of the class is the cache-flush flag, so 0x8001 is still class
    // 1 and the record has to be taken.
    Append(message, Rr(pointer, dns::type_srv, 0x8001, 120, Srv(8080, Name("host.local"))));
    Append(message, Rr(pointer, dns::type_txt, 0x8001, 4500, Txt({"PATH=/Api", "SN=AbC", "Flag"})));
    Append(message, Rr(Name("host.local"), dns::type_a, 0x8001, 0x80000000u, {10, 0, 0, 7}));
    Append(message, Rr(Name("host.local"), 28, 0x8001, 120, Bytes(16, 0xFE)));   // AAAA: skipped
    Append(message, Rr(Name("other.local"), dns::type_a, 3, 120, {1, 2, 3, 4})); // class 3: skipped
    Append(message, {0xDE, 0xAD});                                               // trailing bytes: ignored

    dns::Response r;
    ASSERT_TRUE(dns::ParseResponse(message.data(), message.size(), r));
    ASSERT_EQ(r.ptr.size(), 1u);
    EXPECT_EQ(r.ptr[0].name, "_zrv-deviceapi._tcp.local");
    EXPECT_EQ(r.ptr[0].target, "dev._zrv-deviceapi._tcp.local");
    EXPECT_EQ(r.ptr[0].ttl, 4500u);
    ASSERT_EQ(r.srv.size(), 1u);
    EXPECT_EQ(r.srv[0].name, "dev._zrv-deviceapi._tcp.local");
    EXPECT_EQ(r.srv[0].priority, 1);
    EXPECT_EQ(r.srv[0].weight, 2);
    EXPECT_EQ(r.srv[0].port, 8080);
    EXPECT_EQ(r.srv[0].target, "host.local");
    ASSERT_EQ(r.txt.size(), 1u);
    // Keys come out in lower case while values keep theirs: "PATH=/Api" becomes "path=/Api". A
    // string without an equals sign is all key.
    EXPECT_EQ(r.txt[0].lines, (std::vector<std::string>{"path=/Api", "sn=AbC", "flag"}));
    ASSERT_EQ(r.a.size(), 1u);
    EXPECT_EQ(r.a[0].name, "host.local");
    // The highest bit is set to show that the TTL is kept as an unsigned number as it came.
    EXPECT_EQ(r.a[0].ttl, 0x80000000u);
    EXPECT_EQ(CIPAddress(r.a[0].address).ToString(), "10.0.0.7");
}

TEST(DnsResponse, AcceptsEdgeFormsOfRecords) {
    dns::Response r;
    // A TXT record needs at least one string, so a single empty one is the usual form of "no
    // text". It gives a record without lines.
    Bytes emptyTxt = Message(Header(0x8000, 0, 1), {Rr(Name("x.local"), dns::type_txt, 1, 10, Txt({""}))});
    ASSERT_TRUE(dns::ParseResponse(emptyTxt.data(), emptyTxt.size(), r));
    ASSERT_EQ(r.txt.size(), 1u);
    EXPECT_TRUE(r.txt[0].lines.empty());

    // ID and the flag bits other than QR, opcode and response code are not looked at.
    Bytes flags = Message(Header(0x87F0, 0, 1), {Rr(Name("x.local"), dns::type_a, 1, 10, {1, 2, 3, 4})});
    ASSERT_TRUE(dns::ParseResponse(flags.data(), flags.size(), r));
    EXPECT_EQ(r.a.size(), 1u);
}

TEST(DnsResponse, DropsBrokenMessagesWhole) {
    // Sound records that stand beside a broken one in many cases. Where they come first they have
    // been read by the time the fault shows, so a parser that kept partial results would fail
    // here.
    Bytes goodA = Rr(Name("h.local"), dns::type_a, 1, 10, {1, 2, 3, 4});
    Bytes goodPtr = Rr(Name("_http._tcp.local"), dns::type_ptr, 1, 10, Name("i._http._tcp.local"));
    struct Case {
        const char* what;
        Bytes message;
    };
    // Lengths have to fit exactly in both directions: a PTR name of three bytes is refused with an
    // RDLENGTH of 4 as well as of 2. Opcode and response code are tested by 0x8800, opcode 1, and
    // 0x8403, code 3. In the last case the owner name starts right behind the header, at offset
    // 12, and its pointer leads to 12, which is itself.
    const std::vector<Case> cases = {
        {"short header", Bytes{0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0}},
        {"query from another host", Message(Header(0x0000, 0, 1), {goodA})},
        {"error response", Message(Header(0x8403, 0, 1), {goodA})},
        {"opcode not zero", Message(Header(0x8800, 0, 1), {goodA})},
        {"more records counted than held", Message(Header(0x8400, 0, 3), {goodPtr, goodA})},
        {"question cut short", Message(Header(0x8400, 1, 0), {Name("q.local")})},
        {"A record of 3 bytes", Message(Header(0x8400, 0, 2), {goodPtr, Rr(Name("h"), 1, 1, 10, {1, 2, 3})})},
        {"A record of 5 bytes",
         Message(Header(0x8400, 0, 2), {goodPtr, Rr(Name("h"), 1, 1, 10, {1, 2, 3, 4, 5})})},
        {"A record at the very end, cut short",
         Message(Header(0x8400, 0, 1), {Rr(Name("h"), 1, 1, 10, {1, 2}, 4)})},
        {"data shorter than RDLENGTH", Message(Header(0x8400, 0, 1), {Rr(Name("h"), 99, 1, 10, {1, 2}, 9)})},
        {"PTR shorter than its RDLENGTH",
         Message(Header(0x8400, 0, 2), {Rr(Name("s"), 12, 1, 10, Bytes{1, 'i', 0, 0}), goodA})},
        {"PTR name running past its RDLENGTH",
         Message(Header(0x8400, 0, 2), {Rr(Name("s"), 12, 1, 10, Bytes{1, 'i', 0}, 2), goodA})},
        {"SRV cut inside the fixed fields",
         Message(Header(0x8400, 0, 1), {Rr(Name("s"), 33, 1, 10, {0, 1, 0})})},
        {"TXT with an empty string before more",
         Message(Header(0x8400, 0, 2), {goodA, Rr(Name("t"), 16, 1, 10, Txt({"a=1", "", "b=2"}))})},
        {"TXT string running past its record",
         Message(Header(0x8400, 0, 2), {Rr(Name("t"), 16, 1, 10, Bytes{3, 'a', '=', '1'}, 2), goodA})},
        {"owner name that is the root",
         Message(Header(0x8400, 0, 1), {Rr(Bytes{0}, 1, 1, 10, {1, 2, 3, 4})})},
        {"owner name with a pointer loop",
         Message(Header(0x8400, 0, 1), {Rr(Bytes{0xC0, 12}, 1, 1, 10, {1, 2, 3, 4})})},
    };
    for (const auto& c : cases) {
        dns::Response r;
        // Leftovers of an earlier use; even a message refused for its short header has to clear
        // them.
        r.a.resize(5); // must be emptied
        EXPECT_FALSE(dns::ParseResponse(c.message.data(), c.message.size(), r)) << c.what;
        EXPECT_TRUE(r.ptr.empty() && r.srv.empty() && r.txt.empty() && r.a.empty()) << c.what;
    }
}
