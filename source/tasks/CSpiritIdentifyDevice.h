#pragma once

#include "tasks/CSpiritWriteTask.h"

namespace GhnTasks {

// Switches the identification signal of a G.hn adapter on or off.
class CSpiritIdentifyDevice : public CSpiritWriteTask {
public:
    CSpiritIdentifyDevice(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                          const GhnTools::CfgLayerKey& key, bool on);
};

} // namespace GhnTasks
