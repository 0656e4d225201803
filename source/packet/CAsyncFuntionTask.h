#pragma once

#include "packet/IPacketTask.h"

#include <atomic>
#include <functional>
#include <thread>

// Runs a blocking function on a thread of its own, started at the first beat, and is
// polled every 100 ms until the function has returned; its result is the outcome. The
// function runs without the caller's locks and must catch its own exceptions. The
// destructor joins the thread, so it blocks until the function has returned.
class CAsyncFuntionTask : public IPacketTask, public IPacketReceiver {
public:
    explicit CAsyncFuntionTask(std::function<bool()> function);
    ~CAsyncFuntionTask() override;
    CAsyncFuntionTask(const CAsyncFuntionTask&) = delete;
    CAsyncFuntionTask& operator=(const CAsyncFuntionTask&) = delete;

    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override;
    bool Complete() override { return m_done.load(std::memory_order_acquire); }
    bool Successful() override { return Complete() && m_success.load(std::memory_order_acquire); }
    bool PacketIndication(const CMACAddress&, const IPacket&) override { return false; }

private:
    void Run();
    unsigned Identity() const;

    std::thread m_thread;
    std::function<bool()> m_function;
    bool m_started = false;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_success{false};
};
