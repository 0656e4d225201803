#pragma once

#include "tasks/CSpiritWriteTask.h"

namespace GhnTasks {

// Takes a G.hn adapter out of its secure domain (the user's network).
class CSpiritLeaveDomain : public CSpiritWriteTask {
public:
    CSpiritLeaveDomain(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                       const GhnTools::CfgLayerKey& key);
};

} // namespace GhnTasks
