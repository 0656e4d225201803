/*
 * Turns a host and port into a connected non-blocking socket. The name is looked up first, then
 * the addresses are tried in list order until one connects. Lookup and connection waits both run
 * in short slices, so the stop flag and the clock are looked at between them. The caller owns the
 * returned descriptor and must close it.
 */
#include "update/HttpConnect.h"

#include "log/debug.h"
#include "update/CHostLookup.h"
#include "update/HttpSocket.h"
#include "util/OsTime.h"
#include "util/TextEscape.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const unsigned kSliceMs = 100;

bool Stopped(const std::atomic<bool>* stop) {
    return stop && *stop;
}

// Resolves in 100 ms slices: a set stop flag or the end of the time-out leaves the
// lookup behind without waiting for it. The addresses, or null after logging.
const addrinfo* Resolve(CHostLookup& lookup, long timeout, const std::atomic<bool>* stop) {
    uint64_t start = util::osGetTickCount();
    // Seconds become milliseconds, so 5 gives 5000. A negative time-out is raised to 0 before the
    // cast, which would otherwise turn it into a huge limit. Even with 0, one slice is waited
    // before the limit is tested.
    uint64_t limit = static_cast<uint64_t>(timeout > 0 ? timeout : 0) * 1000;
    CHostLookup::Status status = CHostLookup::Status::Pending;
    while ((status = lookup.Wait(kSliceMs)) == CHostLookup::Status::Pending) {
        if (Stopped(stop))
            return nullptr;
        if (util::osGetTickCount() - start >= limit) {
            debug("[httpget] error: getaddrinfo() timed out\n");
            return nullptr;
        }
    }
    if (status == CHostLookup::Status::Busy)
        debug("[httpget] error: too many name lookups running\n");
    else if (status == CHostLookup::Status::Failed)
        debug("[httpget] error: getaddrinfo() failed\n");
    return lookup.Addresses();
}

// Waits for the connection in 100 ms slices, so a stop request is seen promptly.
bool WaitConnected(int sock, long timeout, const std::atomic<bool>* stop) {
    uint64_t start = util::osGetTickCount();
    uint64_t limit = static_cast<uint64_t>(timeout > 0 ? timeout : 0) * 1000;
    while (!Stopped(stop)) {
        short revents = 0;
        int ready = sock_wait_slice(sock, POLLOUT, revents);
        if (ready < 0)
            return false;
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof(error);
            // A socket becomes writable when the connect fails as well as when it succeeds, so
            // readiness alone proves nothing; SO_ERROR holds the outcome, 0 meaning connected.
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
        // The port is stored in network byte order: the bytes 1F 90 print as 8080 after ntohs.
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
    CHostLookup lookup(host, service);
    // The address list is obtained from lookup, which therefore stays in scope until the loop
    // below has finished with it.
    const addrinfo* list = Resolve(lookup, timeout, stop);
    if (!list)
        return -1;

    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (Stopped(stop))
            break;
        debug("[httpget] connecting to %s ...\n", sockaddr_to_string(entry->ai_addr).c_str());
        int sock = sock_nb_connect(entry->ai_addr, entry->ai_addrlen, entry->ai_protocol, "httpget");
        if (sock < 0)
            continue;
        // Each address gets the full time-out again: with 10 seconds and three silent addresses,
        // the connection waits alone can take about 30 seconds, on top of the lookup.
        if (WaitConnected(sock, timeout, stop))
            return sock;
        debug("[httpget] error: waiting for connection failed\n");
        // The descriptor has not been handed to anyone yet, so it must be closed here before the
        // next address is tried.
        close(sock);
    }
    return -1;
}
