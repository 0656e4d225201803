// Feeds arbitrary tool output to the firmware update list: the line splitting, the status
// line parser and the device lists it builds, with and without a status sink.
#include "log/debug.h"
#include "update/CAutoUpdates.h"
#include "update/CFirmwareStatusLine.h"
#include "update/IAutoUpdateEventSink.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class CountingSink : public IAutoUpdateEventSink {
public:
    void UpdateAvailable() override {}
    void UpdateDownloadedSetup() override {}
    void UpdateDownloadedOther() override {}
    void UpdateCheckFoundNothing() override {}
    void UpdateCheckFailed() override {}
    void UpdateDownloadFailed() override {}
    void FirmwareUpdateAvailable() override {}
    void FirmwareUpdateStatus(bool, const std::list<std::pair<CMACAddress, std::string>>& devices) override {
        entries += devices.size();
    }
    size_t entries = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_debug_file(nullptr);
    if (size < 1)
        return 0;
    // The first byte chooses the block size of the reads and whether an installation runs.
    const size_t block = (data[0] & 0x3f) + 1;
    const bool installing = (data[0] & 0x40) != 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    CountingSink sink;
    CAutoUpdates::FirmwareUpdates list;
    list.tools.emplace_back();
    list.tools.emplace_back();
    list.current = list.tools.begin();
    list.statusSink = installing ? &sink : nullptr;
    for (size_t at = 0; at < length; at += block) {
        list.stdoutSink(text + at, std::min(block, length - at));
        // Half way through, the second tool's run begins.
        if (at > length / 2 && list.current == list.tools.begin()) {
            list.clearLineBuffer();
            list.current = std::next(list.tools.begin());
        }
    }
    list.clearLineBuffer();

    for (const auto& tool : list.tools) {
        if (tool.devices.size() > CAutoUpdates::FirmwareUpdates::kMaxDevicesPerTool)
            std::abort();
        // Counts only: one entry per device the tool handles, up to the cap.
        if (!tool.perDevice &&
            tool.devices.size() !=
                std::min<uint64_t>(tool.total, CAutoUpdates::FirmwareUpdates::kMaxDevicesPerTool))
            std::abort();
    }
    if (list.devicecnt() != list.devicestates().size() || list.deviceaddrs().size() != list.devicecnt())
        std::abort();

    CFirmwareStatusLine line;
    CFirmwareStatusLine::Parse(std::string(text, length), line);
    return 0;
}
