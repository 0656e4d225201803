// The delayed network update: the device tree built from the layer's inputs.
#include "network/CNetworkDetail.h"

#include "messages/CNetworkUpdateEvent.h"
#include "network/CDeviceTreeBuilder.h"

DeviceTreeInput CNetwork::Detail::TreeInput() {
    DeviceTreeInput input;
    input.localDevices = &m_pMonitor->GetLocalDevices();
    input.faqByMac = &m_FaqByMac;
    input.faqByPowerlineMac = &m_FaqByPowerlineMac;
    input.faqBySerial = &m_FaqBySerial;
    input.mdnsByMac = &m_MdnsByMac;
    input.mdnsBySerial = &m_MdnsBySerial;
    input.deviceApiByMac = &m_DeviceApiByMac;
    input.parameterBlock = [this](const CMACAddress& nic,
                                  const CKwelInternDevice& adapter) -> const CPibView* {
        auto entry = m_PibCache.find(PibCacheKey(nic, adapter.GetAddress()));
        return entry == m_PibCache.end() ? nullptr
                                         : &entry->second.View(adapter.GetType(), adapter.GetVersion());
    };
    input.gateways = &m_Gateways;
    input.customerPortalUrl = m_strCustomerPortalUrl;
    input.wifiBridgePeerCap = m_uWifiBridgePeerCap;
    return input;
}

bool CNetwork::Detail::OnDelayedUpdate() {
    auto update = std::make_shared<CNetworkUpdateEvent>();
    update->localDeviceList = BuildDeviceTree(TreeInput());
    m_bUpdatePending = false;
    m_Events.push(update);
    return true;
}
