#include "monitor/CKwelDevice.h"

#include <gtest/gtest.h>

TEST(CKwelDevice, DefaultIsNullUnknownAndValuesCompareAllFields) {
    CKwelDevice none;
    EXPECT_EQ(none.GetAddress(), CMACAddress::Null());
    EXPECT_EQ(none.GetType(), CKwelDevice::eTypeUnknown);

    const CMACAddress mac(0x02, 0x56, 0x58, 1, 2, 3);
    CKwelDevice thunder(mac, CKwelDevice::eTypeThunder, CKwelDevice::eTopologyLocal);
    EXPECT_EQ(thunder.GetAddress(), mac);
    EXPECT_EQ(thunder.GetType(), 3);
    CKwelDevice copy = thunder;
    EXPECT_EQ(copy, thunder);
    EXPECT_NE(thunder, CKwelDevice(mac, CKwelDevice::eTypeThunder, CKwelDevice::eTopologyRemote));
    EXPECT_NE(thunder, CKwelDevice(mac, CKwelDevice::eTypePanther, CKwelDevice::eTopologyLocal));
    EXPECT_EQ(static_cast<int>(CKwelDevice::eTypeSpirit), 6);
}
