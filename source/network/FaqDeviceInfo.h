#pragma once

class CFaqDevice;

// The kind of a device of the "whoisthere"/"hello" engine, told by which values its
// status object carries. Stateless; safe on any thread for a device nobody changes.
namespace FaqDeviceInfo {

enum Kind : int {
    eRescueFirmware = 0, // runs its rescue firmware
    eWanRfc2684 = 1,     // a WAN link with the protocol "rfc2684"
    eWanConfigured = 2,  // a configured WAN link
    eTvSat = 3,          // a DVB streaming client (TV/satellite adapter)
    eStandby = 4,        // has a standby setting
    eOther = 5,
};

int GetType(const CFaqDevice& device);
// The IP side of a Y-cable combination with a powerline adapter (kinds 3 and 4).
bool IsPartOfYCableCombo(const CFaqDevice& device);

} // namespace FaqDeviceInfo
