#include "tasks/CAlwaysFreshPibTask.h"

#include "packet/CFunctionTask.h"
#include "tasks/CReadParameterBlock.h"

const unsigned long CAlwaysFreshPibTask::cPause;

CAlwaysFreshPibTask::CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host,
                                         const CKwelDevice& device, Callback callback)
    : m_port(port), m_host(host), m_device(device), m_callback(std::move(callback)) {
    Refresh();
}

CAlwaysFreshPibTask::CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host,
                                         const CKwelDevice& device, Callback callback,
                                         const util::CSecureBytes& seed)
    : m_port(port), m_host(host), m_device(device), m_callback(std::move(callback)), m_block(seed) {
    AppendRefreshTask();
}

bool CAlwaysFreshPibTask::Refresh() {
    // The steps of the last cycle are done with; the endless sequence keeps only this one's.
    ClearCompletedTasks();
    m_read = std::make_shared<HomePlugAvTasks::CReadParameterBlock>(m_port, m_host, m_device);
    AppendBlindTask(m_read);
    AppendTask(std::make_shared<CFunctionTask>([this] { return ReadComplete(); }));
    return true;
}

bool CAlwaysFreshPibTask::ReadComplete() {
    if (m_read->Successful())
        m_block = m_read->GetParameterBlock();
    else
        m_block.clear();
    if (m_callback)
        m_callback();
    AppendRefreshTask();
    return true;
}

void CAlwaysFreshPibTask::AppendRefreshTask() {
    m_wait = std::make_shared<CFunctionTask>(cPause, [this] { return Refresh(); });
    AppendTask(m_wait);
}
