/*
 * Copies the part of a block that was read into a zeroed 255-byte window and decodes fields at
 * fixed positions in it. Since Init clears first and then clips, the getters need no length
 * checks, and fields outside the data read as 0 or as empty text.
 */
#include "mme/ThunderPibHeader.h"

#include <algorithm>
#include <cstring>

namespace HomePlugAvTools {

namespace {

const unsigned long cBundleRevision = 6;
const unsigned long cHfidMft = 36;
const unsigned long cHfidUser = 116;
const unsigned long cHfidAvln = 180;
const unsigned long cHfidLength = 64;

} // namespace

ThunderPibHeader::ThunderPibHeader() {
    std::memset(m_window, 0, sizeof m_window);
}

ThunderPibHeader::ThunderPibHeader(const unsigned char* data, unsigned long length, unsigned long offset) {
    Init(data, length, offset);
}

void ThunderPibHeader::Init(const unsigned char* data, unsigned long length, unsigned long offset) {
    std::memset(m_window, 0, sizeof m_window);
    // Must come before the subtraction below, which would wrap for a larger offset.
    if (offset >= cSize)
        return;
    // With offset 200 and length 100, only 55 bytes are copied.
    const unsigned long n = std::min(length, cSize - offset);
    if (n > 0 && data != nullptr)
        std::memcpy(m_window + offset, data, n);
}

uint16_t ThunderPibHeader::GetBundleRevision() const {
    return static_cast<uint16_t>(m_window[cBundleRevision] | m_window[cBundleRevision + 1] << 8);
}

std::string ThunderPibHeader::GetHfidMft() const {
    return Hfid(cHfidMft);
}

std::string ThunderPibHeader::GetHfidUser() const {
    return Hfid(cHfidUser);
}

std::string ThunderPibHeader::GetHfidAvln() const {
    return Hfid(cHfidAvln);
}

std::string ThunderPibHeader::Hfid(unsigned long offset) const {
    const unsigned char* begin = m_window + offset;
    // A field without a zero byte yields all 64 characters.
    const unsigned char* end = std::find(begin, begin + cHfidLength, 0);
    return std::string(begin, end);
}

} // namespace HomePlugAvTools
