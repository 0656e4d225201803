/*
 * Stores the four link rates and the two path texts and compares them exactly, without a
 * tolerance.
 */
#include "monitor/CKwelDataRates.h"

// Both plain rates come before both coded ones; as all four are doubles, a wrong order compiles
// unnoticed.
CKwelDataRates::CKwelDataRates(double txRate, double rxRate, double txCodedRate, double rxCodedRate,
                               const std::string& txPath, const std::string& rxPath)
    : m_txRate(txRate), m_rxRate(rxRate), m_txCodedRate(txCodedRate), m_rxCodedRate(rxCodedRate),
      m_txPath(txPath), m_rxPath(rxPath) {}

bool operator==(const CKwelDataRates& a, const CKwelDataRates& b) {
    return a.m_txRate == b.m_txRate && a.m_rxRate == b.m_rxRate && a.m_txCodedRate == b.m_txCodedRate &&
           a.m_rxCodedRate == b.m_rxCodedRate && a.m_txPath == b.m_txPath && a.m_rxPath == b.m_rxPath;
}
