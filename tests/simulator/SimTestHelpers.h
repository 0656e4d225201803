#pragma once

#include "CSimulator.h"
#include "SimRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// A simulator core fed in-process, for tests that need no wire.
namespace simtest {

// The frames addressed to the host (announcements go to everybody).
inline std::vector<sim::Bytes> ToHost(const std::vector<sim::Bytes>& frames) {
    std::vector<sim::Bytes> answers;
    for (auto& frame : frames)
        if (sim::GetMac(frame, 0) == Host())
            answers.push_back(frame);
    return answers;
}

// A simulator core on a test clock: requests go in at `now`, the answers due at that time
// come out.
class CInProcessSim {
public:
    // Every frame due at once after the request.
    std::vector<sim::Bytes> Ask(const sim::Bytes& request) {
        sim.Receive(request, now);
        return sim.TakeDue(now);
    }
    // Only the answers to the host.
    std::vector<sim::Bytes> AskHost(const sim::Bytes& request) { return ToHost(Ask(request)); }
    // Everything due after `ms` more milliseconds.
    std::vector<sim::Bytes> Wait(uint64_t ms) {
        now += ms;
        return sim.TakeDue(now);
    }

    sim::CSimulator sim;
    uint64_t now = 1000;
};

// A test fixture whose simulator is loaded with one configuration before each test.
class CSimFixture : public ::testing::Test, public CInProcessSim {
protected:
    explicit CSimFixture(std::string config) : m_config(std::move(config)) {}
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.Load(m_config, error)) << error;
    }

private:
    std::string m_config;
};

} // namespace simtest
