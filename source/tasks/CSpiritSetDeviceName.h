#pragma once

#include "tasks/CSpiritWriteTask.h"

namespace GhnTasks {

// Gives a G.hn adapter a new user device name: the name's bytes as they are, without
// a terminating zero and without a length limit of its own (a name too long for one
// frame is never sent).
class CSpiritSetDeviceName : public CSpiritWriteTask {
public:
    CSpiritSetDeviceName(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                         const GhnTools::CfgLayerKey& key, const std::string& name);
};

} // namespace GhnTasks
