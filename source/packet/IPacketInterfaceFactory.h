#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacketFilter.h"
#include "packet/IPacketInterface.h"

#include <set>
#include <string>

// Makes packet interfaces and filters; the caller owns them and frees them with Release.
class IPacketInterfaceFactory {
public:
    // Every wired Ethernet adapter.
    virtual IPacketInterface* CreatePacketInterface() = 0;
    // The adapters whose interface names occur in the blank-separated `names`; all of
    // them when it is empty or blank.
    virtual IPacketInterface* CreatePacketInterface(const std::string& names) = 0;
    virtual IPacketInterface* CreatePacketInterface(const CMACAddress& adapter) = 0;
    virtual IPacketInterface* CreatePacketInterface(const std::set<CMACAddress>& adapters) = 0;
    // The filter with this id, or null.
    virtual IPacketFilter* CreatePacketFilter(const std::string& id) = 0;

protected:
    ~IPacketInterfaceFactory() = default;
};

// The process-wide factory.
IPacketInterfaceFactory& PacketInterfaceFactory();
