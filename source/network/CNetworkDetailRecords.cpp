// The IP device records from the IP device monitor, the monitor's change reports and the
// debounced network update.
#include "network/CNetworkDetail.h"

#include "ipdevices/CFaqDeviceIntern.h"
#include "packet/CFunctionTask.h"
#include "tasks/CForceChannelEstimationTask.h"

namespace {

// How long changes are gathered before the device tree is built.
const unsigned long cUpdateDelayMs = 500;

// The address a text names, or false when it is no valid address (a missing value reads
// as the empty text).
bool ParseMac(const std::string& text, CMACAddress& mac) {
    CMACAddress parsed = CMACAddress::Null();
    if (!parsed.FromString(text))
        return false;
    mac = parsed;
    return true;
}

} // namespace

void CNetwork::Detail::OnFaqUpdate(const std::list<CFaqDeviceIntern>& devices) {
    util::CCriticalSectionLocker lock(m_Lock);
    m_FaqByMac.clear();
    m_FaqByPowerlineMac.clear();
    m_FaqBySerial.clear();
    for (const CFaqDevice& device : devices) {
        CMACAddress mac = CMACAddress::Null();
        if (ParseMac(device.m_strMacAddress, mac))
            m_FaqByMac[mac] = device;
        if (ParseMac(device.GetStatusValue("status.homeplug.mac-address"), mac) ||
            ParseMac(device.GetStatusValue("status.powerline.mac-address"), mac))
            m_FaqByPowerlineMac[mac] = device;
        else if (!device.GetStatusValue("status.mt-number").empty() &&
                 !device.GetStatusValue("status.serial-number").empty())
            m_FaqBySerial[device.GetStatusValue("status.serial-number")] = device;
    }
    OnNetworkUpdate();
}

void CNetwork::Detail::OnMdnsUpdate(const std::list<CSimpleMdnsSD::Device>& devices) {
    util::CCriticalSectionLocker lock(m_Lock);
    m_MdnsByMac.clear();
    m_MdnsBySerial.clear();
    for (const CSimpleMdnsSD::Device& device : devices) {
        CMACAddress mac = CMACAddress::Null();
        if (ParseMac(device.GetTxtValue("plcnetapi:plcmacaddress", ""), mac)) {
            m_MdnsByMac[mac] = device;
            continue;
        }
        const std::string serial = device.GetTxtValue("deviceapi:sn", "");
        if (!serial.empty())
            m_MdnsBySerial[serial] = device;
    }
    OnNetworkUpdate();
}

void CNetwork::Detail::OnDeviceApiUpdate(const std::list<CIPDeviceMonitor::DeviceApiInfo>& records) {
    util::CCriticalSectionLocker lock(m_Lock);
    m_DeviceApiByMac.clear();
    for (const CIPDeviceMonitor::DeviceApiInfo& record : records)
        if (record.macAddress)
            m_DeviceApiByMac[record.macAddress] = record;
    OnNetworkUpdate();
}

bool CNetwork::Detail::OnUpdate() {
    UpdateFreshConfigTasks();
    if (m_pChannelEstimationTask)
        m_pChannelEstimationTask->OnMonitorUpdate(m_pMonitor->GetLocalDevices());
    OnNetworkUpdate();
    return false;
}

void CNetwork::Detail::OnNetworkUpdate() {
    if (m_bUpdatePending)
        return;
    StartTask(std::make_shared<CFunctionTask>(cUpdateDelayMs, [this] { return OnDelayedUpdate(); }),
              INetworkEvent::eNone);
    m_bUpdatePending = true; // only once the build is under way: a failed start leaves none pending
}
