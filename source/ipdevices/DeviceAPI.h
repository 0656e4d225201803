#pragma once

#include "ipdevices/CIPDeviceMonitor.h"
#include "ipdevices/DeviceRequest.h"

#include <map>
#include <string>

// Calls that change or query a device through its HTTP device API: one blocking HTTP/1.0
// request each, to "/" + path + "/v0/" + message name at the record's address and port,
// with protocol-buffer bodies. They run on the caller's thread, take no lock and touch
// only their arguments; each gives up after 10000 ms without progress, at the limits'
// deadline, or within about 100 ms of the limits' stop flag being set.
namespace DeviceAPI {

using Record = CIPDeviceMonitor::DeviceApiInfo;
using SettingsMode = CIPDeviceMonitor::InterferenceMitigationSettings::eMode;

// The HTTP idle limit of every call.
constexpr unsigned long kIdleLimitMs = 10000;

// Feature checks: "reset"; "intmtg" or "intmtg1"; "support".
bool IsFactoryResetSupported(const Record& record);
bool IsVDSLCompatibilitySupported(const Record& record);
bool IsSupportInfoDumpSupported(const Record& record);

// GET "FactoryResetStart": ok when the device answered with status 200 (its body is not
// looked at), failed otherwise.
DeviceRequestResult FactoryReset(const Record& record, const DeviceRequestLimits& limits = {});

// POST of the profile (eModeProfile: "InterferenceMitigationProfileSet") or of mode and
// profile (any other mode: "InterferenceMitigationSettingsSet" with AUTOMATIC_MITIGATION,
// STATIC_PROFILE or, for another value, UNDEFINED). ok when the device answered with
// status 200 and a response message whose result is SUCCESS, failed otherwise.
DeviceRequestResult SetVDSLCompatibility(const Record& record, SettingsMode mode, const std::string& profile,
                                         const DeviceRequestLimits& limits = {});

// The settings mode for the mode of a VDSL compatibility request: 1 automatic, 2 static,
// anything else the profile alone.
SettingsMode SettingsModeOf(int requestMode);

// GET "SupportInfoDump": true when the device answered with status 200 and a response
// whose result is SUCCESS; then every item is stored as items[label] = content (a label
// given twice keeps the later content, other entries stay). False leaves `items` as it
// was.
bool GetSupportInfoDump(const Record& record, std::map<std::string, std::string>& items,
                        const DeviceRequestLimits& limits = {});

} // namespace DeviceAPI
