#pragma once

#include <cstdint>
#include <string>

class CFaqDevice;

// The management actions a device of the "whoisthere"/"hello" engine describes in its
// status object ("status.management.NAME.*", or the older "status.NAME.*"): the form body,
// path, port and method of one HTTP request per action.
namespace FaqManagement {

// One action as the device describes it. A default Action (empty texts, port 0) stands
// for an action the device does not describe.
struct Action {
    std::string url;
    uint16_t port = 0; // 0 stands for port 80
    std::string method;
    std::string body; // form-encoded; empty: the device does not describe the action
};

// Pair n of a prefix ("PREFIX.field" + n and "PREFIX.value" + n, no number for n = 0) as
// "field=value", form-encoded; empty when the field key is absent.
std::string GetActionFieldValuePair(const CFaqDevice& device, const std::string& prefix, int n);
// The optional unnumbered pair, the pairs 1, 2, ... up to the first missing one, and the
// raw tail "PREFIX.raw", joined by "&".
std::string GetActionBody(const CFaqDevice& device, const std::string& prefix);
// The request of action `name`; a default Action (empty body) when the device does not
// describe it, or when its path or method could not be sent (a path must start with "/"
// and hold no blank or control character; methods are GET, POST and PUT).
Action GetAction(const CFaqDevice& device, const std::string& name);
// Whether the device describes action `name` in a form that can be sent.
bool IsActionPresent(const CFaqDevice& device, const std::string& name);

// Whether a method and url that a device describes may be sent: the method is GET, POST
// or PUT, the url starts with "/" and holds no blank or control character.
bool IsActionSendable(const std::string& method, const std::string& url);
// A non-empty body, and a method and url that may be sent.
bool IsActionDescribed(const Action& action);

} // namespace FaqManagement
