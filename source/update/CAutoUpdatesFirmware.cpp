// The updater's firmware side: the firmware tools of the cache, their status lines, the
// firmware check and the three-stage installation.
#include "log/debug.h"
#include "platform/CChildEnvironment.h"
#include "platform/CChildProcess.h"
#include "update/CAutoUpdates.h"
#include "update/CFirmwareStatusLine.h"
#include "update/CUpdateFiles.h"
#include "update/IAutoUpdateEventSink.h"
#include "util/TextEscape.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Indexed by the stage number 0 to 2 of ApplyFirmwareUpdatesThread and used for its log line, so
// the order must match the stages.
const char* const kStageNames[] = {"remotes which are not cco", "remotes which are cco", "locals"};
const char kDeviceListName[] = "devices.txt";
// An array and not a pointer, because the replacement takes the mark's length from sizeof minus
// the closing null.
const char kDeviceListMark[] = "%devicelist%";

std::string Esc(const std::string& text) {
    return util::EscapeForLog(text);
}

// Two upper-case digits per byte, high half first: byte 0x1F becomes "1F". The unsigned loop
// variable keeps bytes from 0x80 up from giving a negative index.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// The entries of a directory, sorted by name so that tools always run in the same order;
// none when it is missing.
std::vector<fs::path> Entries(const std::string& directory) {
    std::vector<fs::path> entries;
    boost::system::error_code ec;
    // An error on opening or on stepping ends the loop without an exception; the entries read up
    // to then are still returned.
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

// --- the firmware update list --------------------------------------------------------------

unsigned CAutoUpdates::FirmwareUpdates::devicecnt() const {
    // Counts entries, not distinct addresses: the unnamed placeholders of a tool that reports only
    // counts are included, and so is a device that two tools list.
    size_t count = 0;
    for (const FirmwareTool& tool : tools)
        count += tool.devices.size();
    return static_cast<unsigned>(count);
}

CAutoUpdates::FirmwareList CAutoUpdates::FirmwareUpdates::devicestates() const {
    FirmwareList states;
    for (const FirmwareTool& tool : tools)
        states.insert(states.end(), tool.devices.begin(), tool.devices.end());
    return states;
}

// The warning belongs to the tool, so each of its devices carries the same flag.
CAutoUpdates::FirmwareDevices CAutoUpdates::FirmwareUpdates::deviceaddrs() const {
    FirmwareDevices addresses;
    for (const FirmwareTool& tool : tools)
        for (const auto& device : tool.devices)
            addresses.emplace_back(device.first, tool.privacyWarning);
    return addresses;
}

// Also called after each tool has ended. A last line without a line feed is therefore dropped, not
// parsed, and cannot run into the first output of the next tool.
void CAutoUpdates::FirmwareUpdates::clearLineBuffer() {
    lineBuffer.clear();
    discarding = false;
}

// Output comes in pieces cut anywhere, so an unfinished line waits in lineBuffer for the next
// call. "ab" followed by "c\nd" handles the line "abc" and keeps "d".
void CAutoUpdates::FirmwareUpdates::stdoutSink(const char* bytes, size_t count) {
    size_t pos = 0;
    while (pos < count) {
        const void* feed = std::memchr(bytes + pos, '\n', count - pos);
        const size_t end = feed ? static_cast<size_t>(static_cast<const char*>(feed) - bytes) : count;
        // Tested before appending, so the buffer never grows past kMaxLineLength; a line of
        // exactly that length still passes. After an overflow everything up to the next line feed
        // is skipped.
        if (!discarding && lineBuffer.size() + (end - pos) > kMaxLineLength) {
            debug("[autoupdates] firmware tool output line longer than %zu bytes dropped\n", kMaxLineLength);
            lineBuffer.clear();
            discarding = true;
        }
        if (!discarding)
            lineBuffer.append(bytes + pos, end - pos);
        if (!feed)
            return;
        if (!discarding)
            HandleLine(lineBuffer);
        // Ends the skipping as well, so the line after one that was too long is handled normally.
        clearLineBuffer();
        pos = end + 1;
    }
}

void CAutoUpdates::FirmwareUpdates::HandleLine(const std::string& line) {
    CFirmwareStatusLine status;
    if (!CFirmwareStatusLine::Parse(line, status))
        return;
    debug("[autoupdates] FIRMWARE_UPDATE_STATUS %lu %lu %lu %lu %s %s %s\n",
          static_cast<unsigned long>(status.total), static_cast<unsigned long>(status.done),
          static_cast<unsigned long>(status.third), static_cast<unsigned long>(status.fourth),
          Esc(status.mac).c_str(), Esc(status.state).c_str(), Esc(status.extra).c_str());
    // Without a current tool there is nothing to book the line to; it has only been logged.
    if (current == tools.end())
        return;
    FirmwareTool& tool = *current;
    // The highest counts seen stay, so a later line with smaller numbers does not take the
    // progress back. ApplyFirmwareUpdatesThread sets them to zero once it has finished.
    tool.total = std::max(tool.total, status.total);
    tool.done = std::max(tool.done, status.done);
    // One line with a state switches the tool to named devices for good: from then on, lines with
    // counts alone no longer rebuild its list.
    if (!status.state.empty()) {
        tool.perDevice = true;
        const CMACAddress mac(status.mac);
        const std::string state = status.extra.empty() ? status.state : status.state + " " + status.extra;
        auto known = std::find_if(tool.devices.begin(), tool.devices.end(),
                                  [&mac](const auto& device) { return device.first == mac; });
        // A known device keeps its place and gets the new state. A new one is added only below
        // kMaxDevicesPerTool; beyond that it is ignored.
        if (known != tool.devices.end())
            known->second = state;
        else if (tool.devices.size() < kMaxDevicesPerTool)
            tool.devices.emplace_back(mac, state);
    }
    if (!tool.perDevice) {
        // Counts only: one entry per device the tool handles, none of them named.
        const uint64_t entries = std::min<uint64_t>(tool.total, kMaxDevicesPerTool);
        // Rebuilt from the counts on each line. Total 3 and done 1 give "complete", "running",
        // "pending" during an installation; in a check, where no statusSink is set, the second is
        // "pending" too.
        tool.devices.clear();
        for (uint64_t i = 0; i < entries; ++i) {
            const char* state = i < tool.done                  ? "complete"
                                : i == tool.done && statusSink ? "running"
                                                               : "pending";
            tool.devices.emplace_back(CMACAddress::Null(), state);
        }
    }
    // Set only while ApplyFirmwareUpdatesThread runs its tools, so a check collects devices
    // without reporting progress. The false says that the installation goes on.
    if (statusSink)
        statusSink->FirmwareUpdateStatus(false, devicestates());
}

// --- tools ------------------------------------------------------------------------------------

bool CAutoUpdates::ExecuteFirmwareTool(const std::string& command, const std::string& directory,
                                       const std::function<void(const char*, size_t)>& sink,
                                       bool writesAdapter) {
    // Blocks the calling worker thread until the tool has ended. True means that it was started
    // and has ended, whatever its exit code; the code goes to the log only.
    debug("[autoupdates] executing '%s' (in '%s')\n", Esc(command).c_str(), Esc(directory).c_str());
    // The command text is a shell command line by design; it runs as it is, in the tool's
    // own directory, with no text built around it.
    platform::CChildProcess::Spec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"sh", "-c", command};
    spec.environment = platform::CChildEnvironment::ForService();
    spec.workdir = fs::absolute(directory).string();
    spec.timeLimit = m_options.toolTimeLimit;
    std::string error;
    std::unique_ptr<platform::CChildProcess> child = platform::CChildProcess::Start(spec, error);
    if (!child)
        return false;
    // The wake descriptor turns readable when output arrives or the tool has ended; all
    // output is collected before the end is reported, so one more take after seeing the
    // end gets the rest. Until the shutdown has been seen, the stop pipe is watched too.
    const auto forward = [&child, &sink] {
        // The sink is called here, on the thread that waits for the tool, so the line buffer and
        // the device lists need no lock against this loop.
        const std::string output = child->TakeOutput();
        if (!output.empty())
            sink(output.data(), output.size());
    };
    std::optional<platform::CChildProcess::Result> result;
    bool stopSeen = false;
    while (!result) {
        // Nothing in this loop empties the stop pipe. If it were still polled after the shutdown
        // was seen, poll would return at once each time and the loop would spin.
        pollfd wake[] = {{child->WakeFd(), POLLIN, 0}, {m_stopWake.ReadFd(), POLLIN, 0}};
        if (poll(wake, stopSeen ? 1 : 2, -1) < 0 && errno != EINTR)
            child->Wait(std::chrono::milliseconds(100)); // cannot wait on the descriptors
        forward();
        result = child->Finished();
        // Acted on once. The loop then goes on until the tool has ended, whether it was killed or
        // is left to finish its work.
        if (!result && !stopSeen && m_stop) {
            stopSeen = true;
            StopFirmwareTool(*child, writesAdapter);
        }
    }
    forward();
    // Laid out like a wait status: exit code 2 is logged as 512, an end by signal 9 as 9.
    const int status = result->exited ? result->code << 8 : result->code;
    debug("[autoupdates] popen() returned with: %d\n", status);
    if (result->timedOut)
        debug("[autoupdates] firmware tool ran past its time limit and was ended\n");
    return true;
}

