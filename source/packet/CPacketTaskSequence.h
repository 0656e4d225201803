#pragma once

#include "packet/IPacketTask.h"

#include <list>
#include <utility>

// Runs sub-tasks one after another. A task appended normally must succeed before the
// sequence goes on (a failure ends the sequence); a blind task only has to complete.
// Handle is a shared pointer (shared ownership) or a raw pointer (the derived class owns
// the tasks as members).
template <class Handle>
class CPacketTaskSequence : public IPacketTask, public IPacketReceiver {
public:
    CPacketTaskSequence() = default;
    CPacketTaskSequence(const CPacketTaskSequence&) = delete;
    CPacketTaskSequence& operator=(const CPacketTaskSequence&) = delete;

    void AppendTask(Handle task) { m_pending.emplace_back(std::move(task), false); }
    void AppendBlindTask(Handle task) { m_pending.emplace_back(std::move(task), true); }
    // Forgets the tasks that have passed, before a sequence re-runs its steps.
    void ClearCompletedTasks() { m_finished.clear(); }

    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override { return m_pending.empty() ? 0 : m_pending.front().first->Drumbeat(); }
    bool Complete() override { return Advance() || m_pending.front().first->Complete(); }
    bool Successful() override { return Advance(); }

    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override {
        if (Advance())
            return true;
        IPacketTask& current = *m_pending.front().first;
        return current.Complete() || current.GetReceiver().PacketIndication(adapter, packet);
    }

private:
    // Moves the tasks that have passed to the finished list; true when none is left.
    bool Advance() {
        while (!m_pending.empty()) {
            auto& [task, blind] = m_pending.front();
            if (!(blind ? task->Complete() : task->Successful()))
                break;
            m_finished.push_back(std::move(task));
            m_pending.pop_front();
        }
        return m_pending.empty();
    }

    std::list<std::pair<Handle, bool>> m_pending; // (task, blind); the front is current
    std::list<Handle> m_finished;
};
