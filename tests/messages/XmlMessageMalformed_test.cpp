// Bodies a client may send that must be refused without harm, and the lenient cases that
// must still be read.
#include "MessageTestSupport.h"
#include "messages/CDisableLEDs.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CSetAdapterName.h"
#include "messages/CSetVDSLCompatibility.h"
#include "messages/CUseEncryptionPasswords.h"

#include <gtest/gtest.h>

using namespace messagetest;

namespace {

// The envelope's start tag exactly as the archive writes it, so that a handwritten body differs
// from a real one only where a test wants it to.
const char* const kMessageOpen = "<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">";

// A small valid body that the tests below alter in one place at a time. LenientValuesAreRead shows
// that it loads unaltered, so a refusal is due to the alteration.
std::string SetAdapterNameBody() {
    return Body({kMessageOpen, "\t<MessageType>SetAdapterName</MessageType>",
                 "\t<macAddress>00:B0:52:00:00:01</macAddress>", "\t<name>n</name>", "</Message>"});
}

std::string WithPayload(const char* type, std::initializer_list<const char*> payload) {
    // The payload is joined into one string because Body takes a fixed list of lines. Body adds
    // its own line feed after it, which leaves an empty line before the closing tag; the reader
    // accepts that, as the empty list in LenientValuesAreRead shows.
    std::string lines = std::string(kMessageOpen) + "\n\t<MessageType>" + type + "</MessageType>\n";
    for (const char* line : payload)
        lines += std::string(line) + "\n";
    return Body({lines.c_str(), "</Message>"});
}

// The count is text, so it can be something that is not a number. The body always holds exactly
// one item, which makes "1" the only count that fits.
std::string PasswordsWithCount(const char* count) {
    std::string countLine = std::string("\t\t<count>") + count + "</count>";
    return WithPayload("UseEncryptionPasswords",
                       {"\t<DeviceList class_id=\"1\" tracking_level=\"0\" version=\"0\">", countLine.c_str(),
                        "\t\t<item_version>0</item_version>",
                        "\t\t<item class_id=\"2\" tracking_level=\"0\" version=\"0\">",
                        "\t\t\t<first class_id=\"3\" tracking_level=\"0\" version=\"0\">",
                        "\t\t\t\t<macAddress>00:B0:52:00:00:01</macAddress>", "\t\t\t</first>",
                        "\t\t\t<second>pw</second>", "\t\t</item>", "\t</DeviceList>"});
}

// Nested(2) gives "<a><a></a></a>": balanced tags, with depth as the number of levels.
std::string Nested(int depth) {
    std::string deep;
    for (int i = 0; i < depth; ++i)
        deep += "<a>";
    for (int i = 0; i < depth; ++i)
        deep += "</a>";
    return deep;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // Changes only the first match. If the text is not found, find returns npos and replace throws
    // std::out_of_range, so a pattern that no longer fits fails the test instead of leaving the
    // body unaltered.
    text.replace(text.find(from), from.size(), to);
    return text;
}

} // namespace

