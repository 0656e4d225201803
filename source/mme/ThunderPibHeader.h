#pragma once

#include <cstdint>
#include <string>

namespace HomePlugAvTools {

// A fixed window on bytes 0 to 254 of a Thunder parameter block (PIB), filled from data
// read at some offset of the PIB; the bytes outside those data read as zero.
class ThunderPibHeader {
public:
    static const unsigned long cSize = 255;

    ThunderPibHeader();
    ThunderPibHeader(const unsigned char* data, unsigned long length, unsigned long offset);

    // `data` holds `length` bytes of the PIB from `offset` on; what lies beyond byte 254
    // is cut, and an offset above 254 leaves the window all zero.
    void Init(const unsigned char* data, unsigned long length, unsigned long offset);

    uint16_t GetBundleRevision() const;
    std::string GetHfidMft() const;
    std::string GetHfidUser() const;
    std::string GetHfidAvln() const;

private:
    std::string Hfid(unsigned long offset) const;

    unsigned char m_window[cSize];
};

} // namespace HomePlugAvTools
