// The bodies the GUI exchanges with the service, byte for byte as the Boost 1.81 XML
// archive writes them, and read back into equal objects.
#include "MessageTestSupport.h"
#include "messages/CFirmwareUpdateIndication.h"
#include "messages/CFirmwareUpdateStatus.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CSetAdapterName.h"
#include "messages/CSetNetworkPasswordStatus.h"
#include "messages/CUseEncryptionPasswords.h"
#include "messages/DeviceSerialization.h"

#include <boost/serialization/list.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/utility.hpp>
#include <gtest/gtest.h>
#include <sstream>

using namespace messagetest;

TEST(XmlMessageGolden, SetAdapterName) {
    auto request = boost::make_shared<CSetAdapterName>();
    // The getter returns a reference that can be assigned through. The address is given in lower
    // case and must come out in upper case.
    request->getMACAddress() = Mac("00:b0:52:0a:0b:0c");
    // Contains the five characters that XML escapes, so the name checks escaping on saving and
    // unescaping on loading.
    request->getName() = "Living <room> & \"den\" 'up'";
    const std::string expected = Body({
        "<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
        "\t<MessageType>SetAdapterName</MessageType>",
        "\t<macAddress>00:B0:52:0A:0B:0C</macAddress>",
        "\t<name>Living &lt;room&gt; &amp; &quot;den&quot; &apos;up&apos;</name>",
        "</Message>",
    });
    EXPECT_EQ(Save(request), expected);

    // Loads the literal text and not the output of Save, so reading is checked against the fixed
    // format even if writing were to change.
    auto loaded = LoadAs<CSetAdapterName>(expected);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getMACAddress(), request->getMACAddress());
    EXPECT_EQ(loaded->getName(), request->getName());
}

TEST(XmlMessageGolden, UseEncryptionPasswords) {
    // Two entries are needed to see both forms of an item: the first carries the class attributes,
    // the second is bare.
    auto request = boost::make_shared<CUseEncryptionPasswords>(CUseEncryptionPasswords::DeviceList{
        {Mac("00:B0:52:00:00:01"), "secret1"}, {Mac("00:B0:52:00:00:02"), "p&w"}});
    // Class numbers follow first use: envelope 0, the list 1, its pair 2, the address 3. Strings
    // are primitive to the archive and get no number, so "second" has no attributes. As a pair
    // member the address is an object with its own macAddress element inside "first".
    const std::string expected = Body({
        "<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
        "\t<MessageType>UseEncryptionPasswords</MessageType>",
        "\t<DeviceList class_id=\"1\" tracking_level=\"0\" version=\"0\">",
        "\t\t<count>2</count>",
        "\t\t<item_version>0</item_version>",
        "\t\t<item class_id=\"2\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t<first class_id=\"3\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t<macAddress>00:B0:52:00:00:01</macAddress>",
        "\t\t\t</first>",
        "\t\t\t<second>secret1</second>",
        "\t\t</item>",
        "\t\t<item>",
        "\t\t\t<first>",
        "\t\t\t\t<macAddress>00:B0:52:00:00:02</macAddress>",
        "\t\t\t</first>",
        "\t\t\t<second>p&amp;w</second>",
        "\t\t</item>",
        "\t</DeviceList>",
        "</Message>",
    });
    EXPECT_EQ(Save(request), expected);

    auto loaded = LoadAs<CUseEncryptionPasswords>(expected);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getDeviceList(), request->getDeviceList());
}

