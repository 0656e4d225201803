/*
 * Keeps the engine's own record of a device and takes in its status documents. UpdateStatusObject
 * stamps the time, lets the map flatten the text and reduces the outcome to taken or refused. A
 * refusal is written by LogRefusal inside a catch block, because building its texts may throw and
 * the caller is promised that nothing does.
 */
#include "ipdevices/CFaqDeviceIntern.h"

#include "log/debug.h"
#include "util/OsTime.h"
#include "util/TextEscape.h"

CFaqDeviceIntern::CFaqDeviceIntern(const std::string& type, const std::string& macAddress,
                                   uint32_t ifcAddress, uint32_t ifcNetmask)
    : CFaqDevice(type, macAddress, ifcAddress, ifcNetmask), m_nStatusState(status_none), m_nAge(0),
      m_nIpAge(0), m_uStatusSource(0), m_pStatusThread(nullptr) {}

bool CFaqDeviceIntern::UpdateStatusObject(const std::string& xml, bool isInline) noexcept {
    m_ulStatusTime = util::osGetTickCount();
    m_bStatusInline = isInline;
    const CStatusObjectMap::LoadResult result = m_StatusObject.Load(xml, kMaxStatusObjectBytes);
    // A malformed document has left the map empty but still counts as taken: the engine then marks
    // the status as present and does not fetch it again at the next "hello".
    if (result == CStatusObjectMap::loaded || result == CStatusObjectMap::malformed)
        return true;
    try {
        LogRefusal(result, xml.size());
    } catch (...) { // the refusal stands even when it cannot be logged
    }
    return false;
}

void CFaqDeviceIntern::LogRefusal(CStatusObjectMap::LoadResult result, size_t size) const {
    const std::string type = util::EscapeForLog(m_strType);
    const std::string mac = util::EscapeForLog(m_strMacAddress);
    switch (result) {
    case CStatusObjectMap::too_large:
        debug_outside("[faq] device <%s> <%s>: status object refused, %zu bytes is too large\n", type.c_str(),
                      mac.c_str(), size);
        break;
    case CStatusObjectMap::too_deep:
        debug_outside("[faq] device <%s> <%s>: status object refused, nested too deeply\n", type.c_str(),
                      mac.c_str());
        break;
    // Stands for too_many. Both limits are printed because the result does not tell which one was
    // passed.
    default:
        debug_outside(
            "[faq] device <%s> <%s>: status object refused, more than %zu keys or %zu bytes of keys and "
            "values\n",
            type.c_str(), mac.c_str(), kMaxStatusEntries, kMaxStatusTextBytes);
        break;
    }
}

void CFaqDeviceIntern::ClearStatusObject() {
    m_StatusObject.clear();
}
