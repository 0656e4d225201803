#pragma once

#include "messages/CDataRates.h"
#include "messages/CDevice.h"
#include "messages/CRemoteDevice.h"

#include <list>
#include <map>
#include <utility>

// A device the service reaches directly, with the devices behind it and the rates of the
// links between them (keyed by the pair of the two MAC addresses).
class CLocalDevice : public CDevice {
public:
    using LinkKey = std::pair<CMACAddress, CMACAddress>;
    using DataRateMap = std::map<LinkKey, CDataRates>;

    std::list<CRemoteDevice> remotes;
    DataRateMap dataRates;
    // Central coordinator of this device's powerline network; never serialised.
    CMACAddress ccoAddress = CMACAddress::Null();
};

bool operator==(const CLocalDevice& a, const CLocalDevice& b);
inline bool operator!=(const CLocalDevice& a, const CLocalDevice& b) {
    return !(a == b);
}
