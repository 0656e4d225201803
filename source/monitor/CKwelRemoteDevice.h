#pragma once

#include "monitor/CKwelDataRates.h"
#include "monitor/CKwelInternDevice.h"
#include "monitor/CKwelSharedRates.h"

// An adapter reached over the powerline through a local adapter. Its CKwelDataRates are
// those of the link as the local adapter reports them (tx: from the local adapter to this
// one); its remote rates are what this adapter itself reports towards each of its peers,
// a map that copies share (it never changes once made).
class CKwelRemoteDevice : public CKwelInternDevice, public CKwelDataRates {
public:
    typedef CKwelSharedRates::RateMap RateMap;

    CKwelRemoteDevice(const CMACAddress& address, teType type, const std::string& version,
                      const std::string& manufacturingString, const std::string& userDeviceName,
                      const std::string& userNetworkName, uint16_t revision, uint8_t tei,
                      const EthState& ethernetState, double txRate, double rxRate, double txCodedRate,
                      double rxCodedRate, const std::string& txPath, const std::string& rxPath,
                      const RateMap& remoteRates, const std::set<CMACAddress>& bridgedAddresses);

    const RateMap& GetRemoteRates() const { return m_remoteRates.get(); }

    friend bool operator==(const CKwelRemoteDevice& a, const CKwelRemoteDevice& b);
    friend bool operator!=(const CKwelRemoteDevice& a, const CKwelRemoteDevice& b) { return !(a == b); }

private:
    friend class CKwelMonitor;

    CKwelSharedRates m_remoteRates;
};
