/*
 * Runs a derived class's ThreadProc on a POSIX thread and keeps its handle, state flags and result
 * in CImpl. Run comes first, then WaitForThread or GetExitCode, which joins before it reads the
 * result.
 */
#include "util/CThread.h"

#include <pthread.h>

namespace util {

struct CThread::CImpl {
    pthread_t handle{};
    bool started = false;
    bool joined = false;
    intptr_t exitValue = 0;

    static void* RunFunc(void* object) {
        auto* self = static_cast<CThread*>(object);
        return reinterpret_cast<void*>(static_cast<intptr_t>(self->ThreadProc()));
    }
};

CThread::CThread() : m_impl(std::make_unique<CImpl>()) {}

CThread::~CThread() {
    // A thread that is neither joined nor detached would keep its resources after it ends.
    if (m_impl->started && !m_impl->joined)
        pthread_detach(m_impl->handle);
}

bool CThread::Run() {
    pthread_t handle;
    if (pthread_create(&handle, nullptr, &CImpl::RunFunc, this) != 0)
        return false;
    m_impl->handle = handle;
    m_impl->started = true;
    return true;
}

void CThread::WaitForThread() {
    // Joining a thread twice is undefined, so later calls return at once and the stored exit value
    // remains.
    if (!m_impl->joined && m_impl->started) {
        void* value = nullptr;
        if (pthread_join(m_impl->handle, &value) == 0)
            m_impl->exitValue = reinterpret_cast<intptr_t>(value);
    }
    m_impl->joined = true;
}

intptr_t CThread::GetExitCode() {
    WaitForThread();
    return m_impl->exitValue;
}

bool CThread::Kill() {
    return m_impl->started && pthread_cancel(m_impl->handle) == 0;
}

} // namespace util
