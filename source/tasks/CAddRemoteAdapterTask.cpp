/*
 * Runs the pairing task as the first step of a sequence, then a handler that turns its outcome
 * into one status event.
 */
#include "tasks/CAddRemoteAdapterTask.h"

#include "tasks/CAddRemote.h"

namespace {
const unsigned long cTimeLimit = 60000;
}

CAddRemoteAdapterTask::CAddRemoteAdapterTask(NetworkEventQueue& events, IPacketInterface& port,
                                             const CMACAddress& host, const CKwelDevice& local,
                                             const std::string& securityId)
    : CUserOperationTask(events, CAddRemoteAdapterStatus(local.GetAddress())) {
    // Every family goes through the front-end, which has no pairing task for G.hn.
    m_inner = std::make_shared<HomePlugAvTasks::CAddRemote>(port, host, local, securityId, cTimeLimit);
    // Appended blind, so the handler after it runs even when pairing failed and a timeout is
    // reported too.
    AppendBlindTask(m_inner);
    AppendHandler(&CAddRemoteAdapterTask::SetKeyComplete);
}

bool CAddRemoteAdapterTask::SetKeyComplete() {
    SetResultOf(*m_inner);
    PushEvent();
    return true;
}
