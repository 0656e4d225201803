#pragma once

#include "monitor/CKwelInternDevice.h"

#include <string>

// What only the monitor writes and nothing outside it reads, opened to the tests.
struct KwelDeviceTestAccess {
    static void SetFlags(CKwelInternDevice& device, uint32_t flags) { device.m_flags = flags; }
    static const std::string& HardwareIds(const CKwelInternDevice& device) { return device.m_hardwareIds; }
};
