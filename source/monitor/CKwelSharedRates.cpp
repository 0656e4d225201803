/*
 * Puts a rate map behind a shared pointer to const, with one static empty map standing in wherever
 * the pointer is null.
 */
#include "monitor/CKwelSharedRates.h"

#include <utility>

CKwelSharedRates::CKwelSharedRates(RateMap rates) {
    if (!rates.empty())
        m_rates = std::make_shared<const RateMap>(std::move(rates));
}

const CKwelSharedRates::RateMap& CKwelSharedRates::get() const {
    static const RateMap cEmpty;
    return m_rates ? *m_rates : cEmpty;
}

bool operator==(const CKwelSharedRates& a, const CKwelSharedRates& b) {
    return a.m_rates == b.m_rates || a.get() == b.get();
}
