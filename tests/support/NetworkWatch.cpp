// vx_network_watch: a GUI client that prints the service's device tree as an indented
// list (MAC, type, name, version, rates) each time it changes.
//
//   vx_network_watch [--port N] [--once] [--settle-ms N] [--limit-ms N]
//
// With --once it ends after the first tree that lists adapters and then stays the same for
// the settle time (default 3000 ms); exit status 0, or 1 when no such tree came within the
// limit (default 60000 ms). Without it, it runs until the service closes the connection.
#include "messages/CNetworkUpdate.h"
#include "messages/XmlMessageBody.h"
#include "support/GuiClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    uint16_t port = 24271;
    bool once = false;
    std::chrono::milliseconds settle{3000};
    std::chrono::milliseconds limit{60000};
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--once")
            options.once = true;
        else if (argument == "--port" && hasValue)
            options.port = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (argument == "--settle-ms" && hasValue)
            options.settle = std::chrono::milliseconds(std::atol(argv[++i]));
        else if (argument == "--limit-ms" && hasValue)
            options.limit = std::chrono::milliseconds(std::atol(argv[++i]));
        else
            return false;
    }
    return true;
}

std::string State(const CDevice& device, const std::string& key) {
    auto state = device.states.find(key);
    return state == device.states.end() ? "" : state->second;
}

std::string Rate(double rate) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << rate;
    return text.str();
}

void PrintDevice(std::ostream& out, const CDevice& device, const std::string& indent) {
    out << indent << device.macAddress.ToString(":") << "  " << (device.type.empty() ? "?" : device.type);
    if (!device.name.empty())
        out << "  \"" << device.name << "\"";
    if (!device.version.empty())
        out << "  " << device.version;
    if (!State(device, "network_type").empty())
        out << "  [" << State(device, "network_type") << "]";
}

// The tree as text: every local device, and beneath it its remotes with the rates of the
// link between the two.
std::string TreeText(const CNetworkUpdate& update) {
    std::ostringstream out;
    for (const CLocalDevice& local : update.localDeviceList) {
        PrintDevice(out, local, "");
        out << "\n";
        for (const CRemoteDevice& remote : local.remotes) {
            PrintDevice(out, remote, "    ");
            auto rates = local.dataRates.find(CLocalDevice::LinkKey(local.macAddress, remote.macAddress));
            if (rates != local.dataRates.end())
                out << "  tx " << Rate(rates->second.txRate) << " / rx " << Rate(rates->second.rxRate)
                    << " Mbit/s";
            out << "\n";
        }
    }
    return out.str();
}

// True when the service has closed the connection (and nothing is left to read).
bool Closed(int fd) {
    pollfd entry{fd, POLLIN, 0};
    char byte = 0;
    return poll(&entry, 1, 0) > 0 && recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::unique_ptr<vxtest::GuiClient> Connect(uint16_t port, Clock::time_point deadline) {
    for (;;) {
        auto client = std::make_unique<vxtest::GuiClient>(port);
        if (client->Connected() || Clock::now() > deadline)
            return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: vx_network_watch [--port N] [--once] [--settle-ms N] [--limit-ms N]\n";
        return 2;
    }
    const Clock::time_point deadline = Clock::now() + options.limit;
    auto client = Connect(options.port, deadline);
    if (!client->Connected()) {
        std::cerr << "vx_network_watch: no service on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    std::string shown;
    Clock::time_point shownAt = Clock::now();
    for (;;) {
        if (options.once && !shown.empty() && Clock::now() - shownAt >= options.settle)
            return 0;
        if (options.once && Clock::now() > deadline)
            return 1;
        std::string body;
        if (!client->ReadFrame(body, std::chrono::milliseconds(1000))) {
            if (Closed(client->Fd()))
                return options.once ? 1 : 0;
            continue;
        }
        auto update = boost::dynamic_pointer_cast<CNetworkUpdate>(LoadXmlMessageBody(body));
        if (!update)
            continue;
        const std::string tree = TreeText(*update);
        if (tree == shown || tree.empty())
            continue;
        shown = tree;
        shownAt = Clock::now();
        std::cout << "---- device tree\n" << tree << std::flush;
    }
}
