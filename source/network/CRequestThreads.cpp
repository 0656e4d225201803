/*
 * Runs request bodies on threads held in a list guarded by one mutex. Each thread shares a pair of
 * flags with its entry: stop is set from outside, done by the thread itself once its body has
 * ended. Reap and StopAndJoin move entries out of the list under the mutex and join them after
 * releasing it, so a slow join doesn't block the other calls.
 */
#include "network/CRequestThreads.h"

#include "log/debug.h"
#include "util/TextEscape.h"

#include <system_error>

bool CRequestThreads::Start(Body body) {
    // Has to run before the lock is taken, since Reap locks the same non-recursive mutex.
    Reap();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping)
        return false;
    if (m_threads.size() >= m_cap) {
        if (!m_capLogged)
            debug("[network] %zu request threads are running: further requests are refused\n",
                  m_threads.size());
        m_capLogged = true;
        return false;
    }
    m_capLogged = false;
    auto flags = std::make_shared<Flags>();
    try {
        std::thread thread([flags, body = std::move(body)] {
            try {
                body(flags->stop);
            } catch (const std::exception& e) {
                debug("[network] a request thread failed: %s\n", util::EscapeForLog(e.what()).c_str());
            }
            flags->done = true;
        });
        m_threads.push_back(Entry{std::move(flags), std::move(thread)});
        return true;
    } catch (const std::system_error& e) {
        debug("[network] cannot start a request thread: %s\n", e.what());
        return false;
    }
}

void CRequestThreads::Reap() {
    std::list<Entry> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            // Fetched before the splice, after which the iterator walks the other list.
            auto next = std::next(it);
            if (it->flags->done)
                finished.splice(finished.end(), m_threads, it);
            it = next;
        }
    }
    for (Entry& entry : finished)
        entry.thread.join();
}

void CRequestThreads::StopAndJoin() {
    std::list<Entry> all;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Start tests this under the same mutex, so no entry can be added after the swap.
        m_stopping = true;
        for (Entry& entry : m_threads)
            entry.flags->stop = true;
        all.swap(m_threads);
    }
    for (Entry& entry : all)
        entry.thread.join();
}

size_t CRequestThreads::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads.size();
}
