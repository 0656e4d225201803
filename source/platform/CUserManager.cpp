#include "platform/CUserManager.h"

#include "platform/CChildProcess.h"

#include <cerrno>
#include <climits>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

const char kManagerName[] = "org.freedesktop.systemd1";
const char kManagerPath[] = "/org/freedesktop/systemd1";
const char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
// The helper prints a few short lines; anything past this is not an answer.
const size_t kMaxAnswer = 64 * 1024;

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusClose>;

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

// The reply to the property call, filled in by its callback.
struct PropertyReply {
    bool arrived = false;
    std::optional<std::vector<std::string>> values;
};

// Properties.Get answers with a variant that holds the string array.
int TakeReply(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    PropertyReply& reply = *static_cast<PropertyReply*>(userdata);
    reply.arrived = true;
    if (sd_bus_message_is_method_error(message, nullptr))
        return 0;
    char** strings = nullptr;
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "as") <= 0 ||
        sd_bus_message_read_strv(message, &strings) < 0)
        return 0;
    std::vector<std::string> values;
    for (char** each = strings; each && *each; ++each) {
        values.emplace_back(*each);
        free(*each);
    }
    free(strings);
    reply.values = std::move(values);
    return 0;
}

int MillisecondsLeft(Clock::time_point deadline) {
    const long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::min<long long>(std::max<long long>(left, 0), INT_MAX));
}

bool IsValue(const std::string& value) {
    if (value.empty() || value.size() > CUserManager::kMaxValueLength)
        return false;
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool IsSocket(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The entry itself (a link is not followed) is of `type`, root's or the service's, and
// nobody else may write it.
bool IsOwnAlone(const std::string& path, mode_t type) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type &&
           (info.st_uid == 0 || info.st_uid == geteuid()) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The complete lines of the helper's answer.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

const std::vector<std::string>& CUserManager::SessionVariableNames() {
    static const std::vector<std::string> names{"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                                                "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    return names;
}

std::vector<std::string> CUserManager::SessionVariables(const std::vector<std::string>& environment) {
    const std::vector<std::string>& names = SessionVariableNames();
    std::set<std::string> seen;
    std::vector<std::string> taken;
    for (const std::string& entry : environment) {
        const size_t equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = entry.substr(0, equals);
        bool listed = false;
        for (const std::string& known : names)
            listed = listed || known == name;
        if (!listed || !seen.insert(name).second)
            continue; // a second entry of a name is never taken, even when the first was refused
        if (IsValue(entry.substr(equals + 1)))
            taken.push_back(entry);
    }
    return taken;
}

std::optional<std::vector<std::string>> CUserManager::ReadEnvironment(const std::string& address,
                                                                      std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return std::nullopt;
    BusPtr bus(raw);
    // A bus client (it says Hello to the bus) that takes no descriptors from its peer.
    if (sd_bus_set_address(bus.get(), address.c_str()) < 0 || sd_bus_set_bus_client(bus.get(), 1) < 0 ||
        sd_bus_negotiate_fds(bus.get(), 0) < 0 || sd_bus_start(bus.get()) < 0)
        return std::nullopt;
    // Asked without waiting, so that the deadline holds through the authentication and
    // the Hello as well as the call (sd-bus's own waits are far longer).
    PropertyReply reply;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(bus.get(), &slot, kManagerName, kManagerPath,
                                 "org.freedesktop.DBus.Properties", "Get", TakeReply, &reply, "ss",
                                 kManagerInterface, "Environment") < 0)
        return std::nullopt;
    const SlotPtr call(slot);
    // The deadline is checked for every message: a peer that keeps sending does not hold
    // the question open.
    while (!reply.arrived) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return std::nullopt;
        const int processed = sd_bus_process(bus.get(), nullptr);
        if (processed < 0)
            return std::nullopt;
        if (processed > 0)
            continue;
        const int events = sd_bus_get_events(bus.get());
        if (events < 0)
            return std::nullopt;
        pollfd wait{sd_bus_get_fd(bus.get()), static_cast<short>(events), 0};
        if (poll(&wait, 1, left) < 0 && errno != EINTR)
            return std::nullopt;
    }
    return reply.values;
}

std::optional<std::vector<std::string>> CUserManager::SessionEnvironment(uint32_t uid, std::string& failure,
                                                                         const QueryOptions& options) {
    const std::string bus = options.runtimeRoot + "/" + std::to_string(uid) + "/bus";
    if (!IsSocket(bus)) {
        failure = "no bus at " + bus;
        return std::nullopt;
    }
    const std::string helper = options.helper.empty() ? DefaultHelper() : options.helper;
    // It runs as the user: a program that someone else could replace would run as the
    // user on that someone's behalf.
    if (!IsOwnAlone(helper, S_IFREG) || !IsOwnAlone(FolderOf(helper), S_IFDIR)) {
        failure = "no helper that only root may change at " + helper;
        return std::nullopt;
    }
    CChildProcess::Spec spec;
    spec.program = helper;
    spec.arguments = {kHelperName, UnixAddress(bus), std::to_string(options.limit.count())};
    spec.workdir = "/";
    spec.user = uid;
    spec.timeLimit = options.limit;
    spec.outputCap = kMaxAnswer;
    std::unique_ptr<CChildProcess> child = CChildProcess::Start(spec, failure);
    if (!child)
        return std::nullopt;
    const bool ended = child->Wait(options.limit);
    const std::optional<CChildProcess::Result> result = child->Finished();
    if (!ended || !result || result->timedOut) {
        child->Kill(); // its process group; reaped by its watcher
        failure = "no answer within " + std::to_string(options.limit.count()) + " ms";
        return std::nullopt;
    }
    if (!result->exited || result->code != 0) {
        failure = result->exited
                      ? "no answer from the manager (exit code " + std::to_string(result->code) + ")"
                      : "the helper ended by signal " + std::to_string(result->code);
        return std::nullopt;
    }
    return SessionVariables(Lines(child->TakeOutput()));
}

std::string CUserManager::DefaultHelper() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string("/usr/sbin/") + kHelperName;
    return FolderOf(std::string(path, static_cast<size_t>(length))) + "/" + kHelperName;
}

std::string CUserManager::UnixAddress(const std::string& path) {
    static const char kHex[] = "0123456789abcdef";
    std::string address = "unix:path=";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '/' || c == '.';
        if (plain) {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += kHex[c >> 4];
            address += kHex[c & 0x0f];
        }
    }
    return address;
}

} // namespace platform
