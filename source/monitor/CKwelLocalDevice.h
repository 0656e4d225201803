#pragma once

#include "monitor/CKwelInternDevice.h"
#include "monitor/CKwelRemoteDevice.h"

#include <list>
#include <string>

// An adapter attached to one of the host's network interfaces (NICs), with the adapters
// it reaches over the powerline, kept in ascending MAC order.
class CKwelLocalDevice : public CKwelInternDevice {
public:
    typedef std::basic_string<unsigned char> ByteString;
    typedef std::list<CKwelRemoteDevice> RemoteList;

    // Topology local, security level 0, no bridged addresses.
    CKwelLocalDevice(const CMACAddress& nicAddress, const CMACAddress& address, teType type,
                     const std::string& version, const std::string& manufacturingString,
                     const std::string& userDeviceName, const std::string& userNetworkName, uint16_t revision,
                     uint8_t tei, const EthState& ethernetState, const CMACAddress& ccoAddress,
                     const ByteString& nid, uint8_t snid, const RemoteList& remoteDevices);

    // The host NIC through which the adapter is reached.
    const CMACAddress& GetNICAddress() const { return m_nicAddress; }
    // The central coordinator of the adapter's HomePlug AV network.
    const CMACAddress& GetCCoAddress() const { return m_ccoAddress; }
    const RemoteList& GetRemoteDevices() const { return m_remoteDevices; }

    // The first remote device with that address, or the end.
    RemoteList::const_iterator FindRemoteDevice(const CMACAddress& address) const;
    // False when no remote device has that address.
    bool RemoveRemoteDevice(const CMACAddress& address);
    // Inserts the remote in MAC order or replaces the one with its address; false when an
    // equal value was already there.
    bool UpdateRemoteDevice(const CKwelRemoteDevice& remote);

private:
    friend class CKwelMonitor;

    // The first remote whose address is not below `address`: where a remote with that
    // address stands, or goes to keep the MAC order.
    RemoteList::iterator RemotePosition(const CMACAddress& address);

    CMACAddress m_nicAddress;
    CMACAddress m_ccoAddress;
    ByteString m_nid; // 7 bytes, empty when unknown
    uint8_t m_snid;
    RemoteList m_remoteDevices;
};
