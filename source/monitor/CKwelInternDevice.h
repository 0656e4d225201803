#pragma once

#include "monitor/CKwelDevice.h"

#include <cstdint>
#include <set>
#include <string>

// What the monitor knows about one powerline adapter beyond its address and family.
class CKwelInternDevice : public CKwelDevice {
public:
    // The serial number and the hardware-identification text start empty, the IPv4
    // address and the flags at 0.
    CKwelInternDevice(const CMACAddress& address, teType type, teTopology topology,
                      const std::string& version, const std::string& manufacturingString,
                      const std::string& userDeviceName, const std::string& userNetworkName,
                      uint16_t revision, uint8_t tei, const EthState& ethernetState, uint8_t securityLevel,
                      const std::set<CMACAddress>& bridgedAddresses);

    const std::string& GetVersion() const { return m_version; }
    const std::string& GetManufacturingString() const { return m_manufacturingString; }
    const std::string& GetUserDeviceName() const { return m_userDeviceName; }
    const std::string& GetUserNetworkName() const { return m_userNetworkName; }
    const std::string& GetSerialNumber() const { return m_serialNumber; }
    uint16_t GetRevision() const { return m_revision; }
    const EthState& GetEthernetState() const { return m_ethernetState; }
    uint8_t GetSecurityLevel() const { return m_securityLevel; }
    const std::set<CMACAddress>& GetBridgedAddresses() const { return m_bridgedAddresses; }
    // G.hn only: the address bytes as the device reports them, in that byte order.
    uint32_t GetIPv4Address() const { return m_ipv4Address; }
    // G.hn only: the maker-defined flags word.
    uint32_t GetFlags() const { return m_flags; }
    // The adapter's standing on its host interface (ms it was listed, less what it lost
    // while away) when the monitor last published it: the greater, the longer the adapter has
    // been part of the network. 0 for a value the monitor did not make.
    uint64_t GetStanding() const { return m_standing; }

    friend bool operator==(const CKwelInternDevice& a, const CKwelInternDevice& b);
    friend bool operator!=(const CKwelInternDevice& a, const CKwelInternDevice& b) { return !(a == b); }

private:
    friend class CKwelMonitor;
    friend struct KwelDeviceTestAccess; // lets tests fill what only the monitor writes

    std::string m_version;
    std::string m_manufacturingString;
    std::string m_userDeviceName;
    std::string m_userNetworkName;
    std::string m_serialNumber;
    std::string m_hardwareIds; // G.hn: hardware product and revision
    uint16_t m_revision;
    uint8_t m_tei;
    EthState m_ethernetState;
    uint8_t m_securityLevel;
    std::set<CMACAddress> m_bridgedAddresses;
    uint32_t m_ipv4Address = 0;
    uint32_t m_flags = 0;
    uint64_t m_standing = 0;
};

// Whether the adapter has a further function (such as a wireless access point): for G.hn
// told by its flags or version, for the other families by an "X" entry in the bracketed
// key list of its manufacturing string.
bool IsComboDevice(const CKwelInternDevice& device);
// The user-facing version of the device's firmware, with "-" and the revision when not 0.
std::string FriendlyVersionFromFirmwareVersion(const CKwelInternDevice& device);
// The firmware build date; only G.hn versions carry one.
std::string BuildDateFromFirmwareVersion(const CKwelInternDevice& device);
