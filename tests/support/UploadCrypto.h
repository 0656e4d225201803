#pragma once

#include "support/TempDir.h"

#include <string>

namespace vxtest {

// The modulus of the RSA key in a PEM file as upper-case hexadecimal, read by the openssl
// command line; empty when it cannot be read.
std::string RsaModulusHex(const std::string& pemPath);

// Decrypts a support upload (a 512-byte RSA PKCS #1 block holding the AES-256 key, the IV
// and 80 zero bytes, then the AES-256-CBC cipher text) with the private key in the PEM
// file, through the openssl command line; scratch files go to `dir`. On failure the
// result is a note in angle brackets.
std::string DecryptUpload(const TempDir& dir, const std::string& encrypted, const std::string& pemPath);

// The data between the head and the tail of a multipart upload body, or a note in angle
// brackets when head or tail differ.
std::string Between(const std::string& body, const std::string& head, const std::string& tail);

} // namespace vxtest
