#include "network/FaqManagement.h"

#include "ipdevices/CFaqDevice.h"
#include "ipdevices/HttpRequest.h"
#include "util/urlencode.h"

#include <algorithm>

namespace FaqManagement {
namespace {

const uint16_t kDefaultPort = 80;

std::string Numbered(const std::string& key, int n) {
    return n == 0 ? key : key + std::to_string(n);
}

// A port from device text: decimal digits only, 1 to 65535; anything else gives the default.
uint16_t PortOf(const std::string& text) {
    if (text.empty())
        return kDefaultPort;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return kDefaultPort;
        value = std::min(value * 10 + static_cast<unsigned long>(c - '0'), 65536ul);
    }
    return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : kDefaultPort;
}

// The value of `key`, or of `fallbackKey` when that is empty.
const std::string& ValueOr(const CFaqDevice& device, const std::string& key, const std::string& fallbackKey) {
    const std::string& value = device.GetStatusValue(key);
    return value.empty() ? device.GetStatusValue(fallbackKey) : value;
}

} // namespace

std::string GetActionFieldValuePair(const CFaqDevice& device, const std::string& prefix, int n) {
    const std::string fieldKey = Numbered(prefix + ".field", n);
    if (!device.IsStatusValuePresent(fieldKey))
        return std::string();
    const std::string valueKey = Numbered(prefix + ".value", n);
    return util::urlencode(device.GetStatusValue(fieldKey)) + "=" +
           util::urlencode(device.GetStatusValue(valueKey));
}

std::string GetActionBody(const CFaqDevice& device, const std::string& prefix) {
    std::string body;
    // The unnumbered pair is optional; the numbered ones end at the first missing number.
    // The status object holds a bounded number of keys, so this loop is bounded too.
    for (int n = 0;; ++n) {
        const std::string pair = GetActionFieldValuePair(device, prefix, n);
        if (pair.empty()) {
            if (n != 0)
                break;
            continue;
        }
        if (!body.empty())
            body += "&";
        body += pair;
    }
    const std::string& raw = device.GetStatusValue(prefix + ".raw");
    if (!raw.empty()) {
        if (!body.empty())
            body += "&";
        body += raw;
    }
    return body;
}

Action GetAction(const CFaqDevice& device, const std::string& name) {
    std::string url, port, method;
    const std::string own = "status.management." + name;
    std::string body = GetActionBody(device, own);
    if (!body.empty()) {
        const std::string common = "status.management.common";
        url = ValueOr(device, own + ".url", common + ".url");
        port = ValueOr(device, own + ".port", common + ".port");
        method = ValueOr(device, own + ".method", common + ".method");
        const std::string commonBody = GetActionBody(device, common);
        if (!commonBody.empty())
            body = commonBody + "&" + body;
    } else {
        // The older form: no common defaults and no common body.
        const std::string older = "status." + name;
        body = GetActionBody(device, older);
        if (!body.empty()) {
            url = device.GetStatusValue(older + ".url");
            port = device.GetStatusValue(older + ".port");
            method = device.GetStatusValue(older + ".method");
        }
    }
    if (body.empty())
        return Action();

    Action action;
    action.url = url.empty() ? "/" : url;
    action.port = PortOf(port);
    action.method = method.empty() ? "POST" : method;
    // A request that could never be sent is no action the device offers.
    if (!IsActionSendable(action.method, action.url))
        return Action();
    action.body = body;
    return action;
}

bool IsActionSendable(const std::string& method, const std::string& url) {
    return IsHttpMethodAllowed(method) && IsHttpPathAllowed(url);
}

bool IsActionDescribed(const Action& action) {
    return !action.body.empty() && IsActionSendable(action.method, action.url);
}

bool IsActionPresent(const CFaqDevice& device, const std::string& name) {
    return !GetAction(device, name).body.empty();
}

} // namespace FaqManagement
