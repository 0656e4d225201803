#pragma once

#include "ipdevices/HttpRequest.h"

#include <atomic>

// What one request to a device came to, in the result words of its operation's status.
enum class DeviceRequestResult {
    ok,                   // the device took the request
    failed,               // no connection, no answer in time, a refusal, or stopped
    action_not_supported, // the device does not describe the request: nothing was sent
};

// "ok", "failed" or "action_not_supported".
const char* ResultWord(DeviceRequestResult result);

// How a device request on a thread that someone joins is ended early: the owner's stop
// flag (looked at at least every 100 ms; null: none) and an overall deadline (0: none),
// besides the idle limit that each request has of its own.
struct DeviceRequestLimits {
    const std::atomic<bool>* stop = nullptr;
    unsigned long deadlineMs = kHttpRequestDeadlineMs;
};
