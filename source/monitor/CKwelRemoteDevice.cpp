/*
 * Assembles a remote device from its two base parts and its own rate map, and compares two such
 * devices part by part. The topology is fixed here, so callers cannot choose another.
 */
#include "monitor/CKwelRemoteDevice.h"

// The given map is copied once into m_remoteRates; later copies of the device share it.
CKwelRemoteDevice::CKwelRemoteDevice(const CMACAddress& address, teType type, const std::string& version,
                                     const std::string& manufacturingString,
                                     const std::string& userDeviceName, const std::string& userNetworkName,
                                     uint16_t revision, uint8_t tei, const EthState& ethernetState,
                                     double txRate, double rxRate, double txCodedRate, double rxCodedRate,
                                     const std::string& txPath, const std::string& rxPath,
                                     const RateMap& remoteRates,
                                     const std::set<CMACAddress>& bridgedAddresses)
    : CKwelInternDevice(address, type, eTopologyRemote, version, manufacturingString, userDeviceName,
                        userNetworkName, revision, tei, ethernetState, 0, bridgedAddresses),
      CKwelDataRates(txRate, rxRate, txCodedRate, rxCodedRate, txPath, rxPath), m_remoteRates(remoteRates) {}

bool operator==(const CKwelRemoteDevice& a, const CKwelRemoteDevice& b) {
    // The casts select the comparisons of the base classes; without them this operator would call
    // itself endlessly.
    return static_cast<const CKwelInternDevice&>(a) == static_cast<const CKwelInternDevice&>(b) &&
           static_cast<const CKwelDataRates&>(a) == static_cast<const CKwelDataRates&>(b) &&
           a.m_remoteRates == b.m_remoteRates;
}
