#pragma once

#include "monitor/CKwelMonitor.h"

// The monitor's per-NIC tables, opened to the tests that check their caps.
struct KwelMonitorTestAccess {
    static const CKwelMonitor::NetwAdapter& Nic(const CKwelMonitor& monitor, const CMACAddress& nic) {
        return monitor.m_adapters.at(nic);
    }
};
