/*
 * Gives tests direct access to members of a device, so that a test can put it into a given state
 * without the frames that would lead there. The functions are static and keep nothing themselves;
 * each setter only assigns its member and leaves the others as they are, even where they belong
 * together.
 */
#pragma once

#include "monitor/CKwelInternDevice.h"
#include "packet/CMACAddress.h"

#include <cstdint>
#include <set>
#include <string>

// What only the monitor writes and nothing outside it reads, opened to the tests.
struct KwelDeviceTestAccess {
    static void SetFlags(CKwelInternDevice& device, uint32_t flags) { device.m_flags = flags; }
    static const std::string& HardwareIds(const CKwelInternDevice& device) { return device.m_hardwareIds; }
    static void SetSerialNumber(CKwelInternDevice& device, const std::string& serial) {
        device.m_serialNumber = serial;
    }
    static void SetSecurityLevel(CKwelInternDevice& device, uint8_t level) { device.m_securityLevel = level; }
    static void SetBridged(CKwelInternDevice& device, const std::set<CMACAddress>& bridged) {
        device.m_bridgedAddresses = bridged;
    }
    static void SetIPv4(CKwelInternDevice& device, uint32_t address) { device.m_ipv4Address = address; }
    static void SetStanding(CKwelInternDevice& device, uint64_t standing) { device.m_standing = standing; }
};
