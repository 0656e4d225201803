/*
 * Runs a read and then Modify, which appends the save only after the read and the modifier have
 * succeeded, so a failure on the way leaves no save in the sequence.
 */
#include "tasks/CModifyPibTask.h"

#include "packet/CFunctionTask.h"
#include "tasks/CReadParameterBlock.h"
#include "tasks/CSaveParameterBlock.h"

CModifyPibTask::CModifyPibTask(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                               Modifier modifier, bool restart)
    : m_port(port), m_host(host), m_device(device), m_restart(restart), m_modifier(std::move(modifier)),
      m_read(std::make_shared<HomePlugAvTasks::CReadParameterBlock>(port, host, device)) {
    AppendTask(m_read);
    AppendTask(std::make_shared<CFunctionTask>([this] { return Modify(); }));
}

bool CModifyPibTask::Modify() {
    if (!m_read->Successful())
        return false;
    util::CSecureBytes block = m_read->GetParameterBlock();
    // The modifier works on a copy, so the block held by the read task stays as read. An empty
    // modifier counts as a failure instead of being called.
    if (!m_modifier || !m_modifier(block))
        return false;
    AppendTask(std::make_shared<HomePlugAvTasks::CSaveParameterBlock>(m_port, m_host, m_device, block,
                                                                      m_restart, false));
    return true;
}
