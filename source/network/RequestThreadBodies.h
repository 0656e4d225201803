#pragma once

#include "ipdevices/CFaqDevice.h"
#include "ipdevices/DeviceAPI.h"
#include "network/FaqManagementRequests.h"
#include "network/KwelTvSat.h"
#include "packet/CMACAddress.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class INetworkEventSink;

// The bodies of the network layer's request threads. Each reports its status event
// through the sink from the calling thread: "running" first, then "complete" with the
// outcome ("ok" or "failed"); a request that the device does not describe is answered
// once, "complete" with "action_not_supported", and nothing is sent. They take no lock
// and use only their arguments (the sink must outlive them). `stop` is the owner's stop
// flag: once set, the request ends within about 100 ms and reports "failed". Each also
// ends by itself: an HTTP request after 10000 ms without progress (3000 ms for the VDSL
// request of a FAQ device) or 60 s in all, the TV/satellite sequence after at most five
// exchanges of 1000 ms each.

namespace DeviceAPI {

// CResetAdapterToFactoryDefaultsStatus (event type 6).
void FactoryReset(INetworkEventSink& sink, const CMACAddress& mac, const Record& record,
                  const std::atomic<bool>* stop);

// CSetVDSLCompatibilityStatus (event type 16). `refresh` is called after the request,
// whatever its outcome, before the second report.
void SetVDSLCompatibility(INetworkEventSink& sink, const std::function<void()>& refresh,
                          const CMACAddress& mac, const Record& record, SettingsMode mode,
                          const std::string& profile, const std::atomic<bool>* stop);

} // namespace DeviceAPI

namespace FaqManagement {

// CDisableLEDsStatus (event type 12): the action the device describes as "leds-disable"
// (state true) or "leds-enable" (state false).
void DisableLEDs(INetworkEventSink& sink, const CMACAddress& mac, const CFaqDevice& device, bool state,
                 const std::atomic<bool>* stop);

// CSetVDSLCompatibilityStatus (event type 16).
void SetVDSLCompatibility(INetworkEventSink& sink, const CMACAddress& mac, const CFaqDevice& device,
                          const std::string& profile, const std::atomic<bool>* stop);

} // namespace FaqManagement

// CSetIpConfigStatus (event type 10): "ok" when the record was written and verified.
void KwelTvSat_SetIpConfig(INetworkEventSink& sink, uint32_t broadcast, const CMACAddress& mac,
                           const std::string& address, const std::string& netmask,
                           const std::atomic<bool>* stop);
