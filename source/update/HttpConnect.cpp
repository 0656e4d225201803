#include "update/HttpConnect.h"

#include "daemon/debug.h"
#include "update/HttpSocket.h"
#include "util/OsTime.h"
#include "util/TextEscape.h"

#include <arpa/inet.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Waits for the connection in 100 ms slices, so a stop request is seen promptly.
bool WaitConnected(int sock, long timeout, const std::atomic<bool>* stop) {
    uint64_t start = util::osGetTickCount();
    uint64_t limit = static_cast<uint64_t>(timeout > 0 ? timeout : 0) * 1000;
    while (!(stop && *stop)) {
        short revents = 0;
        int ready = sock_wait_slice(sock, POLLOUT, revents);
        if (ready < 0)
            return false;
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof(error);
            return getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        if (util::osGetTickCount() - start >= limit)
            return false;
    }
    return false;
}

} // namespace

std::string sockaddr_to_string(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address && address->sa_family == AF_INET) {
        auto in = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
    }
    if (address && address->sa_family == AF_INET6) {
        auto in6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
        return std::string(text) + ":" + std::to_string(ntohs(in6->sin6_port));
    }
    return "[unknown]";
}

int sock_http_connect(const std::string& host, const std::string& port, long timeout,
                      const std::atomic<bool>* stop) {
    const std::string service = port.empty() ? "http" : port;
    debug("[httpget] resolving %s:%s ...\n", util::EscapeForLog(host).c_str(),
          util::EscapeForLog(service).c_str());
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        debug("[httpget] error: getaddrinfo() failed\n");
        return -1;
    }
    std::unique_ptr<addrinfo, AddrInfoFree> list(found);

    for (addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        if (stop && *stop)
            break;
        debug("[httpget] connecting to %s ...\n", sockaddr_to_string(entry->ai_addr).c_str());
        int sock = sock_nb_connect(entry->ai_addr, entry->ai_addrlen, entry->ai_protocol, "httpget");
        if (sock < 0)
            continue;
        if (WaitConnected(sock, timeout, stop))
            return sock;
        debug("[httpget] error: waiting for connection failed\n");
        close(sock);
    }
    return -1;
}
