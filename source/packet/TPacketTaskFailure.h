#pragma once

#include "packet/IPacketTask.h"

// Stands in for a task variant that does not exist: complete at its first beat, never
// successful. Accepts and ignores any constructor arguments.
template <class Base = IPacketTask>
class TPacketTaskFailure : public Base, public IPacketReceiver {
public:
    TPacketTaskFailure() = default;
    template <class... Args>
    explicit TPacketTaskFailure(Args&&...) {}

    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override {
        m_done = true;
        return 0;
    }
    bool Complete() override { return m_done; }
    bool Successful() override { return false; }
    bool PacketIndication(const CMACAddress&, const IPacket&) override { return false; }

private:
    bool m_done = false;
};
