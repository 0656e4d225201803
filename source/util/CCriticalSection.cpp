/*
 * Wraps a pthread mutex, kept behind a pointer so that the header needs no pthread types; locking
 * and unlocking report failure as false.
 */
#include "util/CCriticalSection.h"

#include <pthread.h>

namespace util {

struct CCriticalSection::CImpl {
    pthread_mutex_t mutex;
};

CCriticalSection::CCriticalSection() : m_impl(std::make_unique<CImpl>()) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // With a default mutex, a second Enter by the holder could deadlock.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_impl->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CCriticalSection::~CCriticalSection() {
    pthread_mutex_destroy(&m_impl->mutex);
}

bool CCriticalSection::Enter() {
    return pthread_mutex_lock(&m_impl->mutex) == 0;
}

bool CCriticalSection::Leave() {
    return pthread_mutex_unlock(&m_impl->mutex) == 0;
}

} // namespace util
