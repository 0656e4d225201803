/*
 * Compares both rates exactly, without a tolerance, so a pair holding NaN differs even from
 * itself.
 */
#include "messages/CDataRates.h"

bool operator==(const CDataRates& a, const CDataRates& b) {
    return a.txRate == b.txRate && a.rxRate == b.rxRate;
}