TEST(XmlMessageGolden, FirmwareUpdateIndicationAndStatus) {
    const CMACAddress first = Mac("00:B0:52:00:00:01"), second = Mac("00:B0:52:00:00:02");
    // One false and one true flag, because the archive writes bool as 0 and 1 and not as words.
    auto indication = boost::make_shared<CFirmwareUpdateIndication>(
        CFirmwareUpdateIndication::DeviceList{{first, false}, {second, true}});
    const std::string expected = Body({
        "<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
        "\t<MessageType>FirmwareUpdateIndication</MessageType>",
        "\t<DeviceList class_id=\"1\" tracking_level=\"0\" version=\"0\">",
        "\t\t<count>2</count>",
        "\t\t<item_version>0</item_version>",
        "\t\t<item class_id=\"2\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t<first class_id=\"3\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t<macAddress>00:B0:52:00:00:01</macAddress>",
        "\t\t\t</first>",
        "\t\t\t<second>0</second>",
        "\t\t</item>",
        "\t\t<item>",
        "\t\t\t<first>",
        "\t\t\t\t<macAddress>00:B0:52:00:00:02</macAddress>",
        "\t\t\t</first>",
        "\t\t\t<second>1</second>",
        "\t\t</item>",
        "\t</DeviceList>",
        "</Message>",
    });
    EXPECT_EQ(Save(indication), expected);
    auto loaded = LoadAs<CFirmwareUpdateIndication>(expected);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getDeviceList(), indication->getDeviceList());

    // The status has "status" before the same list shape; its class numbers are the same.
    auto status = boost::make_shared<CFirmwareUpdateStatus>(
        false, CFirmwareUpdateStatus::DeviceList{{CMACAddress::Null(), "flashing 50%"}});
    // The false passed to the constructor gives "running", and the null address is written as
    // zeros like any other. The status string ahead of the list takes no class number, so the list
    // still gets 1.
    EXPECT_EQ(Save(status), Body({
                                "<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
                                "\t<MessageType>FirmwareUpdateStatus</MessageType>",
                                "\t<status>running</status>",
                                "\t<DeviceList class_id=\"1\" tracking_level=\"0\" version=\"0\">",
                                "\t\t<count>1</count>",
                                "\t\t<item_version>0</item_version>",
                                "\t\t<item class_id=\"2\" tracking_level=\"0\" version=\"0\">",
                                "\t\t\t<first class_id=\"3\" tracking_level=\"0\" version=\"0\">",
                                "\t\t\t\t<macAddress>00:00:00:00:00:00</macAddress>",
                                "\t\t\t</first>",
                                "\t\t\t<second>flashing 50%</second>",
                                "\t\t</item>",
                                "\t</DeviceList>",
                                "</Message>",
                            }));
    // With true the status is "complete", even when the device list is empty.
    EXPECT_EQ(CFirmwareUpdateStatus(true, {}).getStatus(), "complete");
}

TEST(XmlMessageGolden, CountedStatusHasNoResult) {
    // The device_not_found tag sets the status to "complete", but this class writes counters where
    // others write a result, so the reason itself does not appear in the body. The counters stay 0
    // because nothing was counted.
    auto status = boost::make_shared<CSetNetworkPasswordStatus>(
        Mac("00:B0:52:00:00:03"), CSetNetworkPasswordStatus::device_not_found());
    EXPECT_EQ(Save(status), Body({
                                "<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
                                "\t<MessageType>SetNetworkPasswordStatus</MessageType>",
                                "\t<macAddress>00:B0:52:00:00:03</macAddress>",
                                "\t<status>complete</status>",
                                "\t<total>0</total>",
                                "\t<success>0</success>",
                                "\t<failed>0</failed>",
                                "</Message>",
                            }));
}

TEST(XmlMessageGolden, EmptyEnvelope) {
    // An envelope without a payload has no MessageType, and its end tag follows the start tag on
    // the same line. It can be written, but the loader refuses a message without a payload.
    EXPECT_EQ(SaveXmlMessageBody(CXmlMessage()),
              Body({"<Message class_id=\"0\" tracking_level=\"0\" version=\"0\"></Message>"}));
}

