/*
 * Sends one form-encoded HTTP request to a device and reduces the outcome to a result code.
 * SendAction takes the method, path and body from an action, while SetVDSLCompatibility builds its
 * request from a profile name. Both turn down unsupported requests first and then go through Send,
 * which logs the request, waits for the answer and logs the outcome.
 */
#include "network/FaqManagementRequests.h"

#include "log/debug.h"
#include "ipdevices/CIPNetwork.h"
#include "ipdevices/IpDeviceLimits.h"

#include <memory>

namespace FaqManagement {
namespace {

// The CRLF belongs to the text because it ends an HTTP header line.
const char kFormContentType[] = "Content-Type: application/x-www-form-urlencoded\r\n";

DeviceRequestResult Send(const CFaqDevice& device, const std::string& method, const std::string& url,
                         uint16_t port, const std::string& body, unsigned long idleLimitMs,
                         const DeviceRequestLimits& limits) {
    const CIPAddress address(static_cast<unsigned long>(device.m_uIpAddress));
    const std::string host = address.ToString() + ":" + std::to_string(port);
    const std::string name = LogText(device.m_strMacAddress, 64);
    debug("[faq] %s: %s http://%s%s\n", name.c_str(), method.c_str(), host.c_str(), LogText(url).c_str());
    // The host interface that heard the device: its directed broadcast is no device.
    std::unique_ptr<CIPNetwork> heardOn;
    // With no interface address recorded, heardOn stays null and HttpRequest gets a null pointer
    // for the network.
    if (device.m_uIfcAddress != 0)
        heardOn = std::make_unique<CIPNetwork>(CIPAddress(static_cast<unsigned long>(device.m_uIfcAddress)),
                                               CIPAddress(static_cast<unsigned long>(device.m_uIfcNetmask)));
    // This 0 is what the FAILED line shows when HttpRequest fails without setting a status.
    int status = 0;
    std::string response;
    // Both conditions must hold: a completed exchange with status 204, for example, still counts
    // as failed.
    const bool ok =
        HttpRequest(address, port, method, url, host, kFormContentType, body, status, response, idleLimitMs,
                    limits.stop, limits.deadlineMs, HttpResponseCaps::FromSettings(), heardOn.get()) &&
        status == 200;
    if (ok)
        debug("[faq] %s: %s OK\n", name.c_str(), method.c_str());
    else
        debug("[faq] %s: %s FAILED (%d)\n", name.c_str(), method.c_str(), status);
    return ok ? DeviceRequestResult::ok : DeviceRequestResult::failed;
}

} // namespace

DeviceRequestResult SendAction(const CFaqDevice& device, const Action& action,
                               const DeviceRequestLimits& limits) {
    if (action.body.empty())
        return DeviceRequestResult::action_not_supported;
    // The empty body is already ruled out, so only the method or url can fail here. Action is a
    // plain struct that a caller can fill without GetAction, hence the check at the point of
    // sending.
    if (!IsActionDescribed(action)) {
        debug("[faq] %s: refused management request (%s %s)\n", LogText(device.m_strMacAddress, 64).c_str(),
              LogText(action.method, 32).c_str(), LogText(action.url).c_str());
        return DeviceRequestResult::action_not_supported;
    }
    const uint16_t port = action.port != 0 ? action.port : kDefaultActionPort;
    return Send(device, action.method, action.url, port, action.body, kActionIdleLimitMs, limits);
}

bool IsVDSLCompatibilitySupported(const CFaqDevice& device) {
    return !device.GetStatusValue("status.homeplug.active-patch").empty();
}

const char* VDSLProfileValue(const std::string& profile) {
    if (profile == "mimo_vdsl17a")
        return "0";
    if (profile == "mimo_vdsl35b")
        return "9";
    if (profile == "siso_full")
        return "8";
    return nullptr;
}

DeviceRequestResult SetVDSLCompatibility(const CFaqDevice& device, const std::string& profile,
                                         const DeviceRequestLimits& limits) {
    const char* value = VDSLProfileValue(profile);
    // The null test has to come before the body is built, because appending a null pointer to a
    // std::string is undefined behaviour.
    if (!value || !IsVDSLCompatibilitySupported(device))
        return DeviceRequestResult::action_not_supported;
    // For "mimo_vdsl35b" the body ends in "value=9".
    const std::string body =
        std::string("version=1&type=sync&target=HomePlug&key=ActiveNotchSet&value=") + value;
    return Send(device, "PUT", "/", kVDSLPort, body, kVDSLIdleLimitMs, limits);
}

} // namespace FaqManagement
