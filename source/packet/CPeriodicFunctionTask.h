#pragma once

#include "packet/IPacketTask.h"

#include <functional>

// Calls a function every `interval` ms, the first time one interval after the task was
// started. Never completes: its owner stops it.
class CPeriodicFunctionTask : public IPacketTask, public IPacketReceiver {
public:
    // An interval of 0 would beat the task without pause; it is rejected.
    CPeriodicFunctionTask(unsigned long interval, std::function<void()> function);

    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override;
    bool Complete() override { return false; }
    bool Successful() override { return false; }
    bool PacketIndication(const CMACAddress&, const IPacket&) override { return false; }

private:
    bool m_skipFirst = true;
    unsigned long m_interval;
    std::function<void()> m_function;
};
