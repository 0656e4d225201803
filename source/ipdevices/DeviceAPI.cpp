/*
 * Turns a device record into HTTP calls on that device's API and reports how each went. The public
 * functions each build a Call, which derives the host, path and log label from the record, then
 * log the start, send and log the outcome. Requests that carry a protobuf body go through
 * Exchange, while the reset and the support dump are plain GETs. Nothing is kept between calls,
 * and the caller's limits are handed down to the HTTP request. The feature queries only read the
 * record and send nothing, and the request functions do not consult them.
 */
#include "ipdevices/DeviceAPI.h"

#include "ipdevices/IpDeviceLimits.h"
#include "log/debug.h"
#include "protobuf/interferencemitigation.pb.h"
#include "protobuf/support.pb.h"

namespace DeviceAPI {
namespace {

// One call's request line and how it went.
class Call {
public:
    // The path is "/", the record's path, "/v0/" and the call name, so a record path of "abc" and
    // the name "SupportInfoDump" give "/abc/v0/SupportInfoDump". The same name is used in the
    // outcome log.
    Call(const Record& record, const char* name)
        : m_record(record), m_name(name),
          m_host(record.address.ToString() + ":" + std::to_string(record.port)),
          m_path("/" + record.path + "/v0/" + name), m_serial(LogText(record.serialNumber)) {}

    const char* Serial() const { return m_serial.c_str(); }
    const char* Name() const { return m_name; }
    int Status() const { return m_status; }
    const std::string& Response() const { return m_response; }

    // "[deviceapi] SERIAL: http://HOST/PATH", then `tail`.
    void LogStart(const std::string& tail = "") const {
        debug("[deviceapi] %s: http://%s%s%s\n", Serial(), m_host.c_str(), LogText(m_path).c_str(),
              tail.c_str());
    }

    // True when the device answered with status 200.
    bool Send(const char* method, const std::string& body, const DeviceRequestLimits& limits) {
        // Cleared first so that a request that ends without an HTTP status is logged as FAILED
        // (0).
        m_status = 0;
        return HttpRequest(m_record.address, m_record.port, method, m_path, m_host, "", body, m_status,
                           m_response, kIdleLimitMs, limits.stop, limits.deadlineMs) &&
               m_status == 200;
    }

