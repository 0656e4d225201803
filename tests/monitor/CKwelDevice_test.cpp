/*
 * Pins down the value semantics of the monitor's device classes: what a freshly built device
 * holds, which differences make two of them unequal, and how a local device keeps its list of
 * remotes. Small factories fill the long constructors with fixed values, so that a test varies
 * just the field it is about. The remote list is driven through update, find and remove calls
 * whose bool results tell whether anything changed. The remaining tests derive facts from a
 * device's texts and numbers, such as a friendly version, a build date or whether it is a combo
 * device. No test needs a network or a running monitor.
 */
#include "KwelDeviceTestAccess.h"
#include "monitor/CKwelAudioDevice.h"
#include "monitor/CKwelLocalDevice.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

const CMACAddress kNic(0x02, 0x00, 0x00, 0x00, 0x00, 0x01);
// Ends in 0x10, above each number the tests pass to Mac(), so the local device never shares an
// address with one of its remotes.
const CMACAddress kMac(0x00, 0xB0, 0x52, 0x00, 0x00, 0x10);

// Only the last octet varies, so the order of the arguments is also the MAC order that the list
// test relies on.
CMACAddress Mac(unsigned char last) {
    return CMACAddress(0x00, 0xB0, 0x52, 0x00, 0x00, last);
}

// Two calls with the same arguments give equal values; the same octet with another version gives a
// changed value under the same address, which is what an update in place needs.
CKwelRemoteDevice Remote(unsigned char last, const std::string& version = "v1") {
    return CKwelRemoteDevice(Mac(last), CKwelDevice::eTypeThunder, version, "mft", "name", "net", 0, 2,
                             CKwelDevice::EthState(), 100, 90, 80, 70, "Primary", "MIMO", {}, {});
}

// Has no remotes. The revision is a parameter because it ends up in the friendly version.
CKwelLocalDevice Local(CKwelDevice::teType type, const std::string& version, const std::string& mft,
                       uint16_t revision = 0) {
    return CKwelLocalDevice(kNic, kMac, type, version, mft, "", "", revision, 0, CKwelDevice::EthState(),
                            CMACAddress::Null(), {}, 0, {});
}

} // namespace

TEST(CKwelDevice, DefaultIsNullUnknownAndValuesCompareAllFields) {
    CKwelDevice none;
    EXPECT_EQ(none.GetAddress(), CMACAddress::Null());
    EXPECT_EQ(none.GetType(), CKwelDevice::eTypeUnknown);
    EXPECT_EQ(none,
              CKwelDevice(CMACAddress::Null(), CKwelDevice::eTypeUnknown, CKwelDevice::eTopologyUnknown));

    const CMACAddress mac(0x02, 0x56, 0x58, 1, 2, 3);
    CKwelDevice thunder(mac, CKwelDevice::eTypeThunder, CKwelDevice::eTopologyLocal);
    EXPECT_EQ(thunder.GetAddress(), mac);
    // Compared with a plain number on purpose: renumbering the enumerators fails here, as it does
    // for eTypeSpirit below.
    EXPECT_EQ(thunder.GetType(), 3);
    CKwelDevice copy = thunder;
    EXPECT_EQ(copy, thunder);
    EXPECT_NE(thunder, CKwelDevice(mac, CKwelDevice::eTypeThunder, CKwelDevice::eTopologyRemote));
    EXPECT_NE(thunder, CKwelDevice(mac, CKwelDevice::eTypePanther, CKwelDevice::eTopologyLocal));
    EXPECT_EQ(static_cast<int>(CKwelDevice::eTypeSpirit), 6);
    EXPECT_EQ(CKwelDevice::EthState(),
              CKwelDevice::EthState(CKwelDevice::EthState::eLinkUnknown, CKwelDevice::EthState::eSpeedUnknown,
                                    CKwelDevice::EthState::eDuplexUnknown));
    EXPECT_NE(CKwelDevice::EthState(CKwelDevice::EthState::eLinkUp), CKwelDevice::EthState());
}

