#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace util {
class CSettings;
}

// How many records the IP device discovery keeps of what hosts of the home network
// announce, and how much work it does for them at once. A full table refuses newcomers and
// counts them (CRefusalLog); what it holds leaves only by its own ageing.
struct IpDeviceLimits {
    // The multicast DNS service types, in the order of `mdnsTypeRecords`.
    enum MdnsServiceType : size_t {
        mdnsHttp = 0,
        mdnsDeviceApi = 1,
        mdnsPlcNetApi = 2,
        mdnsServiceTypes = 3
    };

    // The former cap of a whole multicast DNS record cache, which older settings files name.
    static constexpr size_t mdnsCacheRecords = 1024;
    // Records of each multicast DNS record cache (PTR, SRV, TXT, A) per service type, so that
    // a flood of one type cannot shut out another: a third of the former cap of a whole cache.
    std::array<size_t, mdnsServiceTypes> mdnsTypeRecords{{mdnsCacheRecords / mdnsServiceTypes,
                                                          mdnsCacheRecords / mdnsServiceTypes,
                                                          mdnsCacheRecords / mdnsServiceTypes}};
    // Seconds (browser ticks) that a multicast DNS record stays after it was last heard,
    // whatever TTL its sender claims.
    uint32_t mdnsRecordAge = 120;
    size_t faqDevices = 256;      // devices of the "whoisthere"/"hello" engine
    size_t statusDownloads = 16;  // status-object downloads at once
    size_t deviceApiQueries = 16; // device-API query threads at once
    // The slots of each kind that one LAN host may hold at once: a query counts against the
    // host that announced its device and the host it connects to. 0: a quarter of the cap.
    size_t statusDownloadsPerHost = 0;
    size_t deviceApiQueriesPerHost = 0;
    // The time of one status download or device-API query, all its tries together.
    unsigned long queryDeadlineMs = 10000;
    // The keys that each register of LAN standing (CLanRanks) keeps; 0: four times the cap of
    // the table it serves. Never fewer than that cap.
    size_t lanRanks = 0;

    // From the settings "mdns_http_cap", "mdns_deviceapi_cap", "mdns_plcnetapi_cap" (each
    // defaulting to a third of "mdns_cache_cap", the cap of a whole cache that older settings
    // files name, default 1024), "mdns_record_age", "faq_device_cap", "status_download_cap",
    // "status_download_host_cap", "deviceapi_query_cap", "deviceapi_query_host_cap",
    // "device_query_deadline_ms" and "lan_rank_cap"; an absent or malformed value gives the
    // default above.
    static IpDeviceLimits FromSettings();
    static IpDeviceLimits FromSettings(const util::CSettings& settings);

    // The slots one host may hold: the setting, else a quarter of the cap; at least 1, at
    // most the cap.
    size_t StatusDownloadShare() const { return HostShare(statusDownloadsPerHost, statusDownloads); }
    size_t DeviceApiQueryShare() const { return HostShare(deviceApiQueriesPerHost, deviceApiQueries); }
    static size_t HostShare(size_t perHost, size_t cap);
};

// A monotonic millisecond clock; tests give a fake one.
using IpDeviceClock = std::function<uint64_t()>;
IpDeviceClock SystemIpDeviceClock();

// Device text for one log line: control characters escaped and at most `maximum` bytes
// of it shown, "..." marking a cut.
std::string LogText(const std::string& text, size_t maximum = 256);
