// The delayed network update: the device tree built from the layer's inputs.
#include "network/CNetworkDetail.h"

#include "log/debug.h"
#include "messages/CNetworkUpdateEvent.h"
#include "network/CDeviceTreeBuilder.h"
#include "util/TextEscape.h"

// Gathers the layer's lists, maps and settings and has m_Options.buildTree turn them into the tree
// carried by a CNetworkUpdateEvent. The input holds pointers to the layer's own members, so it is
// good only while these stay in place; OnDelayedUpdate builds it afresh each time and uses it at
// once.
DeviceTreeInput CNetwork::Detail::TreeInput() {
    DeviceTreeInput input;
    input.localDevices = &m_pMonitor->GetLocalDevices();
    input.faqByMac = &m_FaqByMac;
    input.faqByPowerlineMac = &m_FaqByPowerlineMac;
    input.faqBySerial = &m_FaqBySerial;
    input.mdnsByMac = &m_MdnsByMac;
    input.mdnsBySerial = &m_MdnsBySerial;
    input.deviceApiByMac = &m_DeviceApiByMac;
    // Null tells the builder that the adapter has no cache entry under this interface.
    input.parameterBlock = [this](const CMACAddress& nic,
                                  const CKwelInternDevice& adapter) -> const CPibView* {
        auto entry = m_PibCache.find(PibCacheKey(nic, adapter.GetAddress()));
        return entry == m_PibCache.end() ? nullptr
                                         : &entry->second.View(adapter.GetType(), adapter.GetVersion());
    };
    input.gateways = &m_Gateways;
    input.customerPortalUrl = m_strCustomerPortalUrl;
    input.wifiBridgePeerCap = m_uWifiBridgePeerCap;
    input.remoteLinkBudget = m_uTreeRemoteLinkBudget;
    return input;
}

bool CNetwork::Detail::OnDelayedUpdate() {
    // Whatever happens, the next change builds again.
    m_bUpdatePending = false;
    // The event is pushed only after the tree is complete, so a build that throws sends nothing.
    try {
        auto update = std::make_shared<CNetworkUpdateEvent>();
        update->localDeviceList = m_Options.buildTree(TreeInput());
        m_Events.push(update);
    } catch (const std::exception& e) {
        debug("[network] the device tree could not be built: %s\n", util::EscapeForLog(e.what()).c_str());
    }
    return true;
}