    // The status alone does not explain a failure: FAILED (200) means the device answered, but its
    // body did not parse or carried a result other than success.
    void LogOutcome(bool ok, const std::string& summary = "") const {
        if (ok)
            debug_outside("[deviceapi] %s: %s OK%s\n", Serial(), Name(), summary.c_str());
        else
            debug_outside("[deviceapi] %s: %s FAILED (%d)\n", Serial(), Name(), m_status);
    }

private:
    // Held by reference, and the name by pointer, so both must outlive the Call.
    const Record& m_record;
    const char* m_name;
    std::string m_host;
    std::string m_path;
    std::string m_serial;
    int m_status = 0;
    std::string m_response;
};

// Sends `request` and reads the answer into `answer`; true when its result is SUCCESS (0).
template <typename Request, typename Answer>
bool Exchange(Call& call, const Request& request, Answer& answer, const DeviceRequestLimits& limits) {
    std::string body;
    // Nothing has been sent at this point, so the outcome is logged with status 0.
    if (!request.SerializeToString(&body))
        return false;
    // The order matters: the response is parsed only after a status of 200, and the result is read
    // only from an answer that parsed.
    return call.Send("POST", body, limits) && answer.ParseFromString(call.Response()) && answer.result() == 0;
}

device::api::InterferenceMitigationMode WireModeOf(SettingsMode mode) {
    switch (mode) {
    case CIPDeviceMonitor::InterferenceMitigationSettings::eModeAutomatic:
        return device::api::AUTOMATIC_MITIGATION;
    case CIPDeviceMonitor::InterferenceMitigationSettings::eModeStatic:
        return device::api::STATIC_PROFILE;
    // Profile mode has no wire value here; SetVDSLCompatibility sends it as a different request
    // and does not call this function for it.
    default:
        return device::api::UNDEFINED;
    }
}

} // namespace

bool IsFactoryResetSupported(const Record& record) {
    return record.isFeatureAvailable("reset");
}

bool IsVDSLCompatibilitySupported(const Record& record) {
    // Either feature name is enough.
    return record.isFeatureAvailable("intmtg") || record.isFeatureAvailable("intmtg1");
}

bool IsSupportInfoDumpSupported(const Record& record) {
    return record.isFeatureAvailable("support");
}

DeviceRequestResult FactoryReset(const Record& record, const DeviceRequestLimits& limits) {
    Call call(record, "FactoryResetStart");
    call.LogStart();
    // Success rests on status 200 alone; the response body is not examined.
    const bool ok = call.Send("GET", "", limits);
    call.LogOutcome(ok);
    return ok ? DeviceRequestResult::ok : DeviceRequestResult::failed;
}

DeviceRequestResult SetVDSLCompatibility(const Record& record, SettingsMode mode, const std::string& profile,
                                         const DeviceRequestLimits& limits) {
    // Selects both the call name and the message type, which must match. Profile mode sends just
    // the profile, while the other modes send the mode together with the profile.
    const bool profileOnly = mode == CIPDeviceMonitor::InterferenceMitigationSettings::eModeProfile;
    Call call(record, profileOnly ? "InterferenceMitigationProfileSet" : "InterferenceMitigationSettingsSet");
    call.LogStart(": " + LogText(profile));
    bool ok = false;
    if (profileOnly) {
        device::api::InterferenceMitigationProfileSet request;
        request.set_selected_profile(profile);
        device::api::InterferenceMitigationProfileSetResponse answer;
        ok = Exchange(call, request, answer, limits);
    } else {
        device::api::InterferenceMitigationSettingsSet request;
        request.set_mode(WireModeOf(mode));
        request.set_selected_profile(profile);
        device::api::InterferenceMitigationSettingsSetResponse answer;
        ok = Exchange(call, request, answer, limits);
    }
    call.LogOutcome(ok);
    return ok ? DeviceRequestResult::ok : DeviceRequestResult::failed;
}

// Values other than 1 and 2, including 0 and negative ones, select profile mode.
SettingsMode SettingsModeOf(int requestMode) {
    switch (requestMode) {
    case 1:
        return CIPDeviceMonitor::InterferenceMitigationSettings::eModeAutomatic;
    case 2:
        return CIPDeviceMonitor::InterferenceMitigationSettings::eModeStatic;
    default:
        return CIPDeviceMonitor::InterferenceMitigationSettings::eModeProfile;
    }
}

// On failure `items` is left untouched. On success the dump is merged into it: entries already
// there stay unless the device sends the same label.
bool GetSupportInfoDump(const Record& record, std::map<std::string, std::string>& items,
                        const DeviceRequestLimits& limits) {
    Call call(record, "SupportInfoDump");
    call.LogStart();
    device::api::SupportInfoDumpResponse answer;
    const bool ok = call.Send("GET", "", limits) && answer.ParseFromString(call.Response()) &&
                    answer.result() == device::api::SupportInfoDumpResponse::SUCCESS;
    if (!ok) {
        call.LogOutcome(false);
        return false;
    }
    std::string summary;
    for (const auto& item : answer.info().items()) {
        // When a label occurs twice, the later content wins, though the summary lists both.
        items[item.label()] = item.content();
        // Logs each label with its content size in bytes, not the content: items "a" of 3 bytes
        // and "b" of 12 add " a(3) b(12)".
        summary += " " + item.label() + "(" + std::to_string(item.content().size()) + ")";
    }
    // Labels come from the device, so the summary goes through LogText before it is logged.
    call.LogOutcome(true, ":" + (summary.empty() ? std::string(" (zero items)") : LogText(summary, 256)));
    return true;
}

} // namespace DeviceAPI
