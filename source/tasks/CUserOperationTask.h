#pragma once

#include "messages/CCountedOperationStatus.h"
#include "messages/CDeviceOperationStatus.h"
#include "messages/CNetworkEvent.h"
#include "messages/NetworkEventQueue.h"
#include "packet/CFunctionTask.h"
#include "packet/CPacketTaskSequence.h"
#include "packet/IPacketTask.h"
#include "tasks/IUserOperation.h"

#include <memory>
#include <utility>

typedef std::shared_ptr<IPacketTask> PacketTaskPtr;

// The frame of the tasks that carry out a client's request on an adapter: a sequence of
// steps that is at the same time the status event of its operation. The task is owned
// through shared pointers (make it with std::make_shared); when it has an outcome to
// report it sets its status and pushes a shared reference to itself onto the network
// layer's event queue, which outlives every task.
template <class Self, class Status, INetworkEvent::Type type>
class CUserOperationTask : public CPacketTaskSequence<PacketTaskPtr>,
                           public CNetworkEvent<Status, type>,
                           public std::enable_shared_from_this<Self>,
                           public IUserOperation {
public:
    void ReportFailure() override {
        Fail(static_cast<Status&>(*this));
        PushEvent();
    }

protected:
    CUserOperationTask(NetworkEventQueue& events, const Status& status)
        : CNetworkEvent<Status, type>(status), m_events(events) {}

    // Appends a step that calls a handler of this task, after `delay` ms; the step must
    // succeed for the sequence to go on. The step lives inside the task, so it may refer to it.
    void AppendHandler(bool (Self::*handler)(), unsigned long delay = 0) {
        Self* self = static_cast<Self*>(this);
        AppendTask(std::make_shared<CFunctionTask>(delay, [self, handler] { return (self->*handler)(); }));
    }

    // Sets the result: "ok" when `ok`, else "timeout". Returns `ok`.
    bool SetResult(bool ok) {
        if (ok)
            this->setResultOK();
        else
            this->setResultTimeout();
        return ok;
    }
    // Sets the result from an inner task's outcome: "ok" when it succeeded, else "timeout".
    // True for "ok".
    bool SetResultOf(IPacketTask& inner) { return SetResult(inner.Successful()); }

    // Hands the status, as it is now, to the network layer.
    void PushEvent() { m_events.push(std::shared_ptr<INetworkEvent>(this->shared_from_this())); }

private:
    static void Fail(CDeviceOperationStatus& status) { status.setResultFailed(); }
    static void Fail(CCountedOperationStatus& status) { status.failRemaining(); }

    NetworkEventQueue& m_events;
};
