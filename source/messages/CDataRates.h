#pragma once

// Transmit and receive rate of the link between two devices.
class CDataRates {
public:
    CDataRates() = default;
    CDataRates(double tx, double rx) : txRate(tx), rxRate(rx) {}

    double txRate = 0.0;
    double rxRate = 0.0;
};

bool operator==(const CDataRates& a, const CDataRates& b);
inline bool operator!=(const CDataRates& a, const CDataRates& b) {
    return !(a == b);
}
