/*
 * Checks an armored OpenPGP version 4 signature (RSA with SHA-1) over a data stream against one
 * public key. execute first has readGPGStream decode the armor; the packet then passes through
 * readGPGContent, readSignatureData and recoverDigest, which leave the hashed part and the signed
 * digest in members. execute then hashes the data, the hashed part and a trailer and compares the
 * two digests. Failures below readGPGStream are not returned by it: they leave m_signedDigest
 * empty, which the size test in execute turns into a failed check.
 */
#include "update/CVerifyGPGSignature.h"

#include "util/TextEscape.h"

#include <cstdio>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <vector>

namespace {

const char kArmorBegin[] = "-----BEGIN PGP SIGNATURE-----";

// DER prefix of a SHA-1 DigestInfo (PKCS #1).
const uint8_t kSha1DigestInfo[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                   0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
const size_t kSha1Size = 20;
// Signature octets: version, signature class, public-key algorithm, hash algorithm.
const uint8_t kBinaryDocument = 0x00;
const uint8_t kRsa = 1;
const uint8_t kSha1 = 2;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// These lines go to standard output, not to the log.
void Say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

void CVerifyGPGSignature::BignumFree::operator()(bignum_st* bn) const {
    BN_free(bn);
}

CVerifyGPGSignature::CVerifyGPGSignature() : m_key(std::make_unique<CGPGPublicKey>()) {}

// A null key is accepted here; recoverDigest then fails, and with it every signature.
CVerifyGPGSignature::CVerifyGPGSignature(std::unique_ptr<CPublicKey> key) : m_key(std::move(key)) {}

int CVerifyGPGSignature::execute(std::istream& signature, std::istream& data) {
    Reset(); // a verdict never carries over from an earlier check
    if (readGPGStream(signature) == -1)
        return 1;

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1)
        return 1;
    std::vector<char> block(8192);
    while (data) {
        data.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last block is usually short and sets the stream's fail state, but its bytes still
        // count.
        if (data.gcount() > 0)
            EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(data.gcount()));
    }
    EVP_DigestUpdate(ctx.get(), m_hashedPart.data(), m_hashedPart.size());
    uint32_t length = static_cast<uint32_t>(m_hashedPart.size());
    // The octets that end a version 4 hash: the version, 0xFF and the big-endian length of the
    // hashed part. A hashed part of 35 octets gives 04 FF 00 00 00 23.
    const uint8_t trailer[6] = {0x04,
                                0xFF,
                                static_cast<uint8_t>(length >> 24),
                                static_cast<uint8_t>(length >> 16),
                                static_cast<uint8_t>(length >> 8),
                                static_cast<uint8_t>(length)};
    EVP_DigestUpdate(ctx.get(), trailer, sizeof(trailer));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &digestLength) != 1)
        return 1;
    bool valid = m_signedDigest.size() == kSha1Size && digestLength == kSha1Size &&
                 std::memcmp(m_signedDigest.data(), digest, kSha1Size) == 0;
    return valid ? 0 : 1;
}

void CVerifyGPGSignature::Reset() {
    m_packet.clear();
    m_signedDigest.clear();
    m_hashedPart.clear();
}

int CVerifyGPGSignature::readGPGStream(std::istream& signature) {
    Reset();
    Say("[gpg] readGPGStream\n");
    std::string line;
    std::getline(signature, line);
    if (line != kArmorBegin) {
        std::printf("[gpg] no gpg header found '%s'\n", util::EscapeForLog(line).c_str());
        std::fflush(stdout);
        return -1;
    }
    // Armor headers, up to and including the first empty line.
    while (std::getline(signature, line) && !line.empty()) {
    }
    // The base64 lines end at the checksum line; an armor without one ends at its end line.
    std::string text;
    // Each newline is put back because the base64 BIO expects lines by default.
    while (std::getline(signature, line) && (line.empty() || line[0] != '=') &&
           line.compare(0, 5, "-----") != 0)
        text += line + "\n";

    Say("[gpg] decode base64 string\n");
    if (base64Decode(text, m_packet) == 0)
        readGPGContent(reinterpret_cast<const uint8_t*>(m_packet.data()), m_packet.size());
    return 0;
}

