#include "tasks/CTwoStepTask.h"

namespace HomePlugAvTasks {

void CTwoStepTask::SetFirstStep(IPacketTask& first) {
    m_first = &first;
    AppendTask(&first);
}

// Completion first, so that the beat goes to the step that is current now.
unsigned long CTwoStepTask::Drumbeat() {
    if (Complete())
        return 0;
    return CPacketTaskSequence::Drumbeat();
}

bool CTwoStepTask::Complete() {
    if (!m_second && !m_refused && m_first && m_first->Successful()) {
        m_second = MakeSecondStep();
        if (m_second)
            AppendTask(m_second.get());
        else
            m_refused = true;
    }
    return m_refused || CPacketTaskSequence::Complete();
}

bool CTwoStepTask::Successful() {
    return Complete() && !m_refused && CPacketTaskSequence::Successful();
}

} // namespace HomePlugAvTasks
