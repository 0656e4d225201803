#include "ipdevices/CLanRanks.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace {

// The keys a register keeps: the setting, else four times the cap of the table it serves,
// and never fewer than that cap.
size_t Bound(const IpDeviceLimits& limits, size_t cap) {
    return std::max(cap, limits.lanRanks != 0 ? limits.lanRanks : 4 * cap);
}

} // namespace

CLanRanks::CLanRanks(const IpDeviceLimits& limits, std::shared_ptr<util::CStandingClock> clock)
    : m_clock(clock ? std::move(clock) : throw std::invalid_argument("LAN ranks: no clock")),
      m_faq(Bound(limits, limits.faqDevices), m_clock) {
    const size_t cache =
        std::accumulate(limits.mdnsTypeRecords.begin(), limits.mdnsTypeRecords.end(), size_t(0));
    for (auto& ranks : m_mdns)
        ranks = std::make_unique<Register>(Bound(limits, cache), m_clock);
}

CLanRanks::Key CLanRanks::KeyOf(std::initializer_list<std::string_view> names, uint32_t source) const {
    return KeyMaker().Of(names, source);
}

CLanRanks::Key CLanRanks::CKeyMaker::Of(std::initializer_list<std::string_view> names, uint32_t source) {
    for (std::string_view name : names) {
        // Each name with its length, so that no two lists of names read alike.
        const uint64_t size = name.size();
        m_run.Add(&size, sizeof(size));
        m_run.Add(name.data(), name.size());
    }
    Key key;
    key.digest = m_run.Finish();
    key.source = source;
    return key;
}
