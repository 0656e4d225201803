// G.hn scan results of the monitor.
#include "monitor/CKwelMonitor.h"

bool CKwelMonitor::NetwAdapter::GHN::nodesAreComplete() const {
    for (const auto& node : nodes)
        if (!node.second.detailsReceived)
            return false;
    return true;
}

// Asks again every G.hn station of the NIC that was asked for its details and has not
// answered. No station is asked yet, so there is nothing to repeat.
void CKwelMonitor::RetrySpiritDetailedParams(Adapter&) {}

// Publishes the NIC's G.hn nodes as device values. No node is filled yet, so there is
// nothing to publish.
void CKwelMonitor::UpdateGhnDevices(Adapter&) {}
