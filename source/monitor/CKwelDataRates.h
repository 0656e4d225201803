#pragma once

#include <string>

class CKwelMonitor;

// The link rates between two adapters in Mbit/s: physical rates (tx, rx), rates after
// error correction (tx coded, rx coded), and the coupling path of each direction
// ("Primary", "Alternate", "MIMO" or "unknown").
class CKwelDataRates {
public:
    CKwelDataRates(double txRate, double rxRate, double txCodedRate, double rxCodedRate,
                   const std::string& txPath, const std::string& rxPath);

    double GetTxRate() const { return m_txRate; }
    double GetRxRate() const { return m_rxRate; }
    double GetTxCodedRate() const { return m_txCodedRate; }
    double GetRxCodedRate() const { return m_rxCodedRate; }

    // The rates compare as floating-point numbers, so a NaN rate never compares equal.
    friend bool operator==(const CKwelDataRates& a, const CKwelDataRates& b);
    friend bool operator!=(const CKwelDataRates& a, const CKwelDataRates& b) { return !(a == b); }

private:
    friend class CKwelMonitor;

    double m_txRate;
    double m_rxRate;
    double m_txCodedRate;
    double m_rxCodedRate;
    std::string m_txPath;
    std::string m_rxPath;
};
