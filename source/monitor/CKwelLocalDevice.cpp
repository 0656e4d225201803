/*
 * Holds an adapter on a host NIC and maintains its list of remote adapters by linear search.
 * Lookup and removal match the address exactly and work in any order, while updating relies on the
 * list ascending by MAC. The constructor stores the given list as it stands, so the caller must
 * pass one already in that order.
 */
#include "monitor/CKwelLocalDevice.h"

#include <algorithm>

CKwelLocalDevice::CKwelLocalDevice(const CMACAddress& nicAddress, const CMACAddress& address, teType type,
                                   const std::string& version, const std::string& manufacturingString,
                                   const std::string& userDeviceName, const std::string& userNetworkName,
                                   uint16_t revision, uint8_t tei, const EthState& ethernetState,
                                   const CMACAddress& ccoAddress, const ByteString& nid, uint8_t snid,
                                   const RemoteList& remoteDevices)
    : CKwelInternDevice(address, type, eTopologyLocal, version, manufacturingString, userDeviceName,
                        userNetworkName, revision, tei, ethernetState, 0, std::set<CMACAddress>()),
      m_nicAddress(nicAddress), m_ccoAddress(ccoAddress), m_nid(nid), m_snid(snid),
      m_remoteDevices(remoteDevices) {}

CKwelLocalDevice::RemoteList::const_iterator
CKwelLocalDevice::FindRemoteDevice(const CMACAddress& address) const {
    return std::find_if(m_remoteDevices.begin(), m_remoteDevices.end(),
                        [&](const CKwelRemoteDevice& remote) { return remote.GetAddress() == address; });
}

bool CKwelLocalDevice::RemoveRemoteDevice(const CMACAddress& address) {
    const auto it = FindRemoteDevice(address);
    if (it == m_remoteDevices.end())
        return false;
    m_remoteDevices.erase(it);
    return true;
}

// With remotes 01, 03 and 05, address 03 yields 03, 04 yields 05 and 06 yields the end, so
// inserting before the result keeps the order.
CKwelLocalDevice::RemoteList::iterator CKwelLocalDevice::RemotePosition(const CMACAddress& address) {
    return std::find_if(m_remoteDevices.begin(), m_remoteDevices.end(),
                        [&](const CKwelRemoteDevice& r) { return !(r.GetAddress() < address); });
}

bool CKwelLocalDevice::UpdateRemoteDevice(const CKwelRemoteDevice& remote) {
    const auto it = RemotePosition(remote.GetAddress());
    // The end is tested first because it must not be dereferenced; a differing address means the
    // position holds the next higher remote.
    if (it == m_remoteDevices.end() || it->GetAddress() != remote.GetAddress()) {
        m_remoteDevices.insert(it, remote);
        return true;
    }
    if (*it == remote)
        return false;
    *it = remote;
    return true;
}
