#include "ipdevices/IpDeviceLimits.h"

#include "log/debug.h"
#include "util/CSettings.h"
#include "util/OsTime.h"
#include "util/TextEscape.h"

IpDeviceLimits IpDeviceLimits::FromSettings() {
    const util::CSettings& settings = util::CSettings::Get();
    IpDeviceLimits limits;
    limits.mdnsCacheRecords = settings.Number("mdns_cache_cap", limits.mdnsCacheRecords, 1, 1u << 20);
    limits.faqDevices = settings.Number("faq_device_cap", limits.faqDevices, 1, 1u << 16);
    limits.statusDownloads = settings.Number("status_download_cap", limits.statusDownloads, 1, 1024);
    limits.deviceApiQueries = settings.Number("deviceapi_query_cap", limits.deviceApiQueries, 1, 1024);
    limits.queryDeadlineMs = static_cast<unsigned long>(settings.DeviceQueryDeadlineMs());
    return limits;
}

IpDeviceClock SystemIpDeviceClock() {
    return [] { return util::osGetTickCount(); };
}

bool CCapWarning::Allows(size_t size, size_t limit, const char* what) {
    if (size < limit) {
        m_bWarned = false;
        return true;
    }
    if (!m_bWarned) {
        // A table that hosts of the LAN keep full fills again each time one entry goes.
        m_bWarned = true;
        debug_outside("%s: limit of %zu reached, dropping further ones\n", what, limit);
    }
    return false;
}

std::string LogText(const std::string& text, size_t maximum) {
    return util::EscapeForLog(text, maximum);
}
