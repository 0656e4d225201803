/*
 * Builds one refusal log per service type, labelled with the cache and type names, and flushes
 * them all against the same time.
 */
#include "ipdevices/CMdnsCacheCaps.h"

CMdnsCacheCaps::CMdnsCacheCaps(const std::string& cache, const std::array<size_t, cTypes>& caps,
                               const std::array<std::string, cTypes>& typeNames)
    : m_caps(caps), m_refused(Logs(cache, typeNames)) {}

// Logs() spells out its elements by hand, so a fourth type would need a log(3) there.
static_assert(CMdnsCacheCaps::cTypes == 3, "one refusal log per service type");

std::array<CRefusalLog, CMdnsCacheCaps::cTypes>
CMdnsCacheCaps::Logs(const std::string& cache, const std::array<std::string, cTypes>& typeNames) {
    auto log = [&](size_t type) { return CRefusalLog("[mdnssd] " + cache + " cache of " + typeNames[type]); };
    return {{log(0), log(1), log(2)}};
}

void CMdnsCacheCaps::Flush(uint64_t now) {
    for (CRefusalLog& log : m_refused)
        log.Flush(now);
}
