#pragma once

#include "util/CSecureBytes.h"
#include "util/CSecureText.h"

#include <cstddef>
#include <string>

namespace GhnTools {

// Key bytes as the configuration-layer messages take them; empty means no encryption.
// Wiped when freed, like every secret.
typedef util::CSecureBytes KeyBytes;

// The 32-byte key that protects access to a G.hn adapter's configuration layer: three
// Triple DES keys and the initialisation vector of the CBC chain, in that order.
class CfgLayerKey {
public:
    static constexpr size_t cSize = 32;

    CfgLayerKey() = default; // empty: no encryption
    // SHA-256 of the password's bytes exactly as given (no terminator, no salt).
    explicit CfgLayerKey(const util::CSecureText& password);
    CfgLayerKey(const unsigned char* bytes, size_t length);

    // The default key of adapters without a device password (a setting, see CSettings).
    static CfgLayerKey vorlixDirtySecret();

    const KeyBytes& Bytes() const { return m_bytes; }
    operator const KeyBytes&() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }
    bool IsUsable() const { return m_bytes.size() == cSize; }

private:
    KeyBytes m_bytes;
};

// Triple DES (three keys, EDE) in CBC mode over `length` bytes in place, with the IV taken
// from key bytes 24 to 31. Nothing happens unless the key has exactly 32 bytes, the length
// is a multiple of 8 and data is not null.
void CfgLayerEncrypt(const KeyBytes& key, unsigned char* data, size_t length);
void CfgLayerDecrypt(const KeyBytes& key, unsigned char* data, size_t length);

} // namespace GhnTools
