#include "network/CNetwork.h"

#include "messages/CAddRemoteAdapterStatus.h"
#include "messages/CDisableLEDsStatus.h"
#include "messages/CDisableStandbyStatus.h"
#include "messages/CDisableTrafficStatus.h"
#include "messages/CIdentifyDeviceStatus.h"
#include "messages/CNetworkEvent.h"
#include "messages/CRemoveAdapterStatus.h"
#include "messages/CResetAdapterToFactoryDefaultsStatus.h"
#include "messages/CSetAdapterNameStatus.h"
#include "messages/CSetIpConfigStatus.h"
#include "messages/CSetNetworkPasswordStatus.h"
#include "messages/CSetVDSLCompatibilityStatus.h"
#include "messages/CUseEncryptionPasswordStatus.h"
#include "network/CNetworkDetail.h"

namespace {

// The answer to a request about an adapter that the layer cannot serve.
template <class Status, INetworkEvent::Type type>
void DeviceNotFound(CNetwork::Detail& detail, const CMACAddress& mac) {
    const CNetworkEvent<Status, type> event(Status(mac, typename Status::device_not_found()));
    detail.NotifyAtOnce(event);
}

} // namespace

CNetwork::CNetwork(INetworkEventSink& sink, const std::string& interfaces)
    : m_pDetail(std::make_shared<Detail>(sink, interfaces)) {}

CNetwork::~CNetwork() = default;

void CNetwork::RefreshNetwork() {
    m_pDetail->RefreshNetwork();
}

void CNetwork::DataCollection() {
    m_pDetail->DataCollection();
}

void CNetwork::SupportInfoGenerate(const CSupportInfoGenerateParams& params) {
    m_pDetail->SupportInfoGenerate(params);
}

void CNetwork::AddRemoteAdapter(const CMACAddress& mac, const std::string&) {
    DeviceNotFound<CAddRemoteAdapterStatus, INetworkEvent::eAddRemoteAdapter>(*m_pDetail, mac);
}

void CNetwork::AddRemoteAdapterCancel() {
    util::CCriticalSectionLocker lock(m_pDetail->Lock());
    m_pDetail->StopTask(INetworkEvent::eAddRemoteAdapter);
}

void CNetwork::RemoveAdapter(const CMACAddress& mac) {
    DeviceNotFound<CRemoveAdapterStatus, INetworkEvent::eRemoveAdapter>(*m_pDetail, mac);
}

void CNetwork::ResetAdapterToFactoryDefaults(const CMACAddress& mac) {
    DeviceNotFound<CResetAdapterToFactoryDefaultsStatus, INetworkEvent::eResetAdapterToFactoryDefaults>(
        *m_pDetail, mac);
}

void CNetwork::IdentifyDevice(const CMACAddress& mac) {
    DeviceNotFound<CIdentifyDeviceStatus, INetworkEvent::eIdentifyDevice>(*m_pDetail, mac);
}

void CNetwork::UseEncryptionPassword(const CMACAddress& mac, const std::string&) {
    DeviceNotFound<CUseEncryptionPasswordStatus, INetworkEvent::eUseEncryptionPassword>(*m_pDetail, mac);
}

void CNetwork::UseEncryptionPasswords(const std::list<std::pair<CMACAddress, std::string>>& devices) {
    // A MAC listed twice keeps its first password.
    CKwelMonitor::PasswordMap passwords;
    for (const auto& device : devices)
        passwords.insert(device);
    m_pDetail->UseEncryptionPasswords(passwords);
}

void CNetwork::SetNetworkPassword(const CMACAddress& mac, const std::string&) {
    DeviceNotFound<CSetNetworkPasswordStatus, INetworkEvent::eSetNetworkPassword>(*m_pDetail, mac);
}

void CNetwork::SetAdapterName(const CMACAddress& mac, const std::string&) {
    DeviceNotFound<CSetAdapterNameStatus, INetworkEvent::eSetAdapterName>(*m_pDetail, mac);
}

void CNetwork::SetIpConfig(const CMACAddress& mac, const std::string&, const std::string&) {
    DeviceNotFound<CSetIpConfigStatus, INetworkEvent::eSetIpConfig>(*m_pDetail, mac);
}

void CNetwork::DisableLEDs(const CMACAddress& mac, bool) {
    DeviceNotFound<CDisableLEDsStatus, INetworkEvent::eDisableLEDs>(*m_pDetail, mac);
}

void CNetwork::DisableStandby(const CMACAddress& mac, bool) {
    DeviceNotFound<CDisableStandbyStatus, INetworkEvent::eDisableStandby>(*m_pDetail, mac);
}

void CNetwork::DisableTraffic(const CMACAddress& mac, bool) {
    DeviceNotFound<CDisableTrafficStatus, INetworkEvent::eDisableTraffic>(*m_pDetail, mac);
}

void CNetwork::SetVDSLCompatibility(const CMACAddress& mac, int, const std::string&) {
    DeviceNotFound<CSetVDSLCompatibilityStatus, INetworkEvent::eSetVDSLCompatibility>(*m_pDetail, mac);
}
