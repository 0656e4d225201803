// Frames from the wire are outside input to the running monitor: whatever they say, its
// handlers must stay within the frames, keep the device tables consistent and grow
// nothing without bound. The seeds (fuzz_seeds/Monitor) are the monitor's conversations
// with the adapter simulator; MonitorFuzzSeeds_test.cpp checks that they reach every
// handler and rewrites them on request.
#include "MonitorFuzzHarness.h"
#include "log/debug.h"
#include "support/LogCapture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {
const size_t cMaxInput = 65536;
}

// The log is written (device texts go through its escaping), but not to the terminal.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_debug_file(std::fopen("/dev/null", "w"));
    vxtest::HoldNoLinesBack();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > cMaxInput)
        return 0;
    monitorfuzz::Replay(data, size, [](const CKwelMonitor&) {});
    return 0;
}