int CVerifyGPGSignature::base64Decode(const std::string& text, std::string& out) {
    out.clear();
    if (text.empty())
        return 0;
    std::unique_ptr<BIO, BioFree> chain(BIO_new(BIO_f_base64()));
    // The memory BIO reads text in place, so text must outlive the chain.
    BIO* source = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (!chain || !source) {
        BIO_free(source);
        return -1;
    }
    BIO_push(chain.get(), source);
    char buffer[4096];
    int got = 0;
    // BIO_read gives 0 or less at the end and on bad input alike, so it is left to the length
    // checks of the packet parser to judge what came out.
    while ((got = BIO_read(chain.get(), buffer, sizeof(buffer))) > 0)
        out.append(buffer, static_cast<size_t>(got));
    return 0;
}

// Big-endian: 01 02 gives 258. The caller checks that count octets exist, and count is at most 4
// so that the value fits.
unsigned CVerifyGPGSignature::readDataValue(const uint8_t* data, int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | data[i];
    return value;
}

int CVerifyGPGSignature::readGPGContent(const uint8_t* data, size_t length) {
    if (length < 1 || !(data[0] & 0x80))
        return -1;
    unsigned tag = 0;
    size_t header = 1;
    size_t bodyLength = 0;
    if (!(data[0] & 0x40)) {
        // Old format: the tag is in bits 2 to 5, and the low two bits choose how many length
        // octets follow. 89 02 33 is tag 2 with two length octets, a body of 563 and a header of
        // 3.
        tag = (data[0] >> 2) & 0x0F;
        static const int kLengthOctets[] = {1, 2, 4, 0};
        int octets = kLengthOctets[data[0] & 0x03];
        if (octets == 0) {
            bodyLength = length - 1; // indeterminate: runs to the end of the data
        } else {
            if (length < 1 + static_cast<size_t>(octets))
                return -1;
            bodyLength = readDataValue(data + 1, octets);
            header += octets;
        }
    } else {
        tag = data[0] & 0x3F;
        if (length < 2)
            return -1;
        uint8_t first = data[1];
        if (first < 192) {
            bodyLength = first;
            header = 2;
        } else if (first < 224) {
            if (length < 3)
                return -1;
            // Two octets cover 192 to 8383: C2 0A gives (194 - 192) * 256 + 10 + 192 = 714.
            bodyLength = (static_cast<size_t>(first) - 192) * 256 + data[2] + 192;
            header = 3;
        } else if (first == 255) {
            if (length < 6)
                return -1;
            bodyLength = readDataValue(data + 2, 4);
            header = 6;
        } else {
            return -1; // partial body lengths
        }
    }
    // Each branch has made sure that header is no larger than length, so the subtraction cannot
    // wrap.
    if (bodyLength > length - header)
        return -1;
    if (tag != 2) {
        std::printf("[gpg] content tag (%u) is not SIGNATURE 0x02\n", tag);
        std::fflush(stdout);
        return -1;
    }
    return readSignatureData(data + header, bodyLength);
}

