#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// How many records the IP device discovery keeps of what hosts of the home network
// announce, and how much work it does for them at once. Whatever goes past a limit is
// dropped (and logged once, see CCapWarning).
struct IpDeviceLimits {
    size_t mdnsCacheRecords = 1024; // per multicast DNS record cache
    size_t faqDevices = 256;        // devices of the "whoisthere"/"hello" engine
    size_t statusDownloads = 16;    // status-object downloads at once
    size_t deviceApiQueries = 16;   // device-API query threads at once
    // The time of one status download or device-API query, all its tries together.
    unsigned long queryDeadlineMs = 10000;

    // From the settings "mdns_cache_cap", "faq_device_cap", "status_download_cap",
    // "deviceapi_query_cap" and "device_query_deadline_ms"; an absent or malformed value
    // gives the default above.
    static IpDeviceLimits FromSettings();
};

// A monotonic millisecond clock; tests give a fake one.
using IpDeviceClock = std::function<uint64_t()>;
IpDeviceClock SystemIpDeviceClock();

// Logs one line when a table first reaches its limit, and again only after it has been
// below the limit in between, so that a flood of records gives one line, not one each.
// The line is one of those that outside input causes (debug_outside): a table kept full
// while its entries come and go logs at most the log's limit per window.
class CCapWarning {
public:
    // True (the caller may add) while `size` is below `limit`. `what` names the table
    // with its log tag ("[mdnssd] PTR cache").
    bool Allows(size_t size, size_t limit, const char* what);

private:
    bool m_bWarned = false;
};

// Device text for one log line: control characters escaped and at most `maximum` bytes
// of it shown, "..." marking a cut.
std::string LogText(const std::string& text, size_t maximum = 256);
