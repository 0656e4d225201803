#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Polls a file's existence on a thread of its own and calls a callback, on that thread,
// once the file is gone (at once when it is missing from the start). Stopping or
// destroying the watch wakes the thread and joins it; the callback is not called after
// Stop has returned.
class CTriggerWatch {
public:
    CTriggerWatch(std::string path, std::chrono::milliseconds interval, std::function<void()> onGone);
    ~CTriggerWatch();
    CTriggerWatch(const CTriggerWatch&) = delete;
    CTriggerWatch& operator=(const CTriggerWatch&) = delete;

    void Stop();

private:
    void watchThreadFunc();
    bool FileExists() const;

    const std::string m_strPath;
    const std::chrono::milliseconds m_Interval;
    const std::function<void()> m_OnGone;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_bStop = false;
    std::thread m_Thread;
};
