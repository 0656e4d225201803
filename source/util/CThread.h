#pragma once

#include <cstdint>
#include <memory>

namespace util {

// Base of a thread whose body is the derived class's ThreadProc. The owner joins it
// (WaitForThread) before destroying anything the body touches; destruction of an
// unjoined thread only detaches it.
class CThread {
public:
    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    bool Run();
    void WaitForThread();
    intptr_t GetExitCode();
    bool Kill();

protected:
    virtual int ThreadProc() = 0;

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_impl;
};

} // namespace util
