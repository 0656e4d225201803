/*
 * Sorts a device into a kind by testing its status values in a fixed order. The first match wins,
 * so reordering the tests changes the result for devices that match several.
 */
#include "network/FaqDeviceInfo.h"

#include "ipdevices/CFaqDevice.h"

namespace FaqDeviceInfo {

int GetType(const CFaqDevice& device) {
    // A rescue version counts only while no regular version is present; the value "1" is enough by
    // itself.
    if ((device.IsStatusValuePresent("status.rescue-firmware.version") &&
         !device.IsStatusValuePresent("status.firmware.version")) ||
        device.GetStatusValue("status.firmware.rescue") == "1")
        return eRescueFirmware;
    if (device.GetStatusValue("status.wan.protocol") == "rfc2684")
        return eWanRfc2684;
    if (device.IsStatusValuePresent("status.wan.configured"))
        return eWanConfigured;
    // Before the streaming test: a device with both is a standby device.
    if (device.IsStatusValuePresent("status.system.standby"))
        return eStandby;
    if (device.IsStatusValuePresent("status.dvb-streaming.client-address"))
        return eTvSat;
    return eOther;
}

bool IsPartOfYCableCombo(const CFaqDevice& device) {
    const int kind = GetType(device);
    return kind == eTvSat || kind == eStandby;
}

} // namespace FaqDeviceInfo
