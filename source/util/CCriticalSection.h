#pragma once

#include <memory>

namespace util {

// A recursive lock: the holder may enter again and must leave as often as it entered.
class CCriticalSection {
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    bool Enter();
    bool Leave();

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_impl;
};

// Holds a CCriticalSection for its own lifetime.
class CCriticalSectionLocker {
public:
    explicit CCriticalSectionLocker(CCriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~CCriticalSectionLocker() { m_section.Leave(); }
    CCriticalSectionLocker(const CCriticalSectionLocker&) = delete;
    CCriticalSectionLocker& operator=(const CCriticalSectionLocker&) = delete;

private:
    CCriticalSection& m_section;
};

} // namespace util
