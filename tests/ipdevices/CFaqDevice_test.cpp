/*
 * Checks how a device's XML status document becomes a flat map of dotted keys, how lookups in that
 * map behave, and which documents are refused for their size, depth or flattening cost. Some cases
 * call Load for its result code and with a byte limit of their own; others go through
 * UpdateStatusObject of a device record, where a refused document leaves the map empty. Everything
 * runs in memory, without sockets or an engine.
 */
#include "ipdevices/CFaqDevice.h"
#include "ipdevices/CFaqDeviceIntern.h"
#include "ipdevices/CIPNetwork.h"
#include "ipdevices/UpdateValue.h"
#include "ipdevices/XmlNesting.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using Map = std::map<std::string, std::string>;

// The limit is 1 MiB. A failed load is recorded but does not end the test; the plain std::map lets
// callers compare a whole result with a literal.
Map Flatten(const std::string& xml) {
    CFaqDevice::CStatusObjectMap map;
    EXPECT_EQ(map.Load(xml, 1 << 20), CFaqDevice::CStatusObjectMap::loaded) << xml;
    return Map(map.begin(), map.end());
}

// Nested(2) puts x inside two e elements. `open` may carry attributes, but `close` must name the
// same element.
std::string Nested(int depth, const std::string& open = "<e>", const std::string& close = "</e>") {
    std::string xml;
    for (int i = 0; i < depth; ++i)
        xml += open;
    xml += "x";
    for (int i = 0; i < depth; ++i)
        xml += close;
    return xml;
}

} // namespace

