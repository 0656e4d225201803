#pragma once

#include "packet/CMACAddress.h"
#include "report/CSupportInfoGenerateParams.h"

#include <list>
#include <memory>
#include <string>
#include <utility>

class INetworkEventSink;
struct CNetworkRanks;

// The network layer: owns the packet interface, the powerline monitor, the task scheduler
// and the IP device monitor, and sends the device tree to the sink after every change.
// Called on the hub's thread. Every device request is answered through the sink (see
// CNetwork::Detail); a data collection and a support document run as tasks on the
// layer's worker and report through its events.
class CNetwork {
public:
    class Detail;

    // `ranks`: the standing of what the tables listed before, kept by the caller across layers.
    CNetwork(INetworkEventSink& sink, const std::string& interfaces, std::shared_ptr<CNetworkRanks> ranks);
    // The facade over an implementation made elsewhere (tests run one over a virtual
    // packet interface); it shares ownership of it.
    explicit CNetwork(std::shared_ptr<Detail> detail);
    ~CNetwork(); // tears the layer down; events not yet delivered are dropped
    CNetwork(const CNetwork&) = delete;
    CNetwork& operator=(const CNetwork&) = delete;

    void RefreshNetwork();
    void DataCollection();
    void SupportInfoGenerate(const CSupportInfoGenerateParams& params);

    // The GUI's requests on one device. Each looks the device up, in its own order, in
    // the powerline monitor's lists and the IP device records, and is then answered
    // through the sink: by the status event of the task it hands to the worker, by a
    // request thread that talks to the device over HTTP or UDP ("running", then the
    // outcome), or at once with "device_not_found". None waits for a device.
    // AddRemoteAdapterCancel stops every pairing (a stopped one sends nothing) and
    // UseEncryptionPasswords replaces the stored G.hn device passwords; both send nothing.
    // SetVDSLCompatibility's mode 0 sets a profile by any path; 1 (automatic) and 2
    // (static) are served by the device API alone.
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
