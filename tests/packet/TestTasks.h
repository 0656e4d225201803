#pragma once

#include "packet/IPacketTask.h"
#include "support/FakeClock.h"

#include <functional>
#include <string>
#include <vector>

namespace vxtest {

// The scheduler's clock, read from a fake clock.
struct FakeCounter {
    const FakeClock* clock;
    unsigned long operator()() const { return static_cast<unsigned long>(clock->Now()); }
};

// A task that records its beats on a shared log and does what the test scripts.
class ScriptedTask : public IPacketTask, public IPacketReceiver {
public:
    ScriptedTask(std::string name, std::vector<std::string>* log, unsigned long delay = 100)
        : name(std::move(name)), log(log), delay(delay) {}

    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override {
        ++beats;
        if (log)
            log->push_back(name);
        if (onBeat)
            onBeat();
        if (finishAfter && beats >= finishAfter)
            complete = true;
        return delay;
    }
    bool Complete() override { return complete; }
    bool Successful() override { return complete && success; }
    bool PacketIndication(const CMACAddress&, const IPacket&) override {
        ++frames;
        if (onFrame)
            onFrame();
        return wantsFrames;
    }

    std::string name;
    std::vector<std::string>* log;
    unsigned long delay;
    int beats = 0;
    int frames = 0;
    int finishAfter = 0; // complete after this many beats (0: never by itself)
    bool complete = false;
    bool success = true; // the outcome once complete
    bool wantsFrames = false;
    std::function<void()> onBeat;
    std::function<void()> onFrame;
};

} // namespace vxtest
