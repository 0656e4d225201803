#pragma once

#include "tasks/CSpiritWriteTask.h"

namespace GhnTasks {

// Makes a G.hn adapter reset itself to its factory settings.
class CSpiritResetToFactory : public CSpiritWriteTask {
public:
    CSpiritResetToFactory(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                          const GhnTools::CfgLayerKey& key);
};

} // namespace GhnTasks
