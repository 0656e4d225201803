/*
 * Builds and compares the adapter value and derives answers from it: whether it has a further
 * function, and its readable firmware version and build date. The three free functions keep no
 * state and read the device through its getters. The chip family either picks the rule or is
 * handed on to an overload that takes the plain strings.
 */
#include "monitor/CKwelInternDevice.h"

#include "mme/ChipFamilies.h"
#include "mme/ManufacturingString.h"

namespace {

const uint32_t cGhnFlagNoWifiHint = 0x1; // the version text says nothing about a combo function
const uint32_t cGhnFlagCombo = 0x2;

} // namespace

CKwelInternDevice::CKwelInternDevice(const CMACAddress& address, teType type, teTopology topology,
                                     const std::string& version, const std::string& manufacturingString,
                                     const std::string& userDeviceName, const std::string& userNetworkName,
                                     uint16_t revision, uint8_t tei, const EthState& ethernetState,
                                     uint8_t securityLevel, const std::set<CMACAddress>& bridgedAddresses)
    : CKwelDevice(address, type, topology), m_version(version), m_manufacturingString(manufacturingString),
      m_userDeviceName(userDeviceName), m_userNetworkName(userNetworkName), m_revision(revision), m_tei(tei),
      m_ethernetState(ethernetState), m_securityLevel(securityLevel), m_bridgedAddresses(bridgedAddresses) {}

bool operator==(const CKwelInternDevice& a, const CKwelInternDevice& b) {
    // The casts select the base comparison; without them the expression would call this same
    // operator without end. m_standing is left out, so two values that differ only in standing
    // count as equal.
    return static_cast<const CKwelDevice&>(a) == static_cast<const CKwelDevice&>(b) &&
           a.m_version == b.m_version && a.m_manufacturingString == b.m_manufacturingString &&
           a.m_userDeviceName == b.m_userDeviceName && a.m_userNetworkName == b.m_userNetworkName &&
           a.m_serialNumber == b.m_serialNumber && a.m_hardwareIds == b.m_hardwareIds &&
           a.m_revision == b.m_revision && a.m_tei == b.m_tei && a.m_ethernetState == b.m_ethernetState &&
           a.m_securityLevel == b.m_securityLevel && a.m_bridgedAddresses == b.m_bridgedAddresses &&
           a.m_ipv4Address == b.m_ipv4Address && a.m_flags == b.m_flags;
}

bool IsComboDevice(const CKwelInternDevice& device) {
    if (device.GetType() == CKwelDevice::eTypeSpirit) {
        // The combo flag decides first: flags of 0x3 give true whatever the version says.
        if (device.GetFlags() & cGhnFlagCombo)
            return true;
        // Flags of 0x1 give false without a search of the version; flags of 0 give true only when
        // the version contains "wifi" in lower case.
        return !(device.GetFlags() & cGhnFlagNoWifiHint) &&
               device.GetVersion().find("wifi") != std::string::npos;
    }
    return !GetMftStrExtendedInfo(device.GetManufacturingString(), "X", true).empty();
}

std::string FriendlyVersionFromFirmwareVersion(const CKwelInternDevice& device) {
    return FriendlyVersionFromFirmwareVersion(device.GetVersion(), device.GetRevision(), device.GetType());
}

std::string BuildDateFromFirmwareVersion(const CKwelInternDevice& device) {
    return BuildDateFromFirmwareVersion(device.GetVersion(), device.GetType());
}
