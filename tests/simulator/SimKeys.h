#pragma once

#include "SimBytes.h"

#include <string>

// Key derivations of HomePlug AV adapters and the G.hn configuration-layer cipher, as a
// simulated adapter applies them (OpenSSL underneath).
namespace sim {

Bytes Sha256(const Bytes& data);
// Network membership key from a network password (PBKDF1, SHA-256, 1000 rounds).
Bytes NmkFromPassword(const std::string& password);
// Device access key from a security ID.
Bytes DakFromSecurityId(const std::string& securityId);
// Preferred network identifier from a network membership key (security level 0).
Bytes NidFromNmk(const Bytes& nmk);
// G.hn configuration-layer key from a device password: SHA-256 of its bytes.
Bytes GhnKeyFromPassword(const std::string& password);
// Triple DES in CBC mode under a 32-byte key (three keys, then the vector); the data
// must be a multiple of 8 bytes. False when the key or the length is unusable.
bool GhnEncrypt(const Bytes& key, Bytes& data);
bool GhnDecrypt(const Bytes& key, Bytes& data);

} // namespace sim
