#include "ipdevices/CFaqDeviceIntern.h"

#include "daemon/debug.h"
#include "util/CSettings.h"
#include "util/OsTime.h"
#include "util/TextEscape.h"

CFaqDeviceIntern::CFaqDeviceIntern(const std::string& type, const std::string& macAddress,
                                   uint32_t ifcAddress, uint32_t ifcNetmask)
    : CFaqDevice(type, macAddress, ifcAddress, ifcNetmask), m_nStatusState(status_none), m_nAge(0),
      m_nIpAge(0), m_pStatusThread(nullptr) {}

void CFaqDeviceIntern::UpdateStatusObject(const std::string& xml, bool isInline) {
    m_ulStatusTime = util::osGetTickCount();
    m_bStatusInline = isInline;
    switch (m_StatusObject.Load(xml, util::CSettings::Get().HttpResponseCap())) {
    case CStatusObjectMap::too_large:
        debug("[faq] device <%s> <%s>: status object refused, %zu bytes is too large\n",
              util::EscapeForLog(m_strType).c_str(), util::EscapeForLog(m_strMacAddress).c_str(), xml.size());
        break;
    case CStatusObjectMap::too_deep:
        debug("[faq] device <%s> <%s>: status object refused, nested too deeply\n",
              util::EscapeForLog(m_strType).c_str(), util::EscapeForLog(m_strMacAddress).c_str());
        break;
    default: // a malformed document simply leaves the status object empty
        break;
    }
}

void CFaqDeviceIntern::ClearStatusObject() {
    m_StatusObject.clear();
}
