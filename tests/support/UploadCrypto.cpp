/*
 * Runs the openssl command line to read an RSA modulus and to decrypt an upload, and cuts the
 * payload out of a multipart body. Decryption passes through scratch files: the RSA block yields a
 * key and IV, which then decrypt the remaining bytes. Failures come back as an empty string or a
 * bracketed note.
 */
#include "support/UploadCrypto.h"

namespace vxtest {

std::string RsaModulusHex(const std::string& pemPath) {
    int status = -1;
    std::string text = RunCommand("openssl rsa -in '" + pemPath + "' -noout -modulus", &status);
    size_t start = text.find("Modulus=");
    if (status != 0 || start == std::string::npos)
        return "";
    text = text.substr(start + 8);
    return text.substr(0, text.find_first_not_of("0123456789ABCDEFabcdef"));
}

std::string DecryptUpload(const TempDir& dir, const std::string& encrypted, const std::string& pemPath) {
    if (encrypted.size() < 512)
        return "<too short>";
    dir.Write("upload-rsa.bin", encrypted.substr(0, 512));
    dir.Write("upload-aes.bin", encrypted.substr(512));
    int status = -1;
    RunCommand("openssl pkeyutl -decrypt -inkey '" + pemPath + "' -pkeyopt rsa_padding_mode:pkcs1 -in '" +
                   dir.File("upload-rsa.bin") + "' -out '" + dir.File("upload-block.bin") + "'",
               &status);
    std::string block = dir.Read("upload-block.bin");
    // The size is tested before substr(48), which throws on a block shorter than 48 bytes.
    if (status != 0 || block.size() != 128 || block.substr(48) != std::string(80, '\0'))
        return "<bad key block>";
    std::string hex = RunCommand("od -An -tx1 -v '" + dir.File("upload-block.bin") + "' | tr -d ' \\n'");
    // Two hex digits per byte: the first 64 are the 32-byte key, the next 32 the 16-byte IV.
    RunCommand("openssl enc -d -aes-256-cbc -K " + hex.substr(0, 64) + " -iv " + hex.substr(64, 32) +
                   " -in '" + dir.File("upload-aes.bin") + "' -out '" + dir.File("upload-plain.bin") + "'",
               &status);
    return status == 0 ? dir.Read("upload-plain.bin") : "<bad cipher text>";
}

std::string Between(const std::string& body, const std::string& head, const std::string& tail) {
    if (body.compare(0, head.size(), head) != 0)
        return "<head differs>";
    // Keeps head and tail from overlapping: body "abc" with head "ab" and tail "bc" has 3 bytes,
    // not 4, and is rejected.
    if (body.size() < head.size() + tail.size() ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0)
        return "<tail differs>";
    return body.substr(head.size(), body.size() - head.size() - tail.size());
}

} // namespace vxtest
