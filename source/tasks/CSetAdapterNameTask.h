#pragma once

#include "messages/CSetAdapterNameStatus.h"
#include "mme/GhnTools.h"
#include "monitor/CKwelDevice.h"
#include "packet/IPacketInterface.h"
#include "tasks/CUserOperationTask.h"

#include <string>

// Gives an adapter of any chip family a new user name (HomePlug AV adapters restart to
// take it) and reports "ok" or "timeout" once.
class CSetAdapterNameTask
    : public CUserOperationTask<CSetAdapterNameTask, CSetAdapterNameStatus, INetworkEvent::eSetAdapterName> {
public:
    // `key` is the adapter's configuration-layer key (used for G.hn adapters only).
    CSetAdapterNameTask(NetworkEventQueue& events, IPacketInterface& port, const CMACAddress& host,
                        const CKwelDevice& device, const GhnTools::CfgLayerKey& key, const std::string& name);

private:
    bool SetNameComplete();

    PacketTaskPtr m_inner;
};
