#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// The network layer's request threads (one HTTP or UDP device request each). Every thread
// gets a stop flag of its own, which its body looks at while it waits on the network;
// finished threads are joined whenever a new one starts and on Reap; StopAndJoin sets every
// flag and joins them all, so that no request thread outlives the layer. At most `cap`
// threads run at once: a start beyond them is refused (logged once until the number drops
// below the cap again).
class CRequestThreads {
public:
    using Body = std::function<void(const std::atomic<bool>& stop)>;

    explicit CRequestThreads(size_t cap = SIZE_MAX) : m_cap(cap) {}
    ~CRequestThreads() { StopAndJoin(); }
    CRequestThreads(const CRequestThreads&) = delete;
    CRequestThreads& operator=(const CRequestThreads&) = delete;

    // Runs the body on a new thread; false when the thread could not be started (the cap
    // is reached, or the registry is stopping), in which case the body never runs.
    bool Start(Body body);
    // Joins the threads whose bodies have returned.
    void Reap();
    // Sets every stop flag and joins every thread; later starts are refused.
    void StopAndJoin();
    // Threads started and not yet joined.
    size_t Count() const;

private:
    struct Flags {
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
    };
    struct Entry {
        std::shared_ptr<Flags> flags;
        std::thread thread;
    };

    const size_t m_cap;
    mutable std::mutex m_mutex;
    std::list<Entry> m_threads;
    bool m_stopping = false;
    bool m_capLogged = false;
};
