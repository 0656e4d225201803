/*
 * Checks the device model both in memory and as it travels in a network update. Devices are filled
 * directly, wrapped in a CNetworkUpdate and saved through the support helpers; the tests then
 * search the text or load it back. They pin which members stay out of the XML, how class numbers
 * are handed out and how data rates are ordered.
 */
#include "MessageTestSupport.h"
#include "messages/CNetworkUpdate.h"

#include <gtest/gtest.h>

using namespace messagetest;

TEST(DeviceModel, DefaultsAndCopies) {
    CLocalDevice device;
    EXPECT_FALSE(device.hasDeviceApi || device.encrypted || device.incomplete);
    EXPECT_EQ(device.macAddress, CMACAddress::Null());
    EXPECT_EQ(device.ipAddress.ToString(), "0.0.0.0");
    EXPECT_EQ(device.ccoAddress, CMACAddress::Null());

    device.hasDeviceApi = true;
    device.ccoAddress = Mac("00:B0:52:00:00:09");
    CLocalDevice copy = device;
    EXPECT_TRUE(copy.hasDeviceApi);
    EXPECT_EQ(copy.ccoAddress, device.ccoAddress);

    // Neither flag reaches the XML.
    auto update = boost::make_shared<CNetworkUpdate>(std::list<CLocalDevice>{device});
    const std::string body = Save(update);
    EXPECT_EQ(body.find("00:B0:52:00:00:09"), std::string::npos);
    auto loaded = LoadAs<CNetworkUpdate>(body);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->getLocalDeviceList().front().hasDeviceApi);
    EXPECT_EQ(loaded->getLocalDeviceList().front().ccoAddress, CMACAddress::Null());
}

TEST(DeviceModel, ClassNumberingAcrossDevices) {
    // An empty device numbers its remotes' class later; only the first "item" of a class
    // carries attributes; every document starts numbering again.
    CLocalDevice empty;
    CLocalDevice withRemote;
    withRemote.remotes.push_back(CRemoteDevice());
    auto update = boost::make_shared<CNetworkUpdate>(std::list<CLocalDevice>{empty, withRemote});
    const std::string body = Save(update);
    // Numbers go by first use: envelope 0, LocalDeviceList 1, its item 2, classes 3, states 4,
    // actions 5, so the empty device already gives remotes 6 and dataRates 7. The remote's item is
    // first met in the second device and gets 8.
    EXPECT_NE(body.find("<remotes class_id=\"6\""), std::string::npos);
    EXPECT_NE(body.find("<dataRates class_id=\"7\""), std::string::npos);
    EXPECT_NE(
        body.find("\t\t\t\t<item class_id=\"8\" tracking_level=\"0\" version=\"0\">\n\t\t\t\t\t<encrypted>"),
        std::string::npos);
    EXPECT_EQ(body.find("<item class_id=\"2\""), body.rfind("<item class_id=\"2\""));
    EXPECT_EQ(Save(update), body);
}

TEST(DeviceModel, DataRatesOrderedByMacPair) {
    CLocalDevice device;
    // Inserted in the reverse of the expected order; each rate equals the rank of its key.
    device.dataRates[{Mac("00:00:00:00:00:02"), Mac("00:00:00:00:00:01")}] = CDataRates(2, 2);
    device.dataRates[{Mac("00:00:00:00:00:01"), Mac("00:00:00:00:00:03")}] = CDataRates(1, 1);
    device.dataRates[{Mac("00:00:00:00:00:01"), Mac("00:00:00:00:00:02")}] = CDataRates(0, 0);
    const std::string body = Save(boost::make_shared<CNetworkUpdate>(std::list<CLocalDevice>{device}));
    const auto first = body.find("<txRate>0.0"), second = body.find("<txRate>1.0"),
               third = body.find("<txRate>2.0");
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // If only the third rate were missing, npos would still pass both comparisons above.
    EXPECT_NE(third, std::string::npos);
}