TEST(CKwelDevice, NewLocalAndRemoteDevicesStartWithTheirTopologyAndEmptyDetails) {
    const CKwelLocalDevice local = Local(CKwelDevice::eTypePanther, "v", "m");
    // The cast selects the base class's comparison, so only the address, type and topology count
    // here, not the details that the local device adds.
    EXPECT_EQ(static_cast<const CKwelDevice&>(local),
              CKwelDevice(kMac, CKwelDevice::eTypePanther, CKwelDevice::eTopologyLocal));
    EXPECT_EQ(local.GetNICAddress(), kNic);
    EXPECT_EQ(local.GetSecurityLevel(), 0);
    EXPECT_TRUE(local.GetBridgedAddresses().empty());
    EXPECT_EQ(local.GetSerialNumber(), "");
    EXPECT_EQ(local.GetIPv4Address(), 0u);
    EXPECT_EQ(local.GetFlags(), 0u);
    // Equal to a base built with the same values: the hardware text starts empty too.
    EXPECT_EQ(static_cast<const CKwelInternDevice&>(local),
              CKwelInternDevice(kMac, CKwelDevice::eTypePanther, CKwelDevice::eTopologyLocal, "v", "m", "",
                                "", 0, 0, CKwelDevice::EthState(), 0, {}));

    const CKwelRemoteDevice remote = Remote(3);
    EXPECT_EQ(static_cast<const CKwelDevice&>(remote),
              CKwelDevice(Mac(3), CKwelDevice::eTypeThunder, CKwelDevice::eTopologyRemote));
    EXPECT_EQ(remote.GetSecurityLevel(), 0);
    EXPECT_EQ(remote.GetTxRate(), 100);
    EXPECT_EQ(remote.GetRxCodedRate(), 70);

    // Each part of a remote takes part in its equality.
    CKwelRemoteDevice otherPath(Mac(3), CKwelDevice::eTypeThunder, "v1", "mft", "name", "net", 0, 2,
                                CKwelDevice::EthState(), 100, 90, 80, 70, "Primary", "Primary", {}, {});
    EXPECT_NE(remote, otherPath);
    CKwelRemoteDevice otherTei(Mac(3), CKwelDevice::eTypeThunder, "v1", "mft", "name", "net", 0, 3,
                               CKwelDevice::EthState(), 100, 90, 80, 70, "Primary", "MIMO", {}, {});
    EXPECT_NE(remote, otherTei);
}

TEST(CKwelDevice, RemoteListStaysInMacOrder) {
    // The initial remotes leave a gap between 1 and 3, so the update with 2 has to insert in the
    // middle; appending it would give 1, 3, 2.
    CKwelLocalDevice local(kNic, kMac, CKwelDevice::eTypeThunder, "", "", "", "", 0, 0,
                           CKwelDevice::EthState(), CMACAddress::Null(), {}, 0, {Remote(1), Remote(3)});
    EXPECT_TRUE(local.UpdateRemoteDevice(Remote(2)));
    std::vector<CMACAddress> order;
    for (const auto& remote : local.GetRemoteDevices())
        order.push_back(remote.GetAddress());
    EXPECT_EQ(order, (std::vector<CMACAddress>{Mac(1), Mac(2), Mac(3)}));

    EXPECT_FALSE(local.UpdateRemoteDevice(Remote(2))) << "an equal value changes nothing";
    EXPECT_TRUE(local.UpdateRemoteDevice(Remote(2, "v2")));
    EXPECT_EQ(local.GetRemoteDevices().size(), 3u);
    // The find result is an iterator that equals end() for an unknown address; it may be
    // dereferenced here because Mac(2) was just updated.
    EXPECT_EQ(local.FindRemoteDevice(Mac(2))->GetVersion(), "v2") << "replaced in place";
    EXPECT_TRUE(local.UpdateRemoteDevice(Remote(9)));
    EXPECT_EQ(local.GetRemoteDevices().back().GetAddress(), Mac(9));

    // The list is now 1, 2, 3, 9, so the absent 7 falls between two entries: a removal that took
    // the next higher address without checking for equality would drop 9.
    EXPECT_FALSE(local.RemoveRemoteDevice(Mac(7)));
    EXPECT_EQ(local.GetRemoteDevices().size(), 4u);
    EXPECT_EQ(local.FindRemoteDevice(Mac(7)), local.GetRemoteDevices().end());
    EXPECT_TRUE(local.RemoveRemoteDevice(Mac(1)));
    EXPECT_EQ(local.GetRemoteDevices().front().GetAddress(), Mac(2));
}

