#pragma once

#include "monitor/CKwelDataRates.h"
#include "packet/CMACAddress.h"

#include <cstddef>
#include <map>
#include <memory>

// A station's link rates towards its peers, held once and shared by every copy: the
// monitor's scan node and each published device (and each copy the network layer takes)
// that shows the same view hold one map. The map never changes once made, so copies may
// go to other threads.
class CKwelSharedRates {
public:
    typedef std::map<CMACAddress, CKwelDataRates> RateMap;

    CKwelSharedRates() = default;
    CKwelSharedRates(RateMap rates); // implicit: wherever a map is given, it is shared from then on

    const RateMap& get() const;
    operator const RateMap&() const { return get(); }
    std::size_t size() const { return get().size(); }

    // Copies of one map are equal at once; otherwise the entries are compared.
    friend bool operator==(const CKwelSharedRates& a, const CKwelSharedRates& b);
    friend bool operator!=(const CKwelSharedRates& a, const CKwelSharedRates& b) { return !(a == b); }

private:
    std::shared_ptr<const RateMap> m_rates; // null for an empty map
};