void CAutoUpdates::StopFirmwareTool(platform::CChildProcess& child, bool writesAdapter) const {
    if (!writesAdapter) {
        debug("[autoupdates] shutdown ends the firmware check command\n");
        child.Kill(); // its whole process group
        return;
    }
    // Cut short, the adapter would be left with half its firmware: the tool's own time
    // limit ends it at the latest.
    debug("[autoupdates] shutdown waits for the firmware tool writing an adapter (time limit %lld s)\n",
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::seconds>(m_options.toolTimeLimit).count()));
}

// True when the whole pause has passed, false as soon as the service stops. The predicate also
// catches a stop set before the wait began and ignores spurious wake-ups.
bool CAutoUpdates::PauseUnlessStopped(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(m_stopLock);
    return !m_stopped.wait_for(lock, pause, [this] { return m_stop.load(); });
}

// Maps the name of each tool's directory to the path of its log; tools without a log are left out.
std::map<std::string, std::string> CAutoUpdates::GetFirmwareUpdateLogfiles() const {
    std::map<std::string, std::string> logs;
    for (const fs::path& entry : Entries(GetFirmwareDir())) {
        const fs::path log = entry / "update.log";
        boost::system::error_code ec;
        // A link is no regular file: the support document gets nothing it points to.
        if (fs::is_regular_file(fs::symlink_status(log, ec)))
            logs[entry.filename().string()] = log.string();
    }
    return logs;
}

