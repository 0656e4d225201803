/*
 * Runs a blocking name lookup on a detached thread and passes the outcome through a state block
 * that the object and the thread own jointly. The constructor reserves a slot in a process-wide
 * count and starts the thread; Resolve stores addresses and status under the mutex, then wakes
 * Wait. Addresses reads the same state.
 */
#include "update/CHostLookup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace {

// Lookup threads that have not ended yet, across the process.
std::atomic<int> g_running{0};

} // namespace

struct CHostLookup::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    Status status = Status::Pending;
    addrinfo* addresses = nullptr;

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() {
        if (addresses)
            freeaddrinfo(addresses);
    }

    // Runs on the lookup thread; touches nothing but this object.
    void Resolve(const std::string& host, const std::string& service) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // Called without the mutex, so Wait can time out while the resolver blocks.
        int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        {
            std::lock_guard<std::mutex> lock(mutex);
            addresses = error == 0 ? found : nullptr;
            status = error == 0 && found ? Status::Done : Status::Failed;
        }
        changed.notify_all();
    }
};

CHostLookup::CHostLookup(const std::string& host, const std::string& service)
    : m_shared(std::make_shared<Shared>()) {
    // fetch_add returns the count before this lookup: with 16 running it returns 16, so the
    // seventeenth gives its slot back and is Busy.
    if (g_running.fetch_add(1) >= kMaxRunning) {
        g_running.fetch_sub(1);
        m_shared->status = Status::Busy;
        return;
    }
    try {
        // The captured copies keep the state and both strings alive after the owner is destroyed.
        std::thread([shared = m_shared, host, service] {
            shared->Resolve(host, service);
            g_running.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        g_running.fetch_sub(1);
        m_shared->status = Status::Busy;
    }
}

CHostLookup::~CHostLookup() = default;

CHostLookup::Status CHostLookup::Wait(unsigned waitMs) {
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    // The predicate is tested before sleeping, so an outcome stored before this call is not
    // missed.
    m_shared->changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [this] { return m_shared->status != Status::Pending; });
    return m_shared->status;
}

const addrinfo* CHostLookup::Addresses() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->status == Status::Done ? m_shared->addresses : nullptr;
}
