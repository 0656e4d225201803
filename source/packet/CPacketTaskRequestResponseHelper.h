#pragma once

#include "packet/CPacketReceiverAndDispatcher.h"
#include "packet/IPacketTask.h"
#include "packet/IPacketWaiter.h"

#include <stdexcept>

// Base of the tasks that send one request and wait for its confirmation, resending every
// `interval` ms until a final answer comes or `timeout` ms of requests are used up (0: no
// limit). D is the message family's dispatcher: the derived task overrides the handler
// of the expected confirmation, checks it and reports with ResponseReceived, which wakes
// the task at once.
template <class D>
class CPacketTaskRequestResponseHelper : public IPacketTask,
                                         public D,
                                         public IPacketWaiter,
                                         public CPacketReceiverAndDispatcher {
public:
    enum eResponseAction { eContinue = 0, eFailure = 1, eSuccess = 2 };

    // An interval of 0 would make the request budget meaningless (and divide by zero).
    CPacketTaskRequestResponseHelper(unsigned long timeout, unsigned long interval)
        : m_timeout(timeout), m_interval(interval) {
        if (interval == 0)
            throw std::invalid_argument("request/response task: interval must be above 0");
        AddDispatcher(static_cast<D&>(*this));
        AddWaiter(static_cast<IPacketWaiter&>(*this));
    }
    CPacketTaskRequestResponseHelper(const CPacketTaskRequestResponseHelper&) = delete;
    CPacketTaskRequestResponseHelper& operator=(const CPacketTaskRequestResponseHelper&) = delete;
    ~CPacketTaskRequestResponseHelper() override = default;

    IPacketReceiver& GetReceiver() override { return static_cast<CPacketReceiverAndDispatcher&>(*this); }

    unsigned long Drumbeat() override {
        if (!Complete())
            ++m_tries;
        if (Complete())
            return 0;
        SendRequest();
        return m_interval;
    }

    bool Complete() override { return m_done || (m_timeout != 0 && m_tries > m_timeout / m_interval); }
    bool Successful() override { return m_success; }

    // True once a response was reported since the last request (and before the first).
    bool WaitSatisfied() const override { return m_tries == 0; }

protected:
    // Builds the request record and sends it through the packet interface.
    virtual void SendRequest() = 0;

    // For the handlers of the derived task: a final answer ends the task; eContinue
    // restarts the request budget, and the next beat (at once) sends the next request.
    void ResponseReceived(eResponseAction action) {
        m_tries = 0;
        if (action == eFailure) {
            m_done = true;
        } else if (action == eSuccess) {
            m_success = true;
            m_done = true;
        }
    }

private:
    unsigned long m_timeout;
    unsigned long m_interval;
    bool m_done = false;
    bool m_success = false;
    unsigned long m_tries = 0;
};