// The first of several siblings keeps the plain key and numbering starts with the second, so three
// siblings get no number, 1 and 2. Whole maps are compared, so a surplus key fails like a missing
// one.
TEST(StatusObject, FlattensIntoDottedKeysWithRepeatNumbers) {
    struct Case {
        const char* what;
        std::string xml;
        Map keys;
    };
    const Case cases[] = {
        {"serial number and peer list",
         "<?xml version=\"1.0\"?>\n<status>\n  <serial-number>123</serial-number>\n  <wifi-bridge><peer-list>"
         "<peer>A</peer><peer>B</peer></peer-list></wifi-bridge>\n</status>\n",
         {{"status.serial-number", "123"},
          {"status.wifi-bridge.peer-list.peer", "A"},
          {"status.wifi-bridge.peer-list.peer<1>", "B"}}},
        {"numbered parents count their children afresh",
         "<status><iface><name>eth0</name></iface><iface><name>wlan0</name><name>x</name></iface></status>",
         {{"status.iface.name", "eth0"},
          {"status.iface<1>.name", "wlan0"},
          {"status.iface<1>.name<1>", "x"}}},
        {"three siblings",
         "<status><a>1</a><a>2</a><a>3</a></status>",
         {{"status.a", "1"}, {"status.a<1>", "2"}, {"status.a<2>", "3"}}},
        {"text beside children is dropped", "<status><m>text<c>1</c></m></status>", {{"status.m.c", "1"}}},
        {"attribute of the root",
         "<status id=\"7\"><a>1</a></status>",
         {{"status.<xmlattr>.id", "7"}, {"status.a", "1"}}},
        {"white space trimmed and collapsed, empty element",
         "<status><v>  a \n\t b  </v><e/><f></f></status>",
         {{"status.v", "a b"}, {"status.e", ""}, {"status.f", ""}}},
        {"comments kept as they are",
         "<status><!-- note --><a>1</a></status>",
         {{"status.<xmlcomment>", " note "}, {"status.a", "1"}}},
        {"entities and CDATA",
         "<status><a>x &amp; y</a><b><![CDATA[<raw>]]></b></status>",
         {{"status.a", "x & y"}, {"status.b", "<raw>"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Flatten(c.xml), c.keys) << c.what;
}

TEST(StatusObject, LookupsReturnTheStoredValueTheSharedEmptyTextOrTheDefault) {
    // The constructor sets the interface address; the device's own address stays 0, as the copy
    // shows at the end.
    CFaqDeviceIntern device("Quendra", "00:11:22:33:44:55", 0x0101000A, 0x00FFFFFF);
    device.UpdateStatusObject("<status><serial-number>123</serial-number><empty/></status>", false);
    EXPECT_TRUE(device.IsStatusValuePresent("status.serial-number"));
    EXPECT_FALSE(device.IsStatusValuePresent("status.Serial-Number"));
    EXPECT_EQ(device.GetStatusValue("status.serial-number"), "123");

    const std::string& absent = device.GetStatusValue("status.none");
    EXPECT_EQ(absent, "");
    EXPECT_EQ(&absent, &device.GetStatusValue("status.other"));

    // This overload hands back the caller's own default by reference, so the default must live as
    // long as the result is used. It applies to missing keys alone: status.empty is present and
    // yields its empty text.
    const std::string fallback = "default";
    EXPECT_EQ(&device.GetStatusValue("status.none", fallback), &fallback);
    EXPECT_EQ(device.GetStatusValue("status.empty", fallback), "");
    EXPECT_EQ(device.GetStatusValue("status.serial-number", fallback), "123");

    const CFaqDevice copy = device; // the CFaqDevice part, as the network layer keeps it
    EXPECT_EQ(copy.GetStatusValue("status.serial-number"), "123");
    EXPECT_EQ(copy.m_uIfcAddress, 0x0101000Au);
    EXPECT_EQ(copy.m_uIpAddress, 0u);
}

// A malformed document empties the map yet still sets the inline flag from the second argument,
// and the time does not go back. ClearStatusObject empties the map and leaves time and flag alone.
TEST(StatusObject, MalformedOrClearedEmptiesTheObjectAndKeepsTheTime) {
    CFaqDeviceIntern device("t", "m", 0, 0);
    EXPECT_EQ(device.m_ulStatusTime, 0u);
    EXPECT_EQ(device.m_nStatusState, 0u);
    EXPECT_EQ(device.m_pStatusThread, nullptr);
    device.UpdateStatusObject("<status><a>1</a></status>", true);
    uint64_t first = device.m_ulStatusTime;
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(device.m_bStatusInline);

    device.UpdateStatusObject("<status><a>1</a>", false);
    EXPECT_TRUE(device.m_StatusObject.empty());
    EXPECT_GE(device.m_ulStatusTime, first);
    EXPECT_FALSE(device.m_bStatusInline);

    device.UpdateStatusObject("<status><a>1</a></status>", true);
    uint64_t time = device.m_ulStatusTime;
    device.ClearStatusObject();
    EXPECT_TRUE(device.m_StatusObject.empty());
    EXPECT_EQ(device.m_ulStatusTime, time);
    EXPECT_TRUE(device.m_bStatusInline);
}

TEST(StatusObject, DeepOrHugeDocumentsAreRefusedBeforeParsing) {
    CFaqDevice::CStatusObjectMap map;
    // Nesting exactly at the limit loads and leaves one key, for the innermost text; one level
    // more is refused and also empties what the first load left.
    EXPECT_EQ(map.Load(Nested(kMaxXmlNesting), 1 << 20), CFaqDevice::CStatusObjectMap::loaded);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.Load(Nested(kMaxXmlNesting + 1), 1 << 20), CFaqDevice::CStatusObjectMap::too_deep);
    EXPECT_TRUE(map.empty());

    // 20,000 levels crash the XML reader itself; through the device record nothing happens.
    CFaqDeviceIntern device("t", "m", 0, 0);
    // A good document goes in first, so the empty map afterwards shows that the refused one
    // cleared the record.
    device.UpdateStatusObject("<status><a>1</a></status>", false);
    device.UpdateStatusObject("<status>" + Nested(20000) + "</status>", false);
    EXPECT_TRUE(device.m_StatusObject.empty());

    device.UpdateStatusObject("<status><a>1</a></status>", false);
    std::string huge = "<status><a>" + std::string(100 * 1024 * 1024, 'x') + "</a></status>";
    device.UpdateStatusObject(huge, false); // larger than the default response cap of 16 MiB
    EXPECT_TRUE(device.m_StatusObject.empty());
    EXPECT_EQ(map.Load("<status><a>xyz</a></status>", 10), CFaqDevice::CStatusObjectMap::too_large);
}

// Documents whose flattening would cost far more than their size: a long name repeated
// in every key below it, many children, long keys. Each is refused whole with one log line
// and leaves the device without a status object; what stays within the limits is taken.
TEST(StatusObject, CostlyDocumentsAreRefusedWhole) {
    // With 32K children the keys would repeat this name to 4 GiB, from a document of about 384
    // KiB; with 8 children they still hold 1 MiB of it.
    const std::string longName(128 * 1024, 'n');
    const auto children = [](const std::string& name, size_t count, const std::string& child) {
        std::string xml = "<" + name + ">";
        for (size_t i = 0; i < count; ++i)
            xml += child;
        return xml + "</" + name + ">";
    };
    std::string flat = "<status>";
    while (flat.size() < 16 * 1000 * 1000)
        flat += "<a>1</a>";
    flat += "</status>";
    const std::string small = "<status><a>1</a></status>";
    const std::string prefix(200, 'p'); // every key below it repeats these bytes
    struct Case {
        const char* what;
        std::string xml;
        bool taken;
    };
    // The counts include the root: 9,999 children make 10,000 keys and are taken, one child more
    // is refused. An element with an attribute costs three keys (itself, its attribute group, the
    // attribute), so 3,334 of them make 10,002, plus the root. Below the 200-byte prefix a key has
    // about 215 bytes: 4,000 come to 0.82 MiB, 6,000 to 1.23 MiB. Trailing blanks count toward the
    // document's size.
    const Case cases[] = {
        {"128 KiB name around 32K children", children(longName, 32 * 1024, "<a/>"), false},
        {"128 KiB name around 8 children", children(longName, 8, "<a/>"), false},
        {"flat 16 MB", flat, false},
        {"10,000 keys with the root's", children("status", 9999, "<a/>"), true},
        {"10,001 keys", children("status", 10000, "<a/>"), false},
        {"10,003 keys, a third of them attribute groups", children("status", 3334, "<a b=\"1\"/>"), false},
        {"0.8 MiB of keys", children("status", 1, children(prefix, 4000, "<a/>")), true},
        {"1.2 MiB of keys", children("status", 1, children(prefix, 6000, "<a/>")), false},
        {"1 MiB document", small + std::string((1 << 20) - small.size(), ' '), true},
        {"one byte more", small + std::string((1 << 20) - small.size() + 1, ' '), false},
    };
    for (const auto& c : cases) {
        CFaqDeviceIntern device("t", "m", 0, 0);
        // The record holds a valid object before each case, so an empty map means that it was
        // cleared. The log capture starts after this update and sees only the case itself.
        device.UpdateStatusObject(small, false);
        vxtest::CLogCapture log;
        EXPECT_EQ(device.UpdateStatusObject(c.xml, false), c.taken) << c.what;
        EXPECT_EQ(device.m_StatusObject.empty(), !c.taken) << c.what;
        const std::string text = log.Text();
        size_t lines = 0;
        for (size_t at = text.find("status object refused"); at != std::string::npos;
             at = text.find("status object refused", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.taken ? 0u : 1u) << c.what;
    }
}

// Each depth is checked from both sides: it passes as the limit and fails as the limit less one.
TEST(XmlNesting, CountsWhatTheReaderWouldEnter) {
    struct Case {
        const char* what;
        std::string xml;
        int depth; // the smallest limit that passes
    };
    // The last string needs its explicit length of 10: without it the text would end at the NUL
    // and the tags behind it would go untested.
    const Case cases[] = {
        {"plain", "<a><b><c/></b><d>x</d></a>", 3},
        {"self-closing with attributes", "<a x='1' y = \"2\"/>", 1},
        {"markup in comments, CDATA, PIs and DOCTYPE",
         "<?xml version='1.0'?><!DOCTYPE a [<!ELEMENT a ANY>]><a><!-- <b><c> --><![CDATA[<d><e>]]><?pi "
         "<f>?></a>",
         1},
        {"closing tags inside attribute values do not count",
         "<a x=\"</a></a>\"><b y='</b>'><c>1</c></b></a>", 3},
        {"quotes inside element names do not hide tags", "<a\"><b\"><c\">x</c\"></b\"></a\">", 3},
        {"unknown declaration ends at its first >", "<!x [ > <a><b>1</b></a> ] >", 2},
        {"text after an embedded NUL is not read", std::string("<a>\0<b><c>", 10), 1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(XmlNestingWithin(c.xml, c.depth)) << c.what;
        if (c.depth > 0) {
            EXPECT_FALSE(XmlNestingWithin(c.xml, c.depth - 1)) << c.what;
        }
    }
    // Each attribute value holds a closing tag. A count that took these for real would fall back
    // at every level and let 300 levels pass the default limit.
    EXPECT_FALSE(XmlNestingWithin(Nested(300, "<e a='</e>'>")));
    EXPECT_FALSE(XmlNestingWithin(Nested(20000)));
}

TEST(DeviceValues, UpdateValueAndIPNetwork) {
    uint32_t number = 5;
    EXPECT_FALSE(UpdateValue(number, 5u));
    EXPECT_TRUE(UpdateValue(number, 6u));
    EXPECT_EQ(number, 6u);
    std::string text = "a";
    EXPECT_FALSE(UpdateValue(text, "a"));
    EXPECT_TRUE(UpdateValue(text, "b"));
    EXPECT_EQ(text, "b");

    CIPNetwork net(CIPAddress("192.168.1.77"), CIPAddress("255.255.255.0"));
    EXPECT_EQ(net.Address().ToString(), "192.168.1.77");
    EXPECT_EQ(net.Netmask().ToString(), "255.255.255.0");
    EXPECT_EQ(net.Network().ToString(), "192.168.1.0");
    CIPNetwork wider(CIPAddress("192.168.1.77"), CIPAddress("255.255.0.0"));
    // The same address with different masks must order one way or the other; if neither were less,
    // an ordered container would hold the two as one.
    EXPECT_TRUE(wider < net || net < wider);
    EXPECT_FALSE(net == wider);
}