TEST(XmlMessageMalformed, RefusedBodies) {
    const std::string good = SetAdapterNameBody();
    // Carries an int element for the number cases; the DisableLEDs body below carries a bool.
    const std::string vdsl =
        WithPayload("SetVDSLCompatibility", {"\t<macAddress>00:B0:52:00:00:01</macAddress>",
                                             "\t<mode>12</mode>", "\t<profile>p</profile>"});
    const std::string leds =
        WithPayload("DisableLEDs", {"\t<macAddress>00:B0:52:00:00:01</macAddress>", "\t<state>1</state>"});
    struct Case {
        const char* what;
        std::string body;
    };
    // Some values are chosen to catch a particular shortcut. The mode 99999999999 does not fit a
    // 32-bit int. The count 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64 bits and
    // so match the single item present. A count of 2 is just one more than the items, and the cut
    // inside an element leaves "<na" at the end.
    const Case cases[] = {
        {"empty", ""},
        {"whitespace only", " \n\n"},
        {"no closing root", good.substr(0, good.find("</boost_serialization>"))},
        {"cut inside an element", good.substr(0, good.find("<name>") + 3)},
        {"garbage after the root", good + "x"},
        {"second document after the root", good + good},
        {"element after the message", Replace(good, "</Message>", "</Message>\n<extra></extra>")},
        {"text after the message", Replace(good, "</Message>", "</Message>\nxyz")},
        {"wrong signature", Replace(good, "serialization::archive", "serialization::other")},
        {"no XML header", good.substr(good.find("<boost_serialization"))},
        {"type differs in case", Replace(good, "SetAdapterName", "setadaptername")},
        {"unknown type", Replace(good, "SetAdapterName", "FormatHardDisk")},
        {"empty type", Replace(good, "SetAdapterName", "")},
        {"no payload at all", Body({kMessageOpen, "</Message>"})},
        {"misnamed start tag", Replace(good, "<name>", "<nom>")},
        {"misnamed end tag", Replace(good, "</name>", "</nom>")},
        {"elements out of order",
         WithPayload("SetAdapterName", {"\t<name>n</name>", "\t<macAddress>00:B0:52:00:00:01</macAddress>"})},
        {"element missing", WithPayload("SetAdapterName", {"\t<macAddress>00:B0:52:00:00:01</macAddress>"})},
        {"unclosed element", Replace(good, "</name>", "")},
        {"unterminated tag", Replace(good, "</Message>", "</Message")},
        {"bool 2", Replace(leds, "<state>1<", "<state>2<")},
        {"bool word", Replace(leds, "<state>1<", "<state>true<")},
        {"int with trailing garbage", Replace(vdsl, "<mode>12<", "<mode>12abc<")},
        {"int with fraction", Replace(vdsl, "<mode>12<", "<mode>1.5<")},
        {"int too large", Replace(vdsl, "<mode>12<", "<mode>99999999999<")},
        {"int empty", Replace(vdsl, "<mode>12<", "<mode><")},
        {"huge count", PasswordsWithCount("400000000")},
        {"count beyond the body", PasswordsWithCount("5000")},
        {"count above the items", PasswordsWithCount("2")},
        {"negative count", PasswordsWithCount("-1")},
        {"count with garbage", PasswordsWithCount("1x")},
        {"count overflowing", PasswordsWithCount("18446744073709551617")},
        {"double with garbage",
         Replace(Save(boost::make_shared<CNetworkUpdate>(std::list<CLocalDevice>{[] {
                     // Built in a lambda because the rate has to be added after construction. A
                     // txRate of 1 is written with the exponent e+00, so the replacement puts an x
                     // directly behind an otherwise valid number.
                     CLocalDevice d;
                     d.dataRates[{CMACAddress::Null(), CMACAddress::Null()}] = CDataRates(1, 2);
                     return d;
                 }()})),
                 "e+00</txRate>", "e+00x</txRate>")},
        {"deep nesting", Replace(good, "<name>n</name>", Nested(40))},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that a message left by an earlier case cannot satisfy the check
        // that a refusal gives a reason.
        std::string error;
        EXPECT_FALSE(LoadXmlMessageBody(c.body, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Element names and attributes that the archive reader would act on unchecked: names
// longer than the one expected (read past it), a misnamed envelope, and what no client
// writes (object ids, tracking, a newer archive, another signature).
TEST(XmlMessageMalformed, HostileTagsAndAttributes) {
    const std::string good = SetAdapterNameBody();
    const std::string huge(400000, 'n');
    // One character more than the 64 a name may have, so it tests the limit itself, while the huge
    // name tests a size far beyond it.
    const std::string longName(65, 'n');
    CLocalDevice device;
    // The device is empty on purpose: its containers hold no items, so the first "</item>" in the
    // text is the one that closes the device and Replace hits the matching end tag.
    const std::string update = Save(boost::make_shared<CNetworkUpdate>(std::list<CLocalDevice>{device}));
    const std::string itemOpen = "<item class_id=\"2\" tracking_level=\"0\" version=\"0\">";
    struct Case {
        const char* what;
        std::string body;
    };
    // Where an element is renamed, the start and end tags change together, so the body stays well
    // formed and only the name can be the reason for refusal. Replacing version="0"> hits the
    // envelope, the first tag that has it. The archive version 65555 is 65536 + 19 and would pass
    // as 19 if cut to 16 bits.
    const Case cases[] = {
        {"huge element name",
         Replace(Replace(good, "<name>", "<" + huge + ">"), "</name>", "</" + huge + ">")},
        {"name one past the cap",
         Replace(Replace(good, "<name>", "<" + longName + ">"), "</name>", "</" + longName + ">")},
        {"longer name than expected", Replace(Replace(good, "<name>", "<names>"), "</name>", "</names>")},
        {"list name where an item is expected",
         Replace(
             Replace(update, itemOpen, "<LocalDeviceList class_id=\"2\" tracking_level=\"0\" version=\"0\">"),
             "\t\t</item>", "\t\t</LocalDeviceList>")},
        {"misnamed envelope", Replace(Replace(good, "<Message ", "<Massage "), "</Message>", "</Massage>")},
        {"huge envelope name", Replace(Replace(good, "<Message ", "<Message" + huge + " "), "</Message>",
                                       "</Message" + huge + ">")},
        {"object id", Replace(good, "version=\"0\">", "version=\"0\" object_id=\"_0\">")},
        {"object id reference", Replace(good, "version=\"0\">", "version=\"0\" object_id_reference=\"_0\">")},
        {"tracking level 1", Replace(good, "tracking_level=\"0\"", "tracking_level=\"1\"")},
        {"class name", Replace(good, "version=\"0\">", "version=\"0\" class_name=\"x\">")},
        {"unknown attribute", Replace(good, "<name>", "<name foo=\"1\">")},
        {"attribute twice", Replace(good, "version=\"0\">", "version=\"0\" version=\"0\">")},
        {"archive version 20", Replace(good, "version=\"19\"", "version=\"20\"")},
        {"archive version wrapping to 19", Replace(good, "version=\"19\"", "version=\"65555\"")},
        {"signature longer than expected",
         Replace(good, "serialization::archive", "serialization::archive" + huge)},
        {"signature twice",
         Replace(good, "version=\"19\"", "version=\"19\" signature=\"serialization::archive\"")},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(LoadXmlMessageBody(c.body, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }

    // What clients may write still loads: the archive header's attributes in either
    // order, an older archive version.
    EXPECT_TRUE(LoadAs<CSetAdapterName>(Replace(good, "signature=\"serialization::archive\" version=\"19\"",
                                                "version=\"19\" signature=\"serialization::archive\"")));
    // Version 18 is read although the service writes 19; only newer versions, such as 20 above,
    // are refused.
    EXPECT_TRUE(LoadAs<CSetAdapterName>(Replace(good, "version=\"19\"", "version=\"18\"")));
}

TEST(XmlMessageMalformed, EveryTruncationIsRefused) {
    // Two entries, so that the cuts fall in an item with class attributes as well as in a bare
    // one.
    const std::string body =
        Save(boost::make_shared<CUseEncryptionPasswords>(CUseEncryptionPasswords::DeviceList{
            {Mac("00:B0:52:00:00:01"), "a"}, {Mac("00:B0:52:00:00:02"), "b"}}));
    // The document is complete with the '>' of the closing root tag. The two line feeds after it
    // are not required.
    const std::size_t complete = body.rfind('>') + 1;
    // Each prefix is a view into the full body, so the missing rest still lies in memory right
    // behind it. A reader that ignored the given length would find a valid document and fail here.
    for (std::size_t size = 0; size < complete; ++size)
        ASSERT_FALSE(LoadXmlMessageBody(std::string_view(body).substr(0, size))) << size;
    // Covers the body without a line feed, with one and with both.
    for (std::size_t size = complete; size <= body.size(); ++size)
        EXPECT_TRUE(LoadXmlMessageBody(std::string_view(body).substr(0, size))) << size;
}

TEST(XmlMessageMalformed, LenientValuesAreRead) {
    // Whitespace of any kind after the root, and no line feed at all.
    const std::string good = SetAdapterNameBody();
    // Cuts the two line feeds off, so that each tail below is all that follows the root.
    const std::string bare = good.substr(0, good.rfind('>') + 1);
    for (const std::string& tail : {std::string(), std::string(" \t\r\n"), std::string("\n\n\n")})
        EXPECT_TRUE(LoadAs<CSetAdapterName>(bare + tail)) << '"' << tail << '"';

    // MAC text is parsed tolerantly; text that does not parse gives the null address.
    auto lower = LoadAs<CSetAdapterName>(Replace(good, "00:B0:52:00:00:01", "00-b0-52-0a-0b-0c"));
    // Lower case letters and dashes are accepted, and the result equals the address written in
    // upper case with colons.
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->getMACAddress(), Mac("00:B0:52:0A:0B:0C"));
    auto bad = LoadAs<CSetAdapterName>(Replace(good, "00:B0:52:00:00:01", "not a mac"));
    // The message still loads with a bad address, so code that handles it has to expect the null
    // address.
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->getMACAddress(), CMACAddress::Null());

    // A count of 0 with no entries, and an unparsable IP address text.
    auto empty = LoadAs<CUseEncryptionPasswords>(
        WithPayload("UseEncryptionPasswords",
                    {"\t<DeviceList class_id=\"1\" tracking_level=\"0\" version=\"0\">",
                     "\t\t<count>0</count>", "\t\t<item_version>0</item_version>", "\t</DeviceList>"}));
    // The list has neither items nor an item class, so a count of 0 must not make the reader look
    // for a first item.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->getDeviceList().empty());

    CLocalDevice device;
    device.ipAddress = CIPAddress(std::string("10.1.2.3"));
    const std::string update = Save(boost::make_shared<CNetworkUpdate>(std::list<CLocalDevice>{device}));
    auto loaded = LoadAs<CNetworkUpdate>(Replace(update, "10.1.2.3", "no address"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getLocalDeviceList().front().ipAddress.ToString(), "255.255.255.255");
}