TEST(CKwelDevice, DataRatesCompareAsNumbersAndTexts) {
    CKwelDataRates a(1, 2, 3, 4, "Primary", "Alternate");
    EXPECT_EQ(a, CKwelDataRates(1, 2, 3, 4, "Primary", "Alternate"));
    EXPECT_NE(a, CKwelDataRates(1, 2, 3, 4, "Primary", "unknown"));
    EXPECT_NE(a, CKwelDataRates(1, 2, 3, 5, "Primary", "Alternate"));
    // Under IEEE rules NaN differs from itself. Comparing one object with itself also rules out a
    // shortcut by address or a bytewise comparison, either of which would call it equal.
    const CKwelDataRates nan(std::nan(""), 2, 3, 4, "", "");
    EXPECT_NE(nan, nan) << "a NaN rate never compares equal";
}

TEST(CKwelDevice, ComboDevicesFriendlyVersionsAndBuildDates) {
    // For the Thunder rows the manufacturer text decides: "[MT 1234;X2]" makes a combo device,
    // "[MT 1234]" does not. For the Spirit rows the flags come first: 2 means combo even without
    // "wifi" in the version, 1 means not combo even with it, and 0 leaves the decision to the
    // version text.
    struct Case {
        CKwelDevice::teType type;
        std::string version;
        std::string mft;
        uint32_t flags;
        bool combo;
    } cases[] = {
        {CKwelDevice::eTypeThunder, "", "vorlix Flux [MT 1234;X2]", 0, true},
        {CKwelDevice::eTypeThunder, "", "vorlix Flux [MT 1234]", 0, false},
        {CKwelDevice::eTypePanther, "", "vorlix Flux", 0, false},
        {CKwelDevice::eTypeThunder, "wifi", "vorlix Flux", 2, false}, // flags mean nothing here
        {CKwelDevice::eTypeSpirit, "1.0", "", 2, true},
        {CKwelDevice::eTypeSpirit, "2.0 wifi_x", "", 1, false},
        {CKwelDevice::eTypeSpirit, "2.0 wifi_x", "", 0, true},
        {CKwelDevice::eTypeSpirit, "2.0", "[X1]", 0, false},
    };
    for (const Case& c : cases) {
        CKwelLocalDevice device = Local(c.type, c.version, c.mft);
        // The factory leaves the flags at 0, so each row's value is set afterwards through the
        // test access class.
        KwelDeviceTestAccess::SetFlags(device, c.flags);
        EXPECT_EQ(IsComboDevice(device), c.combo) << c.version << " / " << c.mft << " / " << c.flags;
    }

    // The 4 and the 1 after "MAC" become "4.1", followed by ".0"; the trailing 4102 does not
    // appear. Revision 0 adds no suffix, while 3 in the next check adds "-3".
    EXPECT_EQ(
        FriendlyVersionFromFirmwareVersion(Local(CKwelDevice::eTypeThunder, "INT6000-MAC-4-1-4102", "")),
        "4.1.0");
    EXPECT_EQ(
        FriendlyVersionFromFirmwareVersion(Local(CKwelDevice::eTypeThunder, "INT6000-MAC-4-1-4102", "", 3)),
        "4.1.0-3");
    // A version without a date gives an empty text: 4102 must not be taken for one. In the Spirit
    // version the date is the part after the underscore.
    EXPECT_EQ(BuildDateFromFirmwareVersion(Local(CKwelDevice::eTypeThunder, "INT6000-MAC-4-1-4102", "")), "");
    EXPECT_EQ(BuildDateFromFirmwareVersion(Local(CKwelDevice::eTypeSpirit, "SPIRIT 2.1.0_20240102", "")),
              "20240102");
}

TEST(CKwelDevice, AudioDevicesCompareAllFields) {
    const CKwelAudioDevice server(kNic, kMac, 0x0A00000A, CKwelAudioDevice::eTypeServer, 1,
                                  "http://10.0.0.10/", "http://10.0.0.10:8080/stream");
    EXPECT_EQ(server.GetAddress(), kMac);
    EXPECT_EQ(server.GetNICAddress(), kNic);
    EXPECT_EQ(server, CKwelAudioDevice(server));
    // Differs from the server only in the number after the type, 2 instead of 1; the check after
    // it changes the type alone.
    EXPECT_NE(server, CKwelAudioDevice(kNic, kMac, 0x0A00000A, CKwelAudioDevice::eTypeServer, 2,
                                       "http://10.0.0.10/", "http://10.0.0.10:8080/stream"));
    EXPECT_NE(server, CKwelAudioDevice(kNic, kMac, 0x0A00000A, CKwelAudioDevice::eTypeClient, 1,
                                       "http://10.0.0.10/", "http://10.0.0.10:8080/stream"));
}