namespace {

// A device with one entry in each container, so that each element class shows up in the expected
// text. ccoAddress and hasDeviceApi keep their defaults: the XML does not carry them, so other
// values would be lost on the way back.
CLocalDevice SampleLocalDevice() {
    CLocalDevice local;
    local.encrypted = true;
    local.type = "powerline";
    local.name = "Office";
    local.network = "home";
    local.version = "7.2.1";
    local.date = "2024-01-05";
    local.product = "vorlix 1200+";
    local.serialno = "S123";
    local.classes = {"plc"};
    local.states = {{"led", "on"}};
    // An action maps a name to its own map of string parameters. That inner map has the same type
    // as states, which matters for the class numbers in the expected text.
    local.actions = {{"reset", {{"confirm", "1"}}}};
    local.macAddress = Mac("00:B0:52:00:00:01");
    local.ipAddress = CIPAddress(std::string("192.168.1.20"));
    // Only some of the remote's strings are set; the others must appear as empty elements, and its
    // unset address as 0.0.0.0.
    CRemoteDevice remote;
    remote.incomplete = true;
    remote.name = "Kitchen";
    remote.classes = {"plc"};
    remote.states = {{"led", "off"}};
    remote.actions = {{"identify", {{"seconds", "5"}}}};
    remote.macAddress = Mac("00:B0:52:00:00:02");
    local.remotes.push_back(remote);
    // 1.23 has no exact binary form. Doubles are written with 17 digits after the point, so it
    // appears as 1.22999999999999998e+00 and still reads back to the same value, while 100 becomes
    // 1.00000000000000000e+02.
    local.dataRates[{local.macAddress, remote.macAddress}] = CDataRates(100, 1.23);
    return local;
}

} // namespace

