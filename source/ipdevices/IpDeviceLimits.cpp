/*
 * Builds the limits of device discovery from the settings, starting from the built-in defaults and
 * replacing them value by value. Per-host shares stay unresolved until HostShare works them out
 * from the cap. Two small wrappers supply the system clock and escaped log text.
 */
#include "ipdevices/IpDeviceLimits.h"

#include "util/CSettings.h"
#include "util/OsTime.h"
#include "util/TextEscape.h"

#include <algorithm>

IpDeviceLimits IpDeviceLimits::FromSettings() {
    return FromSettings(util::CSettings::Get());
}

IpDeviceLimits IpDeviceLimits::FromSettings(const util::CSettings& settings) {
    IpDeviceLimits limits;
    // A whole cache's cap, as older settings files give it, is shared out among the types.
    const uint64_t cache = settings.Number("mdns_cache_cap", mdnsCacheRecords, 1, 1u << 20);
    // The default 1024 gives each type 341; a cap of 1 or 2 would divide to 0 without the floor.
    const uint64_t share = std::max<uint64_t>(1, cache / mdnsServiceTypes);
    // Same order as MdnsServiceType, whose values index both arrays.
    const char* const keys[mdnsServiceTypes] = {"mdns_http_cap", "mdns_deviceapi_cap", "mdns_plcnetapi_cap"};
    for (size_t type = 0; type < mdnsServiceTypes; ++type)
        limits.mdnsTypeRecords[type] = settings.Number(keys[type], share, 1, 1u << 20);
    limits.mdnsRecordAge =
        static_cast<uint32_t>(settings.Number("mdns_record_age", limits.mdnsRecordAge, 30, 86400));
    limits.faqDevices = settings.Number("faq_device_cap", limits.faqDevices, 1, 1u << 16);
    limits.statusDownloads = settings.Number("status_download_cap", limits.statusDownloads, 1, 1024);
    limits.deviceApiQueries = settings.Number("deviceapi_query_cap", limits.deviceApiQueries, 1, 1024);
    limits.statusDownloadsPerHost = settings.Number("status_download_host_cap", 0, 1, 1024);
    limits.deviceApiQueriesPerHost = settings.Number("deviceapi_query_host_cap", 0, 1, 1024);
    limits.queryDeadlineMs = static_cast<unsigned long>(settings.DeviceQueryDeadlineMs());
    limits.lanRanks = settings.Number("lan_rank_cap", limits.lanRanks, 1, 1u << 22);
    return limits;
}

size_t IpDeviceLimits::HostShare(size_t perHost, size_t cap) {
    // Cap 16 and no setting give 4; cap 3 divides to 0 and is raised to 1; a setting of 40 under
    // cap 16 gives 16.
    const size_t share = perHost != 0 ? perHost : cap / 4;
    return std::max<size_t>(1, std::min(share, cap));
}

IpDeviceClock SystemIpDeviceClock() {
    return [] { return util::osGetTickCount(); };
}

std::string LogText(const std::string& text, size_t maximum) {
    return util::EscapeForLog(text, maximum);
}
