#pragma once

#include "packet/CMACAddress.h"
#include "report/CSupportInfoGenerateParams.h"

#include <list>
#include <memory>
#include <string>
#include <utility>

class INetworkEventSink;

// The network layer as far as it exists yet: it knows no devices. Every device request
// is answered at once with "device_not_found"; a refresh yields an empty network update
// and a data collection one data-collection event, both delivered from the layer's
// worker thread.
class CNetwork {
public:
    CNetwork(INetworkEventSink& sink, const std::string& interfaces);
    ~CNetwork(); // joins the worker; events not yet delivered are dropped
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
    class Detail;
    std::unique_ptr<Detail> m_detail;
};