TEST(XmlMessageGolden, NetworkUpdate) {
    auto update = boost::make_shared<CNetworkUpdate>(std::list<CLocalDevice>{SampleLocalDevice()});
    // Numbers run from 0 to 14 in order of first use. The map inside an action reuses the type of
    // states (4) and its pair (5), so its "second" and "item" are bare; so are the remote's
    // classes, states and actions, which the local device has already introduced. A device's own
    // macAddress and ipAddress are plain elements without a wrapping object, but the addresses in
    // a dataRates key are objects, and the first of them gets 13.
    const std::string expected = Body({
        "<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
        "\t<MessageType>NetworkUpdate</MessageType>",
        "\t<LocalDeviceList class_id=\"1\" tracking_level=\"0\" version=\"0\">",
        "\t\t<count>1</count>",
        "\t\t<item_version>0</item_version>",
        "\t\t<item class_id=\"2\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t<encrypted>1</encrypted>",
        "\t\t\t<incomplete>0</incomplete>",
        "\t\t\t<type>powerline</type>",
        "\t\t\t<name>Office</name>",
        "\t\t\t<network>home</network>",
        "\t\t\t<version>7.2.1</version>",
        "\t\t\t<date>2024-01-05</date>",
        "\t\t\t<product>vorlix 1200+</product>",
        "\t\t\t<serialno>S123</serialno>",
        "\t\t\t<classes class_id=\"3\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t<count>1</count>",
        "\t\t\t\t<item_version>0</item_version>",
        "\t\t\t\t<item>plc</item>",
        "\t\t\t</classes>",
        "\t\t\t<states class_id=\"4\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t<count>1</count>",
        "\t\t\t\t<item_version>0</item_version>",
        "\t\t\t\t<item class_id=\"5\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t\t<first>led</first>",
        "\t\t\t\t\t<second>on</second>",
        "\t\t\t\t</item>",
        "\t\t\t</states>",
        "\t\t\t<actions class_id=\"6\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t<count>1</count>",
        "\t\t\t\t<item_version>0</item_version>",
        "\t\t\t\t<item class_id=\"7\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t\t<first>reset</first>",
        "\t\t\t\t\t<second>",
        "\t\t\t\t\t\t<count>1</count>",
        "\t\t\t\t\t\t<item_version>0</item_version>",
        "\t\t\t\t\t\t<item>",
        "\t\t\t\t\t\t\t<first>confirm</first>",
        "\t\t\t\t\t\t\t<second>1</second>",
        "\t\t\t\t\t\t</item>",
        "\t\t\t\t\t</second>",
        "\t\t\t\t</item>",
        "\t\t\t</actions>",
        "\t\t\t<macAddress>00:B0:52:00:00:01</macAddress>",
        "\t\t\t<ipAddress>192.168.1.20</ipAddress>",
        "\t\t\t<remotes class_id=\"8\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t<count>1</count>",
        "\t\t\t\t<item_version>0</item_version>",
        "\t\t\t\t<item class_id=\"9\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t\t<encrypted>0</encrypted>",
        "\t\t\t\t\t<incomplete>1</incomplete>",
        "\t\t\t\t\t<type></type>",
        "\t\t\t\t\t<name>Kitchen</name>",
        "\t\t\t\t\t<network></network>",
        "\t\t\t\t\t<version></version>",
        "\t\t\t\t\t<date></date>",
        "\t\t\t\t\t<product></product>",
        "\t\t\t\t\t<serialno></serialno>",
        "\t\t\t\t\t<classes>",
        "\t\t\t\t\t\t<count>1</count>",
        "\t\t\t\t\t\t<item_version>0</item_version>",
        "\t\t\t\t\t\t<item>plc</item>",
        "\t\t\t\t\t</classes>",
        "\t\t\t\t\t<states>",
        "\t\t\t\t\t\t<count>1</count>",
        "\t\t\t\t\t\t<item_version>0</item_version>",
        "\t\t\t\t\t\t<item>",
        "\t\t\t\t\t\t\t<first>led</first>",
        "\t\t\t\t\t\t\t<second>off</second>",
        "\t\t\t\t\t\t</item>",
        "\t\t\t\t\t</states>",
        "\t\t\t\t\t<actions>",
        "\t\t\t\t\t\t<count>1</count>",
        "\t\t\t\t\t\t<item_version>0</item_version>",
        "\t\t\t\t\t\t<item>",
        "\t\t\t\t\t\t\t<first>identify</first>",
        "\t\t\t\t\t\t\t<second>",
        "\t\t\t\t\t\t\t\t<count>1</count>",
        "\t\t\t\t\t\t\t\t<item_version>0</item_version>",
        "\t\t\t\t\t\t\t\t<item>",
        "\t\t\t\t\t\t\t\t\t<first>seconds</first>",
        "\t\t\t\t\t\t\t\t\t<second>5</second>",
        "\t\t\t\t\t\t\t\t</item>",
        "\t\t\t\t\t\t\t</second>",
        "\t\t\t\t\t\t</item>",
        "\t\t\t\t\t</actions>",
        "\t\t\t\t\t<macAddress>00:B0:52:00:00:02</macAddress>",
        "\t\t\t\t\t<ipAddress>0.0.0.0</ipAddress>",
        "\t\t\t\t</item>",
        "\t\t\t</remotes>",
        "\t\t\t<dataRates class_id=\"10\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t<count>1</count>",
        "\t\t\t\t<item_version>0</item_version>",
        "\t\t\t\t<item class_id=\"11\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t\t<first class_id=\"12\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t\t\t<first class_id=\"13\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t\t\t\t<macAddress>00:B0:52:00:00:01</macAddress>",
        "\t\t\t\t\t\t</first>",
        "\t\t\t\t\t\t<second>",
        "\t\t\t\t\t\t\t<macAddress>00:B0:52:00:00:02</macAddress>",
        "\t\t\t\t\t\t</second>",
        "\t\t\t\t\t</first>",
        "\t\t\t\t\t<second class_id=\"14\" tracking_level=\"0\" version=\"0\">",
        "\t\t\t\t\t\t<txRate>1.00000000000000000e+02</txRate>",
        "\t\t\t\t\t\t<rxRate>1.22999999999999998e+00</rxRate>",
        "\t\t\t\t\t</second>",
        "\t\t\t\t</item>",
        "\t\t\t</dataRates>",
        "\t\t</item>",
        "\t</LocalDeviceList>",
        "</Message>",
    });
    EXPECT_EQ(Save(update), expected);

    auto loaded = LoadAs<CNetworkUpdate>(expected);
    ASSERT_TRUE(loaded);
    // Compares whole devices, so the remote, the nested action maps and the rates must all
    // survive. Exact equality holds for the doubles because 17 digits after the point are enough
    // to restore them.
    EXPECT_EQ(loaded->getLocalDeviceList(), update->getLocalDeviceList());
}

