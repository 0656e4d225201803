#pragma once

#include "packet/IPacketReceiver.h"
#include "packet/IPacketTask.h"

#include <memory>
#include <string>

// Runs one task of the network worker and keeps what it throws from the worker thread.
// The exception is logged; a task that is to go on (the monitor) loses only the frame or
// the beat that threw, any other is stopped as failed, and a user operation among them
// reports its status as "failed". The worker's scheduler holds the guard in place of the
// task.
class CGuardedTask : public IPacketTask, public IPacketReceiver {
public:
    enum class OnThrow {
        Stop, // the task is complete and failed from then on
        GoOn, // the frame is dropped, or the task is beaten again after retryMs
    };

    // `name` names the task in the log line ("the monitor").
    CGuardedTask(std::shared_ptr<IPacketTask> task, std::string name, OnThrow onThrow,
                 unsigned long retryMs = 0);

    const std::shared_ptr<IPacketTask>& Inner() const { return m_task; }

    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override;
    bool Complete() override;
    bool Successful() override;
    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override;

private:
    // Calls `step` and returns its result; what it throws is handled and gives `fallback`.
    template <class Step, class Result>
    Result Guarded(const char* what, Step&& step, Result fallback);
    void Threw(const char* what, const std::string& message);

    const std::shared_ptr<IPacketTask> m_task;
    const std::string m_name;
    const OnThrow m_onThrow;
    const unsigned long m_retryMs;
    bool m_stopped = false;
};