// --- firmware check ---------------------------------------------------------------------------

void CAutoUpdates::StartFirmwareCheckThread() {
    // A cache made afresh has no tool left to run; one that could not be is not used.
    if (CacheTrustedFor("firmware", true) == eCacheUntrusted) {
        FirmwareCheckNotRun();
        return;
    }
    StartWorker([this] { CheckForFirmwareUpdatesThread(); });
}

// Ends the firmware check as one that found nothing, but the user who asked for the check
// hears that it failed.
void CAutoUpdates::FirmwareCheckNotRun() {
    debug("[autoupdates] update cache cannot be used, firmware check not run\n");
    if (m_checkReason == 1) {
        // The state tells which failure the user hears about, so it is read before the switch to
        // idle.
        if (m_state == eDownloading)
            m_sink.UpdateDownloadFailed();
        else
            m_sink.UpdateCheckFailed();
    }
    EnterIdleState();
    m_newDevice = false;
}

void CAutoUpdates::CheckForFirmwareUpdatesThread() {
    debug("[autoupdates] firmware update check\n");
    // Shared with the output callbacks and then with the completion handler, which uses it after
    // this thread's function has returned.
    auto firmware = std::make_shared<FirmwareUpdates>();
    for (const fs::path& entry : Entries(GetFirmwareDir())) {
        FirmwareTool tool;
        tool.directory = entry.string();
        tool.checkCommand = ReadCommandLineFile(tool.directory, "commandline_check.txt");
        // When this file holds a command it replaces the one in commandline_update.txt, and its
        // mere presence with text marks the tool as needing the privacy warning. A blank file
        // reads as empty and counts as absent.
        const std::string withWarning = ReadCommandLineFile(tool.directory, "commandline_migwpw.txt");
        tool.privacyWarning = !withWarning.empty();
        tool.updateCommand =
            tool.privacyWarning ? withWarning : ReadCommandLineFile(tool.directory, "commandline_update.txt");
        debug("[autoupdates] package %s requires privacy warning: %s\n",
              Esc(entry.filename().string()).c_str(), tool.privacyWarning ? "yes" : "no");
        // Without both commands an entry is no tool. This also passes over plain files in the
        // directory, such as a device list left there.
        if (!tool.checkCommand.empty() && !tool.updateCommand.empty())
            firmware->tools.push_back(tool);
    }
    for (auto tool = firmware->tools.begin(); tool != firmware->tools.end() && !m_stop; ++tool) {
        // Must be set before the tool starts, since HandleLine books each status line to the
        // current tool.
        firmware->current = tool;
        ExecuteFirmwareTool(
            tool->checkCommand, tool->directory,
            [firmware](const char* bytes, size_t count) { firmware->stdoutSink(bytes, count); }, false);
        firmware->clearLineBuffer();
    }
    firmware->current = firmware->tools.end();
    // A null pointer tells CheckForFirmwareUpdatesDone that no tool reported a device.
    if (firmware->devicecnt() == 0)
        firmware.reset();
    Complete([firmware](CAutoUpdates& updater) { updater.CheckForFirmwareUpdatesDone(firmware); });
}

// --- firmware installation ---------------------------------------------------------------------

