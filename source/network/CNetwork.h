#pragma once

#include "packet/CMACAddress.h"
#include "report/CSupportInfoGenerateParams.h"

#include <list>
#include <memory>
#include <string>
#include <utility>

class INetworkEventSink;

// The network layer: owns the packet interface, the powerline monitor, the task scheduler
// and the IP device monitor, and sends the device tree to the sink after every change.
// Called on the hub's thread. Device requests are still answered at once with
// "device_not_found"; a data collection and a support document run as tasks on the
// layer's worker and report through its events.
class CNetwork {
public:
    class Detail;

    CNetwork(INetworkEventSink& sink, const std::string& interfaces);
    ~CNetwork(); // tears the layer down; events not yet delivered are dropped
    CNetwork(const CNetwork&) = delete;
    CNetwork& operator=(const CNetwork&) = delete;

    void RefreshNetwork();
    void DataCollection();
    void SupportInfoGenerate(const CSupportInfoGenerateParams& params);
    void AddRemoteAdapter(const CMACAddress& mac, const std::string& securityId);
    void AddRemoteAdapterCancel();
    void RemoveAdapter(const CMACAddress& mac);
    void ResetAdapterToFactoryDefaults(const CMACAddress& mac);
    void IdentifyDevice(const CMACAddress& mac);
    void UseEncryptionPassword(const CMACAddress& mac, const std::string& password);
    void UseEncryptionPasswords(const std::list<std::pair<CMACAddress, std::string>>& devices);
    void SetNetworkPassword(const CMACAddress& mac, const std::string& password);
    void SetAdapterName(const CMACAddress& mac, const std::string& name);
    void SetIpConfig(const CMACAddress& mac, const std::string& address, const std::string& netmask);
    void DisableLEDs(const CMACAddress& mac, bool state);
    void DisableStandby(const CMACAddress& mac, bool state);
    void DisableTraffic(const CMACAddress& mac, bool state);
    void SetVDSLCompatibility(const CMACAddress& mac, int mode, const std::string& profile);

private:
    std::shared_ptr<Detail> m_pDetail;
};
