#pragma once

#include "ipdevices/CFaqDevice.h"
#include "ipdevices/DeviceRequest.h"
#include "network/FaqManagement.h"

#include <cstdint>
#include <string>

// The HTTP requests of the management actions that devices of the "whoisthere"/"hello"
// engine describe in their status objects, and the fixed VDSL compatibility request of
// such devices. Each runs on the caller's thread, takes no lock, reads only its own
// arguments, and sends at most one request to the device's own address (never to
// loopback, "this network", multicast, a broadcast address or the directed broadcast of
// the host interface that heard the device).
namespace FaqManagement {

constexpr unsigned long kActionIdleLimitMs = 10000; // HTTP idle limit of a described action
constexpr unsigned long kVDSLIdleLimitMs = 3000;    // and of the VDSL compatibility request
constexpr uint16_t kDefaultActionPort = 80;
constexpr uint16_t kVDSLPort = 22879;

// Sends the action to the device's address with the header line "Content-Type:
// application/x-www-form-urlencoded" (port 0 stands for port 80). action_not_supported,
// with nothing sent, for an action that is not described (IsActionDescribed); ok when the
// device answered with status 200; failed otherwise (also while the device has no address).
DeviceRequestResult SendAction(const CFaqDevice& device, const Action& action,
                               const DeviceRequestLimits& limits = {});

// "status.homeplug.active-patch" is not empty.
bool IsVDSLCompatibilitySupported(const CFaqDevice& device);

// The value sent for a profile: "0" for "mimo_vdsl17a", "9" for "mimo_vdsl35b", "8" for
// "siso_full"; null for any other text.
const char* VDSLProfileValue(const std::string& profile);

// PUT "/" on port 22879 of the device with the body
// "version=1&type=sync&target=HomePlug&key=ActiveNotchSet&value=" + the profile's value.
// action_not_supported, with nothing sent, for a profile without a value or a device
// without an active patch; ok when the device answered with status 200; failed
// otherwise.
DeviceRequestResult SetVDSLCompatibility(const CFaqDevice& device, const std::string& profile,
                                         const DeviceRequestLimits& limits = {});

} // namespace FaqManagement