bool CAutoUpdates::WriteDeviceList(const FirmwareList& devices, int stage) const {
    // One line per named device of the stage: its address, then, after a space, its text in hex,
    // so that spaces or line feeds in the text cannot break the format. The text "A1" is written
    // as "4131". With no device in the stage the file is empty.
    std::string text;
    for (const auto& device : devices) {
        if (device.first == CMACAddress::Null() || !IncludeDeviceInFwUpdateStage(device.first, stage))
            continue;
        text += device.first.ToString("");
        if (!device.second.empty())
            text += " " + Hex(device.second);
        text += "\n";
    }
    return CUpdateFiles::WriteNoFollow((fs::path(GetFirmwareDir()) / kDeviceListName).string(), text);
}

bool CAutoUpdates::ToolHasDevicesInStage(const FirmwareTool& tool, int stage) const {
    for (const auto& device : tool.devices) {
        // Placeholders have no address that could be sorted into a stage, so a tool that gave only
        // counts runs in stage 0, although the device list names none of its devices.
        if (device.first == CMACAddress::Null() && stage == 0)
            return true;
        if (IncludeDeviceInFwUpdateStage(device.first, stage))
            return true;
    }
    return false;
}

// The tools the user chose went with the cache, or may not be run: the installation ends at
// once, and the user learns that every device is still pending.
void CAutoUpdates::FirmwareInstallationNotRun() {
    debug("[autoupdates] firmware tools not run, tell the user\n");
    // A copy, so m_firmware itself stays unchanged until it is dropped below. It must not be null
    // here.
    FirmwareList devices = m_firmware->devicestates();
    for (auto& device : devices)
        device.second = "pending";
    m_sink.FirmwareUpdateStatus(true, devices);
    m_firmware.reset();
    EnterIdleState();
}

// Each stage first writes the device list and then runs, one after the other, the tools with a
// device in that stage. The list is made from the devices passed in, while the choice of tools
// follows their own entries, which status lines may extend on the way.
void CAutoUpdates::ApplyFirmwareUpdatesThread(const FirmwarePtr& firmware, const FirmwareList& devices) {
    // Relative to the tool's working directory, which lies directly below the firmware directory,
    // so it names the file that WriteDeviceList writes.
    const std::string deviceList = (fs::path("..") / kDeviceListName).string();
    for (int stage = 0; stage < 3 && !m_stop; ++stage) {
        debug("[autoupdates] writing device list for stage %d (%s) to file\n", stage, kStageNames[stage]);
        WriteDeviceList(devices, stage);
        debug("[autoupdates] executing firmware updates needed for current stage\n");
        m_sink.FirmwareUpdateStatus(false, firmware->devicestates());
        // A shutdown during the pause leaves the loop before any tool of this stage has started;
        // the clean-up below still runs.
        if (!PauseUnlessStopped(m_options.stagePause))
            break;
        firmware->statusSink = &m_sink;
        for (auto tool = firmware->tools.begin(); tool != firmware->tools.end() && !m_stop; ++tool) {
            firmware->current = tool;
            if (!ToolHasDevicesInStage(*tool, stage))
                continue;
            // A copy, because the same tool may run again in a later stage and needs the mark
            // then. Only the first mark is replaced: "tool %devicelist%" becomes "tool
            // ../devices.txt". A command without the mark runs as it is.
            std::string command = tool->updateCommand;
            const size_t mark = command.find(kDeviceListMark);
            if (mark != std::string::npos)
                command.replace(mark, sizeof kDeviceListMark - 1, deviceList);
            ExecuteFirmwareTool(
                command, tool->directory,
                [firmware](const char* bytes, size_t count) { firmware->stdoutSink(bytes, count); }, true);
            firmware->clearLineBuffer();
        }
    }
    // The list outlives this thread's work through the completion handler, so it must keep neither
    // a current tool nor the sink.
    firmware->current = firmware->tools.end();
    firmware->statusSink = nullptr;
    if (!m_stop)
        m_sink.FirmwareUpdateStatus(true, firmware->devicestates());
    debug("[autoupdates] removing device list file\n");
    boost::system::error_code ec;
    // With the error code a failed removal throws nothing and is ignored; a missing file is no
    // error.
    fs::remove(fs::path(GetFirmwareDir()) / kDeviceListName, ec);

    FirmwarePtr remaining = firmware;
    // This is the same object, made ready for another attempt. The counts must go back to zero
    // because HandleLine only ever raises them.
    for (FirmwareTool& tool : remaining->tools) {
        tool.total = 0;
        tool.done = 0;
        // Only the exact state "complete" counts as done; one with extra text after it stays. Of
        // "complete", "running" and "pending", two devices remain, both "pending".
        tool.devices.remove_if([](const auto& device) { return device.second == "complete"; });
        for (auto& device : tool.devices)
            device.second = "pending";
    }
    // Null when nothing is left to install; otherwise the remaining devices go back to the
    // updater.
    if (remaining->devicecnt() == 0)
        remaining.reset();
    Complete([remaining](CAutoUpdates& updater) { updater.ApplyFirmwareUpdatesDone(remaining); });
}
