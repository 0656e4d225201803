/*
 * Wraps blocking device requests so that their progress reaches an event sink. Each public
 * function packs its request into a lambda and hands it to RunAndReport, directly or through
 * Report, which first asks whether the device describes the request. The request runs on the
 * calling thread between the two notifications, and its result is reduced to ok or failed. The
 * stop flag travels as a pointer down to the request, so it has to stay valid until the function
 * returns.
 */
#include "network/RequestThreadBodies.h"

#include "messages/CDisableLEDsStatus.h"
#include "messages/CNetworkEvent.h"
#include "messages/CResetAdapterToFactoryDefaultsStatus.h"
#include "messages/CSetIpConfigStatus.h"
#include "messages/CSetVDSLCompatibilityStatus.h"
#include "network/INetworkEventSink.h"

namespace {

using FactoryResetEvent =
    CNetworkEvent<CResetAdapterToFactoryDefaultsStatus, INetworkEvent::eResetAdapterToFactoryDefaults>;
using VDSLEvent = CNetworkEvent<CSetVDSLCompatibilityStatus, INetworkEvent::eSetVDSLCompatibility>;
using LEDsEvent = CNetworkEvent<CDisableLEDsStatus, INetworkEvent::eDisableLEDs>;
using IpConfigEvent = CNetworkEvent<CSetIpConfigStatus, INetworkEvent::eSetIpConfig>;

// Sets the stop flag alone; the other limits keep the defaults of DeviceRequestLimits.
DeviceRequestLimits LimitsOf(const std::atomic<bool>* stop) {
    DeviceRequestLimits limits;
    limits.stop = stop;
    return limits;
}

// Completes a status that has the results "ok" and "failed".
template <typename Event>
void Complete(Event& event, bool ok) {
    if (ok)
        event.setResultOK();
    else
        event.setResultFailed();
}

// "running", the request, then its outcome.
template <typename Event, typename Status>
void RunAndReport(INetworkEventSink& sink, const CMACAddress& mac, const std::function<bool()>& request) {
    // One event object serves both notifications and is changed in between, so a sink that needs
    // the "running" state later must take it during the first call.
    Event event{Status(mac)};
    sink.Notify(event);
    Complete(event, request());
    sink.Notify(event);
}

// The same for a described request; for one that the device does not describe, the one
// status that says so.
template <typename Event, typename Status>
void Report(INetworkEventSink& sink, const CMACAddress& mac, bool described,
            const std::function<DeviceRequestResult()>& request) {
    // The tag selects the status constructor for this case. The request is not called, and no
    // "running" is reported before it.
    if (!described) {
        Event event{Status(mac, typename Status::action_not_supported())};
        sink.Notify(event);
        return;
    }
    // Every result other than ok ends up as "failed"; the sink does not learn the reason.
    RunAndReport<Event, Status>(sink, mac, [&] { return request() == DeviceRequestResult::ok; });
}

} // namespace

namespace DeviceAPI {

void FactoryReset(INetworkEventSink& sink, const CMACAddress& mac, const Record& record,
                  const std::atomic<bool>* stop) {
    // The inner call takes a record and limits and so picks the overload that performs the
    // request, not this function again.
    RunAndReport<FactoryResetEvent, CResetAdapterToFactoryDefaultsStatus>(
        sink, mac, [&] { return FactoryReset(record, LimitsOf(stop)) == DeviceRequestResult::ok; });
}

void SetVDSLCompatibility(INetworkEventSink& sink, const std::function<void()>& refresh,
                          const CMACAddress& mac, const Record& record, SettingsMode mode,
                          const std::string& profile, const std::atomic<bool>* stop) {
    RunAndReport<VDSLEvent, CSetVDSLCompatibilityStatus>(sink, mac, [&] {
        // The result is kept while the refresh runs, so the refresh cannot change the reported
        // outcome. As both happen inside the request, the sink hears of the end only after the
        // refresh has returned.
        const DeviceRequestResult result = SetVDSLCompatibility(record, mode, profile, LimitsOf(stop));
        // An empty function is allowed and means that there is nothing to refresh.
        if (refresh)
            refresh();
        return result == DeviceRequestResult::ok;
    });
}

} // namespace DeviceAPI

namespace FaqManagement {

void DisableLEDs(INetworkEventSink& sink, const CMACAddress& mac, const CFaqDevice& device, bool state,
                 const std::atomic<bool>* stop) {
    // Looked up once, so that the action tested for a description is the very one that is sent.
    const Action action = GetAction(device, state ? "leds-disable" : "leds-enable");
    Report<LEDsEvent, CDisableLEDsStatus>(sink, mac, IsActionDescribed(action),
                                          [&] { return SendAction(device, action, LimitsOf(stop)); });
}

void SetVDSLCompatibility(INetworkEventSink& sink, const CMACAddress& mac, const CFaqDevice& device,
                          const std::string& profile, const std::atomic<bool>* stop) {
    // An unknown profile name is treated like a device without the feature: it is reported as not
    // supported, and the device is not asked to do anything.
    const bool described = VDSLProfileValue(profile) != nullptr && IsVDSLCompatibilitySupported(device);
    Report<VDSLEvent, CSetVDSLCompatibilityStatus>(
        sink, mac, described, [&] { return SetVDSLCompatibility(device, profile, LimitsOf(stop)); });
}

} // namespace FaqManagement

void KwelTvSat_SetIpConfig(INetworkEventSink& sink, uint32_t broadcast, const CMACAddress& mac,
                           const std::string& address, const std::string& netmask,
                           const std::atomic<bool>* stop) {
    // With system and clock left null, the sequence uses the real sockets and the monotonic clock,
    // and waits 1000 ms per reply.
    KwelTvSat::Context context;
    context.stop = stop;
    RunAndReport<IpConfigEvent, CSetIpConfigStatus>(
        sink, mac, [&] { return KwelTvSat_SetIpConfig(broadcast, mac, address, netmask, context); });
}
