#pragma once

#include "ipdevices/CIPNetwork.h"
#include "ipdevices/HttpRequest.h"
#include "ipdevices/IpDeviceLimits.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// One GET that a device query sends, as HttpRequest takes it.
struct DeviceGet {
    unsigned long address = 0; // network order
    unsigned short port = 0;
    std::string target;
    std::string host;
    HttpResponseCaps caps = HttpResponseCaps::FromSettings();
    const CIPNetwork* hostInterface = nullptr; // refuses its broadcast address when given
    // Filled in by the query for each attempt.
    unsigned long idleMs = 0;
    unsigned long deadlineMs = 0;
    const std::atomic<bool>* cancel = nullptr;
};

// Sends one GET with the contract of HttpRequest: true when the whole answer came, the
// status written once a status line was read, the body only on success. Tests give a
// fake one.
using DeviceGetFunction = std::function<bool(const DeviceGet& request, int& status, std::string& body)>;
DeviceGetFunction HttpDeviceGet();

// One query of a device (a status download, or the device-API requests of one record):
// GETs of up to `attempts` tries each, with a pause after each failed try, and all of them
// within one deadline that counts from the query's start. A device that trickles its
// answer holds its slot no longer than that deadline, however many tries it is given.
class CDeviceQuery {
public:
    struct Pace {
        int attempts = 1;
        unsigned long idleMs = 5000;      // of each try
        unsigned long pauseMs = 0;        // after a failed try
        unsigned long deadlineMs = 10000; // of the whole query
    };
    // Waits up to the given milliseconds; false when the query is to stop.
    using PauseFunction = std::function<bool(unsigned long ms)>;

    // The query's time starts now on `clock`. `stop` ends it: each GET checks it at least
    // every 100 ms, and no try starts once it is set.
    CDeviceQuery(const Pace& pace, IpDeviceClock clock, DeviceGetFunction get, const std::atomic<bool>& stop,
                 PauseFunction pause = nullptr);

    // Sends `request` until a try is answered with status 200, the tries are used up, the
    // query's time has passed or the stop flag is set. `afterAttempt` (may be empty) hears
    // the status and body size of each try. True with the body of the answer.
    bool Get(DeviceGet request, std::string& body,
             const std::function<void(int status, size_t bytes)>& afterAttempt = nullptr) const;
    // What is left of the query's time (0 once it has passed).
    unsigned long RemainingMs() const;

private:
    Pace m_Pace;
    IpDeviceClock m_Clock;
    DeviceGetFunction m_Get;
    const std::atomic<bool>& m_Stop;
    PauseFunction m_Pause;
    uint64_t m_Start;
};
