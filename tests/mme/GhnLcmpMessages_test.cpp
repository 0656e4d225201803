/*
 * Pins the byte layout of LCMP requests and the reading of LCMP confirms, for the configuration
 * layer and the topology table. Request tests build a packet and compare it by offset: the LCMP
 * header starts at byte 14, the value length sits at bytes 29 and 30, the transaction id at 31 and
 * 32, and the value from byte 33. Confirm tests run the other way, from a frame made with the
 * GhnTestFrames.h helpers through IsValid to the getters. The round trip test joins both
 * directions by handing a built write request to the list reader.
 */
#include "GhnTestFrames.h"
#include "mme/GhnLcmpMessages.h"

#include <gtest/gtest.h>
#include <random>

using namespace GhnMMs::LCMP;
using vxtest::ByteVector;
using vxtest::kGhnDevice;
using vxtest::kHost;

namespace {

// The 25 characters of this name fix the sizes below: 25 + 4 field bytes + 3 entry bytes make an
// entry of 32, and 12 bytes in front of it make a list of 44.
const std::string kFwVersion = "SYSTEM.GENERAL.FW_VERSION";

ByteVector Bytes(const IPacket& packet) {
    return ByteVector(packet.Data(), packet.Data() + packet.Size());
}

// The range is half open and neither bound is checked, so a packet of unexpected size has to stop
// a test before fixed offsets are cut out of it.
ByteVector Slice(const ByteVector& bytes, size_t from, size_t to) {
    return ByteVector(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// Gives the 32 bytes the cipher needs, 24 of key and 8 of initial vector. The cast wraps values
// past 255: i = 30 gives 258, stored as 2.
GhnTools::KeyBytes TestKey() {
    GhnTools::KeyBytes key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(0x30 + i * 7);
    return key;
}

ByteVector FwVersionList() {
    // Three entries of type, 16-bit length (low byte first) and value: the magic in 8 bytes, the
    // data model in 4, then the name entry. In the last, 0x1D = 29 counts the whole field and 0x1B
    // = 27 counts flag, type and the 25 characters.
    ByteVector list = {0x00, 0x05, 0x00, 0x9D, 0x13, 0x00, 0x00, 0x00, 0x20, 0x01,
                       0x00, 0x00, 0x23, 0x1D, 0x00, 0x1B, 0x00, 0x01, 0x0A};
    list.insert(list.end(), kFwVersion.begin(), kFwVersion.end());
    return list;
}

} // namespace

TEST(GhnLcmpMessages, ReadRequestForOneNameWithoutKey) {
    // An empty key asks for a clear list, unlike a key of wrong size, which builds nothing.
    ReadCfgLayer::CRequest request(kGhnDevice, kHost, 0x0102, {}, kFwVersion);
    ASSERT_EQ(request.Size(), 77u);
    ByteVector bytes = Bytes(request);
    // The length at byte 14 counts what follows byte 22: 11 fixed bytes + 44 of list = 55. Opcode
    // 0x160 is split, its low digit in the upper half of byte 15 and 0x16 in byte 16. The id
    // 0x0102 goes low byte first, as 02 01.
    ByteVector header = {0x02, 0x13, 0x9D, 0x00, 0x00, 0x07, 0x02, 0x00, 0x00, 0x00, 0x00,
                         0x01, 0x22, 0xE3, 55,   0x00, 0x16, 0x00, 0x00, 0x00, 0x00, 0x10,
                         0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 44,   0x00, 0x02, 0x01};
    EXPECT_EQ(Slice(bytes, 0, 33), header);
    EXPECT_EQ(Slice(bytes, 33, 77), FwVersionList());
}

TEST(GhnLcmpMessages, ReadRequestForOneNameWithKey) {
    const GhnTools::KeyBytes key = TestKey();
    ReadCfgLayer::CRequest request(kGhnDevice, kHost, 7, key, kFwVersion);
    // 33 bytes of headers, 8 of magic, 4 of data model header and 40 enciphered: 32 bytes of
    // entries plus 8 of padding.
    ASSERT_EQ(request.Size(), 85u);
    ByteVector bytes = Bytes(request);
    EXPECT_EQ(bytes[14], 63);                                            // header length: 52 carried + 11
    EXPECT_EQ(Slice(bytes, 29, 31), (ByteVector{44, 0}));                // value length without padding
    EXPECT_EQ(Slice(bytes, 33, 41), Slice(FwVersionList(), 0, 8));       // magic in clear
    EXPECT_EQ(Slice(bytes, 41, 45), (ByteVector{0x20, 41, 0x00, 0x00})); // envelope over 40 bytes
    // A copy of the enciphered part, because the decryption below works in place.
    ByteVector section = Slice(bytes, 45, 85);
    ByteVector clearEntries = Slice(FwVersionList(), 12, 44);
    // Both sides are 32 bytes long, so the inequality can only come from the content and not from
    // the padding.
    EXPECT_NE(Slice(section, 0, 32), clearEntries);
    GhnTools::CfgLayerDecrypt(key, section.data(), section.size());
    ByteVector expected = clearEntries;
    expected.insert(expected.end(), 8, 0); // a whole block of padding when already aligned
    EXPECT_EQ(section, expected);
}

TEST(GhnLcmpMessages, KeyOfWrongSizeBuildsNoRequest) {
    // Size 0 is left out on purpose of the list: an empty key is valid and means clear text.
    for (size_t size : {1u, 16u, 31u, 33u}) {
        GhnTools::KeyBytes key(size, 0x55);
        EXPECT_EQ(ReadCfgLayer::CRequest(kGhnDevice, kHost, 1, key, kFwVersion).Size(), 0u) << size;
        EXPECT_EQ(ReadCfgLayer::CRequest(kGhnDevice, kHost, 1, key).Size(), 0u);
        ParamMap params{{"NODE.GENERAL.DEVICE_NAME", CfgLayerParam("x")}};
        WriteCfgLayer::CRequest write(kGhnDevice, kHost, key, params);
        EXPECT_EQ(write.Size(), 0u);
        EXPECT_FALSE(write.IsBuilt());
    }
}

// A list of 1481 bytes behind 33 bytes of headers fills a frame of 1514. Each 30-character name
// takes 37 bytes, so 39 names give 12 + 39 * 37 = 1455, while a 40th would give 1492.
TEST(GhnLcmpMessages, NameListsStopAt1481Bytes) {
    NameList names;
    // The run of N shrinks as the number grows, which keeps the names at 30 characters and the
    // arithmetic the same for each.
    for (int i = 0; i < 200; ++i)
        names.push_back(std::string(30 - std::to_string(i).size(), 'N') + std::to_string(i));
    struct Case {
        GhnTools::KeyBytes key;
        // Bytes after the first 33, padding included. Under a key the 1443 bytes of entries are
        // padded by 5 to 1448, and 12 more make 1460.
        size_t carried;
    } cases[] = {{{}, 1455}, {TestKey(), 1460}};
    for (const Case& c : cases) {
        NameList::const_iterator first = names.begin();
        // The constructor moves `first` past the names it took, so the same iterator can start the
        // next request.
        ReadCfgLayer::CRequest request(kGhnDevice, kHost, 1, c.key, first, names.cend());
        EXPECT_EQ(first - names.cbegin(), 39);
        EXPECT_EQ(request.Size(), 33 + c.carried);
        // The declared length leaves the padding out, hence 1455 with and without a key.
        EXPECT_EQ(request.Data()[29] | request.Data()[30] << 8, 1455);
        // The rest goes out in further requests, none longer than 1514 bytes.
        size_t requests = 1;
        // Ends only because a constructor call moves the iterator on even when it can build
        // nothing; otherwise this would loop forever.
        while (first != names.cend()) {
            ReadCfgLayer::CRequest next(kGhnDevice, kHost, 1, c.key, first, names.cend());
            EXPECT_LE(next.Size(), 1514u);
            ++requests;
        }
        // Five requests take 5 * 39 = 195 names and the sixth takes the last 5.
        EXPECT_EQ(requests, 6u);
    }
    // A name that fits no request is stepped over with a request of size 0.
    NameList withHuge = {"A", std::string(1470, 'H'), "B"};
    // The long name alone needs 12 + 7 + 1470 = 1489 bytes. The first request therefore ends
    // before it, the second steps over it and the third carries "B".
    NameList::const_iterator next = withHuge.cbegin();
    EXPECT_EQ(ReadCfgLayer::CRequest(kGhnDevice, kHost, 1, {}, next, withHuge.cend()).Size(), 33u + 12 + 8);
    EXPECT_EQ(ReadCfgLayer::CRequest(kGhnDevice, kHost, 1, {}, next, withHuge.cend()).Size(), 0u);
    EXPECT_EQ(next - withHuge.cbegin(), 2);
    EXPECT_EQ(ReadCfgLayer::CRequest(kGhnDevice, kHost, 1, {}, next, withHuge.cend()).Size(), 33u + 12 + 8);
    EXPECT_EQ(next, withHuge.cend());
    // The other forms never send a list beyond the limit.
    ReadCfgLayer::CRequest tooLong(kGhnDevice, kHost, 1, {}, names);
    // All 200 names would need 7412 bytes. This form has no iterator to report where it stopped,
    // so it builds nothing instead of a partial list.
    EXPECT_EQ(tooLong.Size(), 0u);
    ReadCfgLayer::CRequest fits(kGhnDevice, kHost, 1, {}, NameList(names.begin(), names.begin() + 39));
    EXPECT_EQ(fits.Size(), 33u + 1455);
}

TEST(GhnLcmpMessages, OtherRequestLayouts) {
    ReadTopoTable::CRequest topo(CMACAddress::Broadcast(), kHost, 0x4321);
    ASSERT_EQ(topo.Size(), 37u);
    ByteVector bytes = Bytes(topo);
    // The value is just 4 bytes, so the length at byte 14 is 4 + 11 = 15, and the id 0x4321
    // appears as 21 43.
    EXPECT_EQ(Slice(bytes, 12, 37),
              (ByteVector{0x22, 0xE3, 15, 0x00, 0x16, 0x00, 0x00, 0x00, 0x00, 0x10, 0x02, 0x02, 0,
                          0,    0,    0,  0x01, 4,    0,    0x21, 0x43, 0x12, 0x01, 0x00, 0x1E}));

    // Without names the list carries a single 0x27 entry in place of name entries.
    ReadCfgLayer::CRequest all(kGhnDevice, kHost, 3, {});
    EXPECT_EQ(Slice(Bytes(all), 33, all.Size()), vxtest::List(vxtest::Tlv(0x27, {0x00})));

    // A vector of pairs keeps its order, so "B.NAME" must come out ahead of "A.FLAG".
    std::vector<std::pair<std::string, CfgLayerParam>> params = {{"B.NAME", CfgLayerParam("dev")},
                                                                 {"A.FLAG", CfgLayerParam(true)}};
    WriteCfgLayer::CRequest write(kGhnDevice, kHost, {}, params);
    ByteVector writeBytes = Bytes(write);
    // Puts the opcode together again from its two bytes; the lower half of byte 15 belongs to the
    // length and is shifted away.
    EXPECT_EQ(writeBytes[15] >> 4 | writeBytes[16] << 4, 0x162);
    // No transaction id was passed, and the request then carries 0xBEEF, low byte first.
    EXPECT_EQ(Slice(writeBytes, 31, 33), (ByteVector{0xEF, 0xBE}));
    EXPECT_EQ(
        Slice(writeBytes, 33, write.Size()),
        vxtest::List(vxtest::Concat({vxtest::ParamEntry(0x21, "B.NAME", 0, 10, "dev"),
                                     vxtest::ParamEntry(0x21, "A.FLAG", 0, 7, std::string(1, '\x01'))})));
    // The map form goes in name order.
    WriteCfgLayer::CRequest mapped(kGhnDevice, kHost, {}, ParamMap(params.begin(), params.end()));
    EXPECT_EQ(Slice(Bytes(mapped), 33, mapped.Size()),
              vxtest::List(vxtest::Concat({vxtest::ParamEntry(0x21, "A.FLAG", 0, 7, std::string(1, '\x01')),
                                           vxtest::ParamEntry(0x21, "B.NAME", 0, 10, "dev")})));
}

TEST(GhnLcmpMessages, ReadConfirmParamsClearAndEnciphered) {
    // One name occurs twice with different values, one entry holds a status (flag 2) instead of a
    // value, and an empty 0x26 entry closes the list.
    ByteVector entries =
        vxtest::Concat({vxtest::ParamEntry(0x24, kFwVersion, 0, 10, "1.2.3"),
                        vxtest::ParamEntry(0x24, "NODE.X", 2, 5, std::string(4, '\0')),
                        vxtest::ParamEntry(0x24, kFwVersion, 0, 10, "2.0"), vxtest::Tlv(0x26, {})});
    const GhnTools::KeyBytes key = TestKey();
    size_t declared = 0;
    // Padding makes the enciphered list longer than its declared length, so `declared` has to go
    // into the frame as returned here.
    ByteVector enciphered = vxtest::EncipheredList(key, entries, &declared);
    struct Case {
        vxtest::MmeFrame frame;
        GhnTools::KeyBytes key;
    } cases[] = {
        {vxtest::CfgConfirm(0x161, vxtest::List(entries), vxtest::List(entries).size(), 9), {}},
        {vxtest::CfgConfirm(0x161, vxtest::List(entries), vxtest::List(entries).size(), 9),
         key}, // clear despite key
        {vxtest::CfgConfirm(0x161, enciphered, declared, 9), key},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ReadCfgLayer::CConfirm::IsValid(c.frame));
        ReadCfgLayer::CConfirm confirm(c.frame);
        EXPECT_EQ(confirm.GetSequenceNum(), 9);
        EXPECT_EQ(confirm.GetTransactionId(), 0x1234);
        EXPECT_EQ(confirm.GetAddress(), kGhnDevice);
        ParamMap params;
        bool endSeen = false;
        ASSERT_TRUE(confirm.GetParams(c.key, params, endSeen));
        EXPECT_TRUE(endSeen);
        // Three entries but two names: the later entry replaces the earlier one in the map.
        ASSERT_EQ(params.size(), 2u);
        EXPECT_EQ(params[kFwVersion].to_string(), "2.0"); // the last of a repeated name
        EXPECT_TRUE(params["NODE.X"].status());
        EXPECT_TRUE(params["NODE.X"].success());
        // Reading again gives the same: the record is never deciphered in place.
        EXPECT_EQ(confirm.GetParams(c.key).size(), 2u);
    }
    // Picks the enciphered frame by position, so the order of `cases` matters here.
    ReadCfgLayer::CConfirm encipheredConfirm(cases[2].frame);
    // A wrong key of the right size is noticed only because the deciphered bytes do not parse as
    // entries; the result is then empty, not garbage.
    EXPECT_TRUE(encipheredConfirm.GetParams(GhnTools::KeyBytes(32, 1)).empty()); // wrong key
    EXPECT_TRUE(encipheredConfirm.GetParams({}).empty()); // no key: never read as clear
    EXPECT_TRUE(encipheredConfirm.GetParams(GhnTools::KeyBytes(31, 1)).empty());
}

TEST(GhnLcmpMessages, MalformedListsAndFlags) {
    struct Case {
        const char* what;
        // Decides which reader gets the list: 0x161 is the read confirm, 0x163 the write confirm.
        unsigned short opcode;
        ByteVector entries;
        bool ok;
        // Entries expected when `ok` is set; a failed list is expected to give 0 whatever stands
        // here.
        size_t count;
    } cases[] = {
        {"value with flag 1", 0x161, vxtest::ParamEntry(0x24, "A", 1, 10, "v"), false, 0},
        {"status accepted in read", 0x161, vxtest::ParamEntry(0x24, "A", 2, 5, "\x01\0\0\0"), true, 1},
        {"value in write confirm", 0x163, vxtest::ParamEntry(0x22, "A", 0, 5, std::string(4, '\0')), false,
         0},
        {"status in write confirm", 0x163, vxtest::ParamEntry(0x22, "A", 2, 5, std::string(4, '\0')), true,
         1},
        {"name field of wrong type", 0x161,
         vxtest::Tlv(0x24, vxtest::Concat({vxtest::Field(1, 9, "A"), vxtest::Field(0, 10, "v")})), false, 0},
        {"field count beyond entry", 0x161, vxtest::Tlv(0x24, {0x10, 0x00, 0x01, 0x0A, 'A'}), false, 0},
        {"foreign entry type", 0x161, vxtest::NameEntry(0x25, "A"), false, 0},
        {"bytes after end entry", 0x161, vxtest::Concat({vxtest::Tlv(0x26, {1}), ByteVector{0}}), false, 0},
        {"truncated tlv header", 0x161, ByteVector{0x24, 0x01}, false, 0},
    };
    for (const Case& c : cases) {
        // The frame around the list is well formed, so IsValid accepts it and the fault in the
        // entries shows up only when they are read.
        vxtest::MmeFrame frame = vxtest::CfgConfirm(c.opcode, vxtest::List(c.entries));
        ParamMap params;
        if (c.opcode == 0x161) {
            ASSERT_TRUE(ReadCfgLayer::CConfirm::IsValid(frame)) << c.what;
            bool endSeen = false;
            EXPECT_EQ(ReadCfgLayer::CConfirm(frame).GetParams({}, params, endSeen), c.ok) << c.what;
            // The form that returns a map drops everything on failure, in contrast to the form
            // that fills the caller's map.
            EXPECT_EQ(ReadCfgLayer::CConfirm(frame).GetParams({}).size(), c.ok ? c.count : 0u) << c.what;
        } else {
            ASSERT_TRUE(WriteCfgLayer::CConfirm::IsValid(frame)) << c.what;
            params = WriteCfgLayer::CConfirm(frame).GetParams({});
            EXPECT_EQ(params.size(), c.ok ? c.count : 0u) << c.what;
        }
    }
    // Entries read before a failure stay in the caller's map.
    vxtest::MmeFrame partial = vxtest::CfgConfirm(
        0x161, vxtest::List(vxtest::Concat({vxtest::ParamEntry(0x24, "A", 0, 10, "v"), ByteVector{0x99}})));
    ParamMap params;
    EXPECT_FALSE(ReadCfgLayer::CConfirm(partial).GetParams({}, params));
    EXPECT_EQ(params.size(), 1u);
}

TEST(GhnLcmpMessages, NameListsAndEndFlag) {
    ByteVector names = vxtest::Concat({vxtest::NameEntry(0x25, "A.B"), vxtest::NameEntry(0x25, "C.D")});
    struct Case {
        ByteVector entries;
        bool end;
    } cases[] = {{vxtest::Concat({names, vxtest::Tlv(0x26, {0})}), true}, {names, false}};
    for (const Case& c : cases) {
        ReadCfgLayer::CConfirm confirm(vxtest::CfgConfirm(0x161, vxtest::List(c.entries)));
        // A name already in the list shows that GetNames appends and does not clear.
        NameList list{"earlier"};
        bool endSeen = false;
        // Succeeds with or without the 0x26 entry: a missing end is reported through the flag and
        // is no error, so a caller can tell that more names may follow.
        EXPECT_TRUE(confirm.GetNames({}, list, endSeen));
        EXPECT_EQ(list, (NameList{"earlier", "A.B", "C.D"}));
        EXPECT_EQ(endSeen, c.end);
    }
}

// Runs each frame through both IsValid methods, since a confirm of one kind must not pass as the
// other. The rejected frames each differ from a good one in a single respect, such as opcode,
// payload type, declared length, magic or segment byte.
TEST(GhnLcmpMessages, ConfirmValidity) {
    ByteVector list = vxtest::List({});
    struct Case {
        const char* what;
        vxtest::MmeFrame frame;
        bool read, write;
    } cases[] = {
        {"read confirm", vxtest::CfgConfirm(0x161, list), true, false},
        {"write confirm", vxtest::CfgConfirm(0x163, list), false, true},
        {"request opcode", vxtest::CfgConfirm(0x160, list), false, false},
        {"topology type", vxtest::LcmpFrame(0x161, vxtest::ConfirmPayload(2, list, list.size())), false,
         false},
        {"declared beyond value", vxtest::CfgConfirm(0x161, list, list.size() + 1), false, false},
        {"bad magic",
         vxtest::CfgConfirm(0x161,
                            vxtest::Concat({vxtest::Tlv(0, {0x9D, 0x13, 0, 0, 1}), vxtest::Tlv(0x20, {0})})),
         false, false},
        {"data model of 2 bytes",
         vxtest::CfgConfirm(0x161, vxtest::Concat({vxtest::Tlv(0, {0x9D, 0x13, 0, 0, 0}),
                                                   vxtest::Tlv(0x20, {0, 0}), ByteVector{0x26, 0, 0}})),
         false, false},
        {"envelope without section",
         vxtest::CfgConfirm(0x161,
                            vxtest::Concat({vxtest::Tlv(0, {0x9D, 0x13, 0, 0, 0}), vxtest::Tlv(0x20, {0})})),
         true, false},
        {"segmented", vxtest::LcmpFrame(0x161, vxtest::ConfirmPayload(3, list, list.size()), 0x01), false,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadCfgLayer::CConfirm::IsValid(c.frame), c.read) << c.what;
        EXPECT_EQ(WriteCfgLayer::CConfirm::IsValid(c.frame), c.write) << c.what;
    }
    // Ethernet padding after the message is allowed; a frame short of its length is not.
    vxtest::MmeFrame padded = vxtest::CfgConfirm(0x161, list);
    // The added bytes lie beyond the length in the LCMP header, which stays as it was.
    padded.Resize(padded.Size() + 20);
    EXPECT_TRUE(ReadCfgLayer::CConfirm::IsValid(padded));
    EXPECT_FALSE(ReadCfgLayer::CConfirm::IsValid(vxtest::CfgConfirm(0x161, list).Shorter()));
}

TEST(GhnLcmpMessages, TopologyConfirm) {
    const CMACAddress r1(0x02, 0, 0, 0, 1, 1), r2(0x02, 0, 0, 0, 1, 2);
    // Builds a topology value with counts that can contradict its size. `n` covers the bytes after
    // itself: 3 fixed ones and three addresses of 7 bytes each, so 24 is the true figure.
    auto topo = [&](const CMACAddress& local, unsigned n, unsigned remote, unsigned locals) {
        ByteVector value = {0x10};
        vxtest::AppendLE16(value, n);
        value.insert(value.end(),
                     {0x1E, static_cast<unsigned char>(remote), static_cast<unsigned char>(locals)});
        // The remote addresses come first and the local one last; only the two counts tell the
        // reader where one table ends and the next begins.
        for (const CMACAddress* address : {&r1, &r2, &local}) {
            value.push_back(0xAA);
            value.insert(value.end(), static_cast<const unsigned char*>(*address),
                         static_cast<const unsigned char*>(*address) + 6);
        }
        return vxtest::LcmpFrame(0x161, vxtest::ConfirmPayload(2, value, value.size(), 0x77));
    };
    vxtest::MmeFrame frame = topo(kHost, 24, 2, 1);
    ASSERT_TRUE(ReadTopoTable::CConfirm::IsValid(frame));
    EXPECT_FALSE(ReadCfgLayer::CConfirm::IsValid(frame));
    ReadTopoTable::CConfirm confirm(frame);
    EXPECT_EQ(confirm.GetTransactionId(), 0x77);
    EXPECT_EQ(confirm.GetRemoteAddressTable(), (std::set<CMACAddress>{r1, r2}));
    EXPECT_EQ(confirm.GetLocalAddressTable(), (std::set<CMACAddress>{kHost}));
    // True here because the local table holds the host's own address; the next line swaps in
    // another address and expects false.
    EXPECT_TRUE(confirm.IsLocalDevice());
    EXPECT_FALSE(ReadTopoTable::CConfirm(topo(vxtest::kOther, 24, 2, 1)).IsLocalDevice());
    EXPECT_FALSE(ReadTopoTable::CConfirm::IsValid(topo(kHost, 24, 3, 1))); // entries beyond n
    EXPECT_FALSE(ReadTopoTable::CConfirm::IsValid(topo(kHost, 25, 2, 1))); // n beyond the value
    // An `n` of 2 does not even cover the 3 fixed bytes, so the frame is refused although both
    // counts are 0.
    EXPECT_FALSE(ReadTopoTable::CConfirm::IsValid(topo(kHost, 2, 0, 0)));
}

TEST(GhnLcmpMessages, RequestsRoundTripThroughTheReader) {
    // The list of a write request, clear or enciphered, reads back to the values written.
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        ParamMap params;
        for (int i = 0; i < 1 + round % 5; ++i) {
            std::string value(random() % 40, 'v');
            // Two draws may give the same name, which leaves fewer parameters than passes of the
            // loop. The size check below therefore compares with the map.
            params["P" + std::to_string(random() % 1000)] = CfgLayerParam(value);
        }
        GhnTools::KeyBytes key = round % 2 ? TestKey() : GhnTools::KeyBytes();
        WriteCfgLayer::CRequest request(kGhnDevice, kHost, key, params);
        ASSERT_TRUE(request.IsBuilt());
        ByteVector list(request.Data() + 33, request.Data() + request.Size());
        // The list may end in padding, so the reader needs this declared length as well as the
        // real size to know where the entries stop.
        size_t declared = request.Data()[29] | request.Data()[30] << 8;
        ParamMap read;
        CfgLayerParamList_read_helper reader(list.data(), list.size(), declared);
        bool endSeen = false;
        // 0x21 is the entry type and 0 the flag that the reader is to accept; confirms use 0x22 or
        // 0x24 instead.
        ASSERT_TRUE(reader.read_param_list(key, 0x21, 0, read, endSeen));
        ASSERT_EQ(read.size(), params.size());
        for (const auto& param : params)
            EXPECT_EQ(read[param.first].to_string(), param.second.to_string());
    }
}