int CVerifyGPGSignature::readSignatureData(const uint8_t* body, size_t length) {
    m_signedDigest.clear();
    if (length < 1)
        return -1;
    if (body[0] != 4) {
        std::printf("[gpg] version %s not supported\n",
                    util::EscapeForLog(std::string(1, static_cast<char>(body[0]))).c_str());
        std::fflush(stdout);
        return -1;
    }
    if (length < 6)
        return -1;
    // Six fixed octets, then the hashed subpackets, whose size stands in octets 4 and 5: 00 1D
    // gives 6 + 29 = 35.
    size_t hashedLength = 6 + readDataValue(body + 4, 2);
    if (length < hashedLength + 2)
        return -1;
    m_hashedPart.assign(reinterpret_cast<const char*>(body), hashedLength);
    // Skips the unhashed subpackets: with 35 hashed octets and 10 unhashed ones pos is 47, and 49
    // after the next step, where the bit count of the signature value begins.
    size_t pos = hashedLength + 2 + readDataValue(body + hashedLength, 2);
    pos += 2; // left 16 bits of the digest
    if (length < pos)
        return -1;
    // Only a signature over a binary document: a key's certifications (classes 0x10 to
    // 0x13) are SHA-1 over key and user-ID bytes and must not pass for one.
    if (body[1] != kBinaryDocument) {
        std::printf("[gpg] signature class 0x%02X not supported\n", body[1]);
        std::fflush(stdout);
        return -1;
    }
    if (body[2] != kRsa) {
        std::printf("[gpg] unsupported key algorithm (0x%02X)\n", body[2]);
        std::fflush(stdout);
        return -1;
    }
    if (body[3] != kSha1) {
        std::printf("[gpg] unsupported hash algorithm (0x%02X)\n", body[3]);
        std::fflush(stdout);
        return -1;
    }
    // The first test makes the bit count readable and keeps the subtraction from wrapping. 4095
    // bits round up to 512 octets.
    if (length < pos + 2 || length - pos - 2 < (readDataValue(body + pos, 2) + 7) / 8)
        return -1;
    Bignum value = readMPIValue(body + pos);
    return value && recoverDigest(value.get()) ? 0 : -1;
}

CVerifyGPGSignature::Bignum CVerifyGPGSignature::readMPIValue(const uint8_t* data) {
    unsigned bits = readDataValue(data, 2);
    return Bignum(BN_bin2bn(data + 2, static_cast<int>((bits + 7) / 8), nullptr));
}

// Raw RSA public operation on the signature value, then the EMSA-PKCS1-v1_5 check of the
// whole block: 00 01 FF..FF 00 DigestInfo(SHA-1) digest.
bool CVerifyGPGSignature::recoverDigest(const bignum_st* value) {
    EVP_PKEY* key = m_key ? static_cast<EVP_PKEY*>(*m_key) : nullptr;
    if (!key)
        return false;
    int size = EVP_PKEY_get_size(key);
    const size_t prefix = sizeof(kSha1DigestInfo) + kSha1Size;
    // The smallest block holds 00, 01, eight FF, 00 and the 35 octets of prefix, 46 in all; this
    // also keeps separator in range.
    if (size <= 0 || static_cast<size_t>(size) < 3 + 8 + prefix)
        return false;
    std::vector<unsigned char> input(static_cast<size_t>(size));
    // The value may come without its leading zeros, while the unpadded RSA operation takes exactly
    // the key's size; a value too large for that fails here.
    if (BN_bn2binpad(value, input.data(), size) != size)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    std::vector<unsigned char> block(static_cast<size_t>(size));
    size_t blockLength = block.size();
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0 ||
        EVP_PKEY_verify_recover(ctx.get(), block.data(), &blockLength, input.data(), input.size()) <= 0 ||
        blockLength != block.size())
        return false;

    if (block[0] != 0x00 || block[1] != 0x01) {
        Say("[gpg] no start_bits 0x00 & 0x01 found \n");
        return false;
    }
    // Counting from the end leaves no room for octets after the digest. For a 512-octet key
    // separator is 476: FF fills 2 to 475, the DigestInfo 477 to 491 and the digest 492 to 511.
    size_t separator = block.size() - prefix - 1;
    for (size_t i = 2; i < separator; ++i)
        if (block[i] != 0xFF)
            return false;
    if (block[separator] != 0x00 ||
        std::memcmp(&block[separator + 1], kSha1DigestInfo, sizeof(kSha1DigestInfo)) != 0)
        return false;
    // The only place that fills m_signedDigest, so a digest there means that the checks above have
    // passed.
    m_signedDigest.assign(reinterpret_cast<const char*>(&block[block.size() - kSha1Size]), kSha1Size);
    return true;
}
