#pragma once

#include "util/CSecureBytes.h"

#include <string>

// Key derivations of HomePlug AV: network membership key (NMK) from a network password,
// device access key (DAK) from a security ID, preferred network id (NID) from an NMK,
// and the key text helpers. Keys are never logged.
namespace HomePlugAvTools {

// Key bytes, wiped when freed.
typedef util::CSecureBytes Bytes;

// The default network password of the HomePlug AV specification.
extern const std::string DefaultPassword;

void NetworkKeyFromPassword(const std::string& password, unsigned char key[16]);
Bytes NetworkKeyFromPassword(const std::string& password);

void DeviceAccessKeyFromSecurityID(const std::string& securityId, unsigned char key[16]);
Bytes DeviceAccessKeyFromSecurityID(const std::string& securityId);

void PreferredNidFromNetworkKey(const unsigned char key[16], unsigned char nid[7]);
Bytes PreferredNidFromNetworkKey(const unsigned char key[16]);

// Sixteen hexadecimal pairs, back to back or joined by single ':' or '-'. The buffer is
// written only on success; the string form is empty on failure.
bool KeyFromHexDump(const std::string& text, unsigned char key[16]);
Bytes KeyFromHexDump(const std::string& text);

// The seven NID bytes as upper-case hexadecimal pairs joined by `separator`.
std::string NetworkIdToString(const unsigned char nid[7], const std::string& separator);

// Four groups of four upper-case letters or digits joined by '-'.
bool ValidateSecurityIDFormat(const std::string& text);

} // namespace HomePlugAvTools
