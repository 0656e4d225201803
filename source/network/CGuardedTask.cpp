/*
 * Passes each scheduler call on to the wrapped task inside a try block and turns an exception into
 * a log line and a fallback result. Under Stop the first throw also sets m_stopped, after which
 * the scheduler's calls are answered without touching the task: beat 0, complete, not successful.
 */
#include "network/CGuardedTask.h"

#include "log/debug.h"
#include "tasks/IUserOperation.h"
#include "util/TextEscape.h"

#include <exception>

CGuardedTask::CGuardedTask(std::shared_ptr<IPacketTask> task, std::string name, OnThrow onThrow,
                           unsigned long retryMs)
    : m_task(std::move(task)), m_name(std::move(name)), m_onThrow(onThrow), m_retryMs(retryMs) {}

template <class Step, class Result>
Result CGuardedTask::Guarded(const char* what, Step&& step, Result fallback) {
    try {
        return step();
    } catch (const std::exception& e) {
        Threw(what, e.what());
    } catch (...) {
        Threw(what, "unknown exception");
    }
    return fallback;
}

void CGuardedTask::Threw(const char* what, const std::string& message) {
    if (m_onThrow == OnThrow::GoOn) {
        debug_outside("[network] %s threw on a %s, which is dropped: %s\n", m_name.c_str(), what,
                      util::EscapeForLog(message).c_str());
        return;
    }
    debug("[network] %s threw on a %s and is stopped: %s\n", m_name.c_str(), what,
          util::EscapeForLog(message).c_str());
    if (m_stopped)
        return;
    // Set before the failure report: if ReportFailure throws, Guarded leads back here and the test
    // above ends it instead of reporting again.
    m_stopped = true;
    if (auto* operation = dynamic_cast<IUserOperation*>(m_task.get()))
        Guarded(
            "failure report", [operation] { return operation->ReportFailure(), true; }, false);
}

unsigned long CGuardedTask::Drumbeat() {
    if (m_stopped)
        return 0;
    const unsigned long next = Guarded(
        "beat", [this] { return m_task->Drumbeat(); }, m_retryMs);
    // The beat may have stopped the task just now; the retry delay is only for one that goes on.
    return m_stopped ? 0 : next;
}

bool CGuardedTask::Complete() {
    if (m_stopped)
        return true;
    const bool complete = Guarded(
        "completion test", [this] { return m_task->Complete(); }, false);
    // A test that throws gives false, but under Stop it has also set m_stopped, so the task still
    // reads as complete.
    return complete || m_stopped;
}

bool CGuardedTask::Successful() {
    if (m_stopped)
        return false;
    const bool successful = Guarded(
        "success test", [this] { return m_task->Successful(); }, false);
    return successful && !m_stopped;
}

bool CGuardedTask::PacketIndication(const CMACAddress& adapter, const IPacket& packet) {
    if (m_stopped)
        return false;
    const bool taken = Guarded(
        "frame", [&] { return m_task->GetReceiver().PacketIndication(adapter, packet); }, false);
    // A task stopped just now asks for a beat, so that the scheduler finds it complete.
    return taken || m_stopped;
}
