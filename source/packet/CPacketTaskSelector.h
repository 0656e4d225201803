#pragma once

#include "packet/IPacketTask.h"

#include <memory>

namespace Details {

// A minimal reference wrapper, so that a reference survives the by-value forwarding of a
// selector's constructor arguments.
template <class T>
class reference_wrapper {
public:
    explicit reference_wrapper(T& object) : m_object(&object) {}
    operator T&() const { return *m_object; }
    T& get() const { return *m_object; }

private:
    T* m_object;
};

template <class T>
reference_wrapper<T> ref(T& object) {
    return reference_wrapper<T>(object);
}

} // namespace Details

// Builds the variant of an operation chosen by an integer key (a chip family) and then
// behaves exactly like it. The pairs an instantiation does not need default to distinct
// negative keys with the fallback class, so they never match. Every candidate class must
// be constructible from the selector's arguments after the key.
template <class Base, class Fallback, int K1 = -1, class T1 = Fallback, int K2 = -2, class T2 = Fallback,
          int K3 = -3, class T3 = Fallback, int K4 = -4, class T4 = Fallback, int K5 = -5,
          class T5 = Fallback, int K6 = -6, class T6 = Fallback, int K7 = -7, class T7 = Fallback,
          int K8 = -8, class T8 = Fallback, int K9 = -9, class T9 = Fallback>
class CPacketTaskSelector : public Base {
public:
    template <class... Args>
    explicit CPacketTaskSelector(int key, Args... args) : m_task(Create(key, args...)), m_key(key) {}

    IPacketReceiver& GetReceiver() override { return m_task->GetReceiver(); }
    unsigned long Drumbeat() override { return m_task->Drumbeat(); }
    bool Complete() override { return m_task->Complete(); }
    bool Successful() override { return m_task->Successful(); }

    // The chosen variant, so that the owner can read its results.
    Base* GetSelectedTask() const { return m_task.get(); }
    int GetKey() const { return m_key; }

private:
    template <class... Args>
    static std::unique_ptr<Base> Create(int key, Args&... args) {
        if (key == K1)
            return std::make_unique<T1>(args...);
        if (key == K2)
            return std::make_unique<T2>(args...);
        if (key == K3)
            return std::make_unique<T3>(args...);
        if (key == K4)
            return std::make_unique<T4>(args...);
        if (key == K5)
            return std::make_unique<T5>(args...);
        if (key == K6)
            return std::make_unique<T6>(args...);
        if (key == K7)
            return std::make_unique<T7>(args...);
        if (key == K8)
            return std::make_unique<T8>(args...);
        if (key == K9)
            return std::make_unique<T9>(args...);
        return std::make_unique<Fallback>(args...);
    }

    std::unique_ptr<Base> m_task;
    int m_key;
};
