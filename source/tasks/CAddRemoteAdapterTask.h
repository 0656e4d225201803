#pragma once

#include "messages/CAddRemoteAdapterStatus.h"
#include "monitor/CKwelDevice.h"
#include "packet/IPacketInterface.h"
#include "tasks/CUserOperationTask.h"

#include <string>

// Pairs a new remote adapter, known by the security ID printed on it, into the network of
// a local adapter, and reports "ok" or "timeout" once. The status names the local adapter.
class CAddRemoteAdapterTask : public CUserOperationTask<CAddRemoteAdapterTask, CAddRemoteAdapterStatus,
                                                        INetworkEvent::eAddRemoteAdapter> {
public:
    CAddRemoteAdapterTask(NetworkEventQueue& events, IPacketInterface& port, const CMACAddress& host,
                          const CKwelDevice& local, const std::string& securityId);

private:
    bool SetKeyComplete();

    PacketTaskPtr m_inner;
};
