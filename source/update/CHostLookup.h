#pragma once

#include <memory>
#include <string>

struct addrinfo;

// One name lookup (getaddrinfo: any address family, stream sockets) on a thread of its
// own that nobody joins, so that a resolver that never answers holds no caller: the
// caller waits in slices for as long as its stop flag and deadline allow, and may walk
// away at any time. An abandoned lookup frees its own result when it ends.
class CHostLookup {
public:
    // Lookups still running in the process, abandoned ones included; beyond this a new
    // lookup is refused at once.
    static const int kMaxRunning = 16;

    enum class Status { Pending, Done, Failed, Busy };

    CHostLookup(const std::string& host, const std::string& service);
    ~CHostLookup();
    CHostLookup(const CHostLookup&) = delete;
    CHostLookup& operator=(const CHostLookup&) = delete;

    // Waits at most `waitMs` milliseconds (0: only looks) for the outcome.
    Status Wait(unsigned waitMs);
    // The addresses, in the resolver's order, once the status is Done (owned by this
    // object); null before.
    const addrinfo* Addresses() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
