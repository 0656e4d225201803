#pragma once

#include "packet/FrameSource.h"
#include "packet/IPacketTask.h"
#include "packet/MSCounter.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace Details {

// The order among equally due tasks: the address of the task for raw pointers, of the
// ownership record for shared pointers.
inline bool HandleBefore(IPacketTask* a, IPacketTask* b) {
    return std::less<IPacketTask*>()(a, b);
}
template <class T>
bool HandleBefore(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    return a.owner_before(b);
}

inline unsigned long SaturatingAdd(unsigned long a, unsigned long b) {
    return b > std::numeric_limits<unsigned long>::max() - a ? std::numeric_limits<unsigned long>::max()
                                                             : a + b;
}

} // namespace Details

// Runs a set of packet tasks cooperatively: beats those that are due, offers them
// received frames, keeps finished ones (failures first) for the owner, and says how long
// the caller may wait before the next beat. A scheduler is itself a task, so schedulers
// nest. Counter is the millisecond clock; Handle a raw task pointer (the owner keeps the
// tasks alive) or a shared pointer (the scheduler shares ownership).
//
// Re-entrant: a task may add or stop tasks of the scheduler that is beating it or
// offering it a frame. Tasks added during such a pass join when it is over, due at once;
// a task stopped during a pass is neither beaten nor offered frames again in that pass,
// and its handle is kept until the pass is over.
//
// A task added with a frame source is offered only the frames from it: frames of other
// senders, however many, cost such a task nothing.
//
// Not thread-safe: one thread at a time.
template <class Counter = MSCounter, class Handle = IPacketTask*>
class CPacketTaskScheduler : public IPacketTask, public IPacketReceiver {
public:
    explicit CPacketTaskScheduler(Counter counter = Counter()) : m_counter(std::move(counter)) {}
    CPacketTaskScheduler(const CPacketTaskScheduler&) = delete;
    CPacketTaskScheduler& operator=(const CPacketTaskScheduler&) = delete;

    // The task is due at once.
    void AddTask(Handle task, const FrameSource& source = FrameSource::Any()) {
        if (m_passDepth > 0) {
            m_joining.push_back(Joining{std::move(task), source});
            return;
        }
        Resynchronise(false);
        m_pending.push_front(Entry{0, std::move(task), false, source});
    }

    // Moves a pending task to the finished list at once, whether or not it is complete.
    void StopTask(Handle task) {
        for (auto it = m_joining.begin(); it != m_joining.end(); ++it) {
            if (it->task == task) {
                Finish(it->task);
                m_joining.erase(it);
                return;
            }
        }
        for (Entry& entry : m_pending) {
            if (!entry.stopped && entry.task == task) {
                Retire(entry);
                break;
            }
        }
        Sweep();
    }

    IPacketReceiver& GetReceiver() override { return *this; }

    unsigned long Drumbeat() override {
        if (m_passDepth > 0)
            return 0; // a task beat its own scheduler: the running pass goes on
        if (MoveCompleted())
            return 0;
        Resynchronise(true);
        return m_pending.empty() ? 0 : m_pending.front().due;
    }

    bool Complete() override { return MoveCompleted(); }

    bool Successful() override {
        if (!MoveCompleted())
            return false;
        return m_finished.empty() || m_finished.front()->Successful();
    }

    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override {
        bool any = false;
        {
            PassGuard pass(*this);
            for (Entry& entry : m_pending) {
                if (entry.stopped || !entry.source.Takes(adapter, packet))
                    continue;
                if (!entry.task->GetReceiver().PacketIndication(adapter, packet))
                    continue;
                any = true;
                if (!entry.stopped)
                    entry.due = 0;
            }
        }
        if (any)
            Resynchronise(false);
        return any;
    }

    // The first finished task (a failed one if any failed), or a null handle.
    Handle GetFirstCompletedTask() const { return m_finished.empty() ? Handle() : m_finished.front(); }
    void PopFirstCompletedTask() {
        if (!m_finished.empty())
            m_finished.pop_front();
    }

private:
    struct Entry {
        unsigned long due; // ms after the base time
        Handle task;
        bool stopped; // retired during a pass, erased when it is over
        FrameSource source;
    };
    struct Joining {
        Handle task;
        FrameSource source;
    };

    // Marks a pass over the pending list; when the outermost pass ends, retired entries
    // are erased and tasks added meanwhile join, due at once.
    class PassGuard {
    public:
        explicit PassGuard(CPacketTaskScheduler& scheduler) : m_scheduler(scheduler) {
            ++m_scheduler.m_passDepth;
        }
        ~PassGuard() {
            if (--m_scheduler.m_passDepth == 0)
                m_scheduler.Sweep();
        }
        PassGuard(const PassGuard&) = delete;
        PassGuard& operator=(const PassGuard&) = delete;

    private:
        CPacketTaskScheduler& m_scheduler;
    };

    void Finish(const Handle& task) {
        if (task->Successful())
            m_finished.push_back(task);
        else
            m_finished.push_front(task);
    }

    void Retire(Entry& entry) {
        Finish(entry.task);
        entry.stopped = true;
    }

    void Sweep() {
        if (m_passDepth > 0)
            return;
        m_pending.remove_if([](const Entry& entry) { return entry.stopped; });
        std::vector<Joining> joining;
        joining.swap(m_joining);
        for (Joining& task : joining)
            m_pending.push_front(Entry{0, std::move(task.task), false, task.source});
    }

    // Moves finished tasks to the finished list; true when nothing is pending any more.
    bool MoveCompleted() {
        for (Entry& entry : m_pending)
            if (!entry.stopped && entry.task->Complete())
                Retire(entry);
        Sweep();
        return m_joining.empty() && std::none_of(m_pending.begin(), m_pending.end(),
                                                 [](const Entry& entry) { return !entry.stopped; });
    }

    // Brings the due times to "now", beating the due tasks when running.
    void Resynchronise(bool running) {
        if (m_passDepth > 0)
            return; // the running pass re-synchronises (or the caller does) when it is over
        unsigned long elapsed = 0;
        if (running && !m_started) {
            m_started = true;
            m_base = m_counter();
        } else if (m_started) {
            unsigned long now = m_counter();
            elapsed = now > m_base ? now - m_base : 0;
        }
        {
            PassGuard pass(*this);
            for (Entry& entry : m_pending) {
                if (entry.stopped)
                    continue;
                // A delay counts from the time the task was due, not from now.
                if (running && elapsed >= entry.due) {
                    unsigned long delay = entry.task->Drumbeat();
                    entry.due = Details::SaturatingAdd(entry.due, delay);
                }
                entry.due = entry.due > elapsed ? entry.due - elapsed : 0;
            }
            m_pending.sort([](const Entry& a, const Entry& b) {
                return a.due != b.due ? a.due < b.due : Details::HandleBefore(a.task, b.task);
            });
        }
        m_base += elapsed;
    }

    bool m_started = false;
    unsigned long m_base = 0;
    Counter m_counter;
    std::list<Entry> m_pending;
    std::list<Handle> m_finished;
    std::vector<Joining> m_joining; // added during a pass
    int m_passDepth = 0;
};
