#pragma once

#include "messages/CIPAddress.h"
#include "packet/CMACAddress.h"

#include <list>
#include <map>
#include <string>

// One device as the GUI sees it. The network layer fills the members directly.
class CDevice {
public:
    using StateMap = std::map<std::string, std::string>;
    using ActionMap = std::map<std::string, std::map<std::string, std::string>>;

    // Set for a device that answers the device API; never serialised.
    bool hasDeviceApi = false;
    bool encrypted = false;
    bool incomplete = false;
    std::string type;
    std::string name;
    std::string network;
    std::string version;
    std::string date;
    std::string product;
    std::string serialno;
    std::list<std::string> classes;
    StateMap states;
    ActionMap actions;
    CMACAddress macAddress = CMACAddress::Null();
    CIPAddress ipAddress{0ul};
};

bool operator==(const CDevice& a, const CDevice& b);
inline bool operator!=(const CDevice& a, const CDevice& b) {
    return !(a == b);
}