// Boost's own std::list, std::map and std::pair serialisation is the oracle for the
// container adapters: a mirror of the device model written with it gives the same bytes.
namespace {

struct NativeDevice {
    // Not owned. The mirror only points at the real device, which must outlive it and must not
    // move while the mirror is in use.
    CDevice* device;
    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        using boost::serialization::make_nvp;
        // The order of these calls is the order of the elements, and it has to match the device
        // model's own order or the byte comparison fails.
        ar& make_nvp("encrypted", device->encrypted) & make_nvp("incomplete", device->incomplete);
        ar& make_nvp("type", device->type) & make_nvp("name", device->name) &
            make_nvp("network", device->network);
        ar& make_nvp("version", device->version) & make_nvp("date", device->date);
        ar& make_nvp("product", device->product) & make_nvp("serialno", device->serialno);
        // These go straight to Boost's list and map serialisation, which is what the mirror is
        // there to bring in.
        ar& make_nvp("classes", device->classes) & make_nvp("states", device->states);
        ar& make_nvp("actions", device->actions);
        ::serialize(ar, device->macAddress, 0);
        ::serialize(ar, device->ipAddress, 0);
    }
};
// Adds no data, but is a type of its own: Boost numbers classes by type, so remotes get a number
// separate from that of local devices.
struct NativeRemote : NativeDevice {};
struct NativeLocal : NativeDevice {
    // Mirrors of the remotes, held by value, while the rates below are used in place through a
    // pointer because their map can be serialised as it is.
    std::list<NativeRemote> remotes;
    std::map<CLocalDevice::LinkKey, CDataRates>* rates;
    template <class Archive>
    void serialize(Archive& ar, unsigned int version) {
        // Called directly and not through base_object, so the base members appear as siblings of
        // remotes and dataRates with no extra element or class number for the base.
        NativeDevice::serialize(ar, version);
        ar& boost::serialization::make_nvp("remotes", remotes) &
            boost::serialization::make_nvp("dataRates", *rates);
    }
};
struct NativeUpdate {
    std::list<NativeLocal> locals;
    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        // The macro takes the element name from the variable name, so renaming this variable would
        // change the XML.
        std::string MessageType = "NetworkUpdate";
        ar& BOOST_SERIALIZATION_NVP(MessageType) & boost::serialization::make_nvp("LocalDeviceList", locals);
    }
};

} // namespace

TEST(XmlMessageGolden, ContainersMatchBoostsOwn) {
    // The sample comes first and introduces the classes, the empty device gives containers with a
    // count of 0, and the third repeats known classes and is extended below to two remotes and two
    // rates.
    std::list<CLocalDevice> devices{SampleLocalDevice(), CLocalDevice(), SampleLocalDevice()};
    devices.back().remotes.push_back(CRemoteDevice());
    devices.back().dataRates[{Mac("00:00:00:00:00:09"), Mac("00:00:00:00:00:01")}] = CDataRates(2, 3);
    NativeUpdate native;
    // By reference, because the mirrors keep the addresses of these devices and of their rates and
    // remotes. Copies would be gone before the archive is written. std::list keeps its elements in
    // place, so the pointers stay valid.
    for (auto& device : devices) {
        NativeLocal local;
        local.device = &device;
        local.rates = &device.dataRates;
        for (auto& remote : device.remotes) {
            NativeRemote mirror;
            mirror.device = &remote;
            local.remotes.push_back(mirror);
        }
        // The copy duplicates the mirrored remotes but only the pointers to the device and its
        // rates.
        native.locals.push_back(local);
    }
    std::ostringstream stream;
    {
        // Flags of 0 keep the archive header, which Save's output has as well. The inner block
        // matters: the archive writes the closing root tag in its destructor, so the stream is
        // complete only after the block ends.
        boost::archive::xml_oarchive archive(stream, 0);
        const NativeUpdate& constNative = native;
        archive << boost::serialization::make_nvp("Message", constNative);
    }
    // Compares complete documents, so header, indentation, class numbers and number formats are
    // covered along with the values.
    EXPECT_EQ(Save(boost::make_shared<CNetworkUpdate>(devices)), stream.str());
}
