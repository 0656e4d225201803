#pragma once

#include "packet/IPacketTask.h"

#include <functional>

// Calls a function once, optionally after a delay; its result is the task's outcome.
class CFunctionTask : public IPacketTask, public IPacketReceiver {
public:
    explicit CFunctionTask(std::function<bool()> function);
    CFunctionTask(unsigned long delay, std::function<bool()> function);

    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override;
    bool Complete() override { return m_done; }
    bool Successful() override { return m_result; }
    bool PacketIndication(const CMACAddress&, const IPacket&) override { return false; }

private:
    unsigned long m_delay;
    bool m_done = false;
    bool m_result = false;
    std::function<bool()> m_function;
};
