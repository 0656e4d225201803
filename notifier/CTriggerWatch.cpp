/*
 * Runs a polling loop that a mutex, a condition variable and a stop flag tie to Stop. The
 * constructor starts the thread in its body, once the members the loop reads are set up.
 */
#include "notifier/CTriggerWatch.h"

#include <sys/stat.h>

CTriggerWatch::CTriggerWatch(std::string path, std::chrono::milliseconds interval,
                             std::function<void()> onGone)
    : m_strPath(std::move(path)), m_Interval(interval), m_OnGone(std::move(onGone)) {
    m_Thread = std::thread(&CTriggerWatch::watchThreadFunc, this);
}

CTriggerWatch::~CTriggerWatch() {
    Stop();
}

void CTriggerWatch::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    m_Wake.notify_all();
    // The callback may itself call Stop, and a thread cannot join itself.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        m_Thread.join();
}

void CTriggerWatch::watchThreadFunc() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_bStop && FileExists())
        m_Wake.wait_for(lock, m_Interval, [this] { return m_bStop; });
    if (m_bStop)
        return;
    // Released first, because Stop takes the same mutex and could be called from the callback.
    lock.unlock();
    m_OnGone();
}

bool CTriggerWatch::FileExists() const {
    struct stat info {};
    return ::stat(m_strPath.c_str(), &info) == 0;
}
