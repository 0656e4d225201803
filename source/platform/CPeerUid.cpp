#include "platform/CPeerUid.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// The table prints an address as the 32-bit value in memory (network) order read as a
// native integer, then ":" and the port in hexadecimal.
std::string Endpoint(uint32_t address, uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(htonl(address)), port);
    return text;
}

std::string ReadTable() {
    // The calling thread's namespace, which is where the service's sockets live.
    for (const char* path : {"/proc/thread-self/net/tcp", "/proc/self/net/tcp"}) {
        std::ifstream in(path);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }
    }
    return "";
}

} // namespace

std::optional<uint32_t> CPeerUid::FindInTable(const std::string& table, uint32_t peerAddress,
                                              uint16_t peerPort, uint32_t localAddress, uint16_t localPort) {
    const std::string wantLocal = Endpoint(peerAddress, peerPort);
    const std::string wantRemote = Endpoint(localAddress, localPort);
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (local != wantLocal || remote != wantRemote)
            continue;
        try {
            size_t used = 0;
            unsigned long value = std::stoul(uid, &used, 10);
            if (used == uid.size() && value <= 0xffffffffUL)
                return static_cast<uint32_t>(value);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> CPeerUid::Lookup(uint32_t peerAddress, uint16_t peerPort, uint32_t localAddress,
                                         uint16_t localPort) {
    return FindInTable(ReadTable(), peerAddress, peerPort, localAddress, localPort);
}

} // namespace platform
