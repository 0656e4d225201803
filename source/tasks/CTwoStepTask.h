#pragma once

#include "packet/CPacketTaskSequence.h"

#include <memory>

namespace HomePlugAvTasks {

// A sequence of two steps in which the second is built from what the first found: once
// the first step has succeeded, the next Complete asks MakeSecondStep for the second (at
// most once) and runs it. When the first step's result does not have the shape the
// second needs, there is no second step and the task fails: a step that was skipped is
// never reported as done.
class CTwoStepTask : public CPacketTaskSequence<IPacketTask*> {
public:
    unsigned long Drumbeat() override;
    bool Complete() override;
    bool Successful() override;

protected:
    // The derived class owns the first step and hands it over in its constructor.
    void SetFirstStep(IPacketTask& first);
    // The second step, or null when the first step's result cannot be used.
    virtual std::unique_ptr<IPacketTask> MakeSecondStep() = 0;

private:
    IPacketTask* m_first = nullptr;
    std::unique_ptr<IPacketTask> m_second;
    bool m_refused = false;
};

} // namespace HomePlugAvTasks
