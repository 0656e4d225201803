#pragma once

#include "packet/IPacketInterfaceFactory.h"

// Makes the raw Ethernet ports over the host's wired adapters and the kernel filters.
class CBsdFactory : public IPacketInterfaceFactory {
public:
    IPacketInterface* CreatePacketInterface() override;
    IPacketInterface* CreatePacketInterface(const std::string& names) override;
    IPacketInterface* CreatePacketInterface(const CMACAddress& adapter) override;
    IPacketInterface* CreatePacketInterface(const std::set<CMACAddress>& adapters) override;
    IPacketFilter* CreatePacketFilter(const std::string& id) override;
};
