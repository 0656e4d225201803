#pragma once

#include "ipdevices/IpDeviceLimits.h"
#include "util/CKeyedDigest.h"
#include "util/CStandingClock.h"
#include "util/TStandingRegister.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// The standing of what the LAN tables admitted: one register for the device list of the
// "whoisthere"/"hello" engine and one for each multicast DNS record cache, on one clock. It
// outlives the engines, the IP device monitor and the network layer, so that a device keeps
// its standing when they start over: after a refresh, a full table takes in a device heard
// again in place of its lowest entry when the device stands higher. An entry earns standing
// while it is listed and heard within its own age, and keeps it for that age once it left.
// Any thread.
class CLanRanks {
public:
    // What names an entry in a register: a keyed digest of its names (a few bytes whatever
    // their length; without the secret, no host can choose names whose digest meets
    // another's) and the address it was first heard from, so that only a host that sends
    // from a device's own address can take that device's rank.
    struct Key {
        uint64_t digest = 0;
        uint32_t source = 0; // network order
        bool operator<(const Key& other) const {
            return digest != other.digest ? digest < other.digest : source < other.source;
        }
    };
    using Register = util::TStandingRegister<Key>;

    enum MdnsCache : size_t { mdnsPtr, mdnsSrv, mdnsTxt, mdnsA, mdnsCaches };

    // Registers that keep the keys the limits say, on `clock`.
    CLanRanks(const IpDeviceLimits& limits, std::shared_ptr<util::CStandingClock> clock);
    CLanRanks(const CLanRanks&) = delete;
    CLanRanks& operator=(const CLanRanks&) = delete;

    Register& Faq() { return m_faq; }
    Register& Mdns(MdnsCache cache) { return *m_mdns[cache]; }

    // The key of the entry with these names, in this order, first heard from `source`.
    Key KeyOf(std::initializer_list<std::string_view> names, uint32_t source) const;

    // Keys made one after the other, as KeyOf makes them but cheaper for many: for an engine
    // that makes a key for every record of a datagram. One thread at a time; it must not
    // outlive its registers.
    class CKeyMaker {
    public:
        Key Of(std::initializer_list<std::string_view> names, uint32_t source);

    private:
        friend class CLanRanks;
        explicit CKeyMaker(util::CKeyedDigest::CRun run) : m_run(std::move(run)) {}
        util::CKeyedDigest::CRun m_run;
    };
    CKeyMaker KeyMaker() const { return CKeyMaker(m_digest.Start()); }

    // The clock the standing is counted on; an engine runs it while it lives.
    const std::shared_ptr<util::CStandingClock>& Clock() const { return m_clock; }

private:
    util::CKeyedDigest m_digest; // a secret of its own
    std::shared_ptr<util::CStandingClock> m_clock;
    Register m_faq;
    std::array<std::unique_ptr<Register>, mdnsCaches> m_mdns;
};
