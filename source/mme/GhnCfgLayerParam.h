#pragma once

#include "util/CSecureBytes.h"

#include <cstddef>
#include <string>

namespace GhnMMs {
namespace LCMP {

// One value of a G.hn configuration-layer parameter as carried in a parameter list: the
// bytes (numbers little-endian), the type code (0-36) and whether the list marked it as a
// status rather than a value.
class CfgLayerParam {
public:
    CfgLayerParam() = default;                       // type 0, no bytes
    explicit CfgLayerParam(bool value);              // type 7, one byte 1 or 0
    explicit CfgLayerParam(const std::string& text); // type 10
    explicit CfgLayerParam(const char* text);        // type 10 (not a bool)
    explicit CfgLayerParam(unsigned short value);    // type 4, little-endian
    CfgLayerParam(unsigned char type, bool status, const unsigned char* bytes, size_t length);

    unsigned char type() const { return m_type; }
    bool status() const { return m_status; }
    // Wiped when freed: values carry passwords and keys both ways.
    const util::CSecureBytes& bytes() const { return m_bytes; }

    // A value, or a status of 0 (type 5 whose first four bytes are zero).
    bool success() const;
    // Text form by type code; empty for unknown codes and for sizes a type does not allow.
    std::string to_string() const;

private:
    util::CSecureBytes m_bytes;
    unsigned char m_type = 0;
    bool m_status = false;
};

} // namespace LCMP
} // namespace GhnMMs
