/*
 * Checks a verifier of detached RSA/SHA-1 OpenPGP signatures against fixture files, against
 * signatures built here octet by octet, and against the verdict of gpgv. Text and armored
 * signature go through a helper that runs the verifier on two streams and hands back its result
 * together with what it printed, so a test can tell which check refused. Crafted signatures take a
 * longer path: the fields are hashed, the digest is padded into a block, a test may spoil the
 * block, and the private key then signs it before packet and armor go round it. A public key
 * packet made from the same private key lets gpgv judge those signatures too.
 */
#include "CryptoTestKeys.h"
#include "Fixtures.h"
#include "update/CVerifyGPGSignature.h"
#include "util/CSettings.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <sstream>

using namespace updatetest;

namespace {

// Builds a new key on each call because the verifier takes ownership of the one it is given. The
// EXPECT checks report a fixture that does not parse, but do not stop the function.
std::unique_ptr<CPublicKey> RepositoryTestKey() {
    std::vector<uint8_t> modulus;
    std::vector<uint8_t> exponent;
    EXPECT_TRUE(util::ParseHex(ReadFixture("repo-key.modulus.hex"), modulus));
    EXPECT_TRUE(util::ParseHex(ReadFixture("repo-key.exponent.hex"), exponent));
    return std::make_unique<CPublicKey>(modulus, exponent);
}

// Holds the return value of execute, where 0 means accepted, and what was printed to standard
// output during that one call.
struct Verdict {
    int result;
    std::string output;
};

// Capturing begins after the verifier has been built, so the output is that of execute alone. Each
// capture has to be ended before the next begins, as gtest allows only one at a time; reading the
// captured text ends it.
Verdict Verify(const std::string& signature, const std::string& text, std::unique_ptr<CPublicKey> key) {
    CVerifyGPGSignature check(std::move(key));
    std::istringstream sig(signature);
    std::istringstream data(text);
    testing::internal::CaptureStdout();
    int result = check.execute(sig, data);
    return {result, testing::internal::GetCapturedStdout()};
}

Verdict VerifyWithRepositoryKey(const std::string& signature, const std::string& text) {
    return Verify(signature, text, RepositoryTestKey());
}

// The fields of a crafted signature; its digest is always SHA-1, whatever `hash` says.
struct SignatureFields {
    // Class 0x00 is a signature over a binary document; the 0x10 to 0x13 range certifies a key and
    // user ID.
    uint8_t sigClass = 0x00;
    uint8_t hash = 2;
    std::string issuer; // v4 fingerprint; empty: no issuer subpackets
};

// A version 4 RSA signature packet over `text` whose encoded block `shape` may spoil.
std::string SignaturePacket(const CTestPrivateKey& key, const std::string& text,
                            const SignatureFields& fields, void (*shape)(std::vector<uint8_t>&) = nullptr) {
    // A subpacket is a length octet, a type octet and data, the length counting the type: 5 covers
    // type 2 and a four-octet time. The explicit size 6 is needed because the literal holds zero
    // octets, at which a plain conversion would stop.
    std::string subpackets("\x05\x02\x5b\x00\x00\x00", 6); // created in 2018
    std::string unhashed;
    if (!fields.issuer.empty()) {
        // The issuer fingerprint subpacket has length 0x16, which is 22: type, key version and 20
        // fingerprint octets. The key ID of a version 4 key is the last 8 of those 20 octets,
        // hence substr(12), and with its type it gives length 9. It goes in the unhashed area,
        // which the digest does not cover.
        subpackets += std::string("\x16\x21\x04", 3) + fields.issuer;
        unhashed = std::string("\x09\x10", 2) + fields.issuer.substr(12);
    }
    // Version, class, key algorithm 1 (RSA), hash algorithm and a two-octet count of the hashed
    // subpackets. Without an issuer the count is 6 and the whole hashed part is 12 octets long.
    std::string hashed{'\x04',
                       static_cast<char>(fields.sigClass),
                       '\x01',
                       static_cast<char>(fields.hash),
                       static_cast<char>(subpackets.size() >> 8),
                       static_cast<char>(subpackets.size())};
    hashed += subpackets;
    uint32_t n = static_cast<uint32_t>(hashed.size());
    // The trailer ends the hashed data with the length of the hashed part, not counting the
    // trailer itself: 12 octets give 04 FF 00 00 00 0C. Text, hashed part and trailer must be
    // digested in this order for the signature to verify.
    std::string trailer{'\x04',
                        '\xFF',
                        static_cast<char>(n >> 24),
                        static_cast<char>(n >> 16),
                        static_cast<char>(n >> 8),
                        static_cast<char>(n)};
    std::string digest = Sha1(text + hashed + trailer);
    auto block = EmsaSha1Block(digest, key.Modulus().size());
    // Spoiling comes after padding and before the private key operation, so the public key
    // recovers exactly the spoiled block. The RSA step still works, and a refusal comes from the
    // check of the block.
    if (shape)
        shape(block);
    auto value = key.RawPrivate(block);
    // An OpenPGP integer carries no leading zero octets, so they are dropped before the length is
    // written. The bit count is taken in whole octets: 256 octets with one zero in front leave 255
    // and give 2040.
    size_t skip = 0;
    while (skip < value.size() && value[skip] == 0)
        ++skip;
    size_t bits = (value.size() - skip) * 8;
    // After the hashed part come the unhashed subpackets with their own two-octet count, then the
    // first two octets of the digest, then the signature integer.
    std::string body = hashed + static_cast<char>(unhashed.size() >> 8) + static_cast<char>(unhashed.size()) +
                       unhashed + digest.substr(0, 2);
    body += static_cast<char>(bits >> 8);
    body += static_cast<char>(bits & 0xFF);
    body.append(reinterpret_cast<const char*>(value.data()) + skip, value.size() - skip);
    // 0x89 is 0x80 | (2 << 2) | 1: an old-format header with tag 2 (signature) and a two-octet
    // length, so the body must stay below 65,536 octets.
    return std::string{'\x89', static_cast<char>(body.size() >> 8), static_cast<char>(body.size() & 0xFF)} +
           body;
}

// Uses the default fields: a binary document signature marked SHA-1, with no issuer. Only the
// shape can make it invalid.
std::string CraftSignature(const CTestPrivateKey& key, const std::string& text,
                           void (*shape)(std::vector<uint8_t>&) = nullptr) {
    return Armor(SignaturePacket(key, text, SignatureFields(), shape));
}

// Writes an OpenPGP integer: a two-octet bit count, then the octets. The loop takes off the zero
// bits at the top of the first octet, so 01 00 01 counts 24 - 7 = 17 bits. The first octet must
// not be zero, or the count would run down to 0.
std::string Mpi(const std::vector<uint8_t>& number) {
    size_t bits = number.size() * 8;
    for (uint8_t top = number.empty() ? 0 : number[0]; bits > 0 && !(top & 0x80); top <<= 1)
        --bits;
    return std::string{static_cast<char>(bits >> 8), static_cast<char>(bits)} +
           std::string(number.begin(), number.end());
}

// A version 4 RSA public key as gpg exports it, made from a key we hold: the bytes that
// its certifications sign (key packet and user ID as RFC 4880 hashes them), and a keyring
// of key, user ID and a SHA-1 self-certification, for gpgv.
struct OpenPgpKey {
    std::string certified;
    std::string fingerprint;
    std::string keyring;
};

// The key's creation time, 0x5a000000, lies before the 0x5b000000 that SignaturePacket writes, so
// no signature made here is older than its key.
OpenPgpKey MakeOpenPgpKey(const CTestPrivateKey& key, const std::string& userId) {
    std::string body = std::string("\x04\x5a\x00\x00\x00\x01", 6) + Mpi(key.Modulus()) + Mpi(key.Exponent());
    // 0x99 is the old-format header for tag 6 (public key) with a two-octet length. Hashing uses
    // this same prefix, so one string serves as keyring packet, as input to the fingerprint and as
    // the start of the certified bytes.
    std::string keyHashed =
        std::string{'\x99', static_cast<char>(body.size() >> 8), static_cast<char>(body.size())};
    keyHashed += body;
    uint32_t n = static_cast<uint32_t>(userId.size());
    // For hashing, the user ID is preceded by 0xB4 and a four-octet length. In the keyring, 0xB4
    // is a packet header with a one-octet length, so the user ID must be shorter than 256 bytes.
    std::string uidHashed{'\xB4', static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                          static_cast<char>(n >> 8), static_cast<char>(n)};
    uidHashed += userId;
    OpenPgpKey result;
    result.certified = keyHashed + uidHashed;
    result.fingerprint = Sha1(keyHashed);
    // The fingerprint must be known before this signature is made, because the issuer subpackets
    // are built from it.
    SignatureFields selfCertification;
    selfCertification.sigClass = 0x13;
    selfCertification.issuer = result.fingerprint;
    result.keyring = keyHashed + std::string{'\xB4', static_cast<char>(n)} + userId +
                     SignaturePacket(key, result.certified, selfCertification);
    return result;
}

// 0 when gpgv accepts the armored signature over the text with the keyring.
int Gpgv(const vxtest::TempDir& home, const std::string& keyring, const std::string& signature,
         const std::string& text) {
    home.Write("keyring.gpg", keyring);
    home.Write("data", text);
    home.Write("data.sig", signature);
    // Starts as nonzero, so a status that was not filled in counts as a refusal.
    int status = -1;
    vxtest::RunCommand("gpgv --homedir " + home.Path() + " --keyring " + home.File("keyring.gpg") + " " +
                           home.File("data.sig") + " " + home.File("data") + " 2>/dev/null",
                       &status);
    return status;
}

} // namespace

TEST(CVerifyGPGSignature, GpgMadeSignaturesTable) {
    const std::string release = ReadFixture("release.txt");
    std::string flipped = release;
    // Changes one bit in the middle and keeps the length; the row with an added line feed covers a
    // change of length.
    flipped[flipped.size() / 2] ^= 0x01;
    struct Case {
        const char* signature;
        std::string text;
        int result;
        const char* output; // expected within standard output
    };
    const Case cases[] = {
        {"release.txt.gpg", release, 0, "[gpg] decode base64 string\n"},
        {"release.txt.newformat.gpg", release, 0, ""},
        {"leadingzero.txt.gpg", ReadFixture("leadingzero.txt"), 0, ""},
        {"random-3.txt.gpg", ReadFixture("random-3.txt"), 0, ""},
        {"release.txt.gpg", flipped, 1, ""},
        {"release.txt.gpg", release + "\n", 1, ""},
        {"random-3.txt.gpg", release, 1, ""},
        {"release.txt.sha256.gpg", release, 1, "[gpg] unsupported hash algorithm (0x08)\n"},
        {"release.txt.dsa.gpg", release, 1, "[gpg] unsupported key algorithm (0x11)\n"},
        {"release.txt.v3.gpg", release, 1, "[gpg] version \\x03 not supported\n"},
    };
    for (const auto& c : cases) {
        auto verdict = VerifyWithRepositoryKey(ReadFixture(c.signature), c.text);
        EXPECT_EQ(verdict.result, c.result) << c.signature;
        EXPECT_NE(verdict.output.find(c.output), std::string::npos) << c.signature << ": " << verdict.output;
    }
}

TEST(CVerifyGPGSignature, FixtureShapes) {
    // The fixtures carry what they are named for.
    std::string old = Dearmor(ReadFixture("release.txt.gpg"));
    EXPECT_EQ(static_cast<uint8_t>(old[0]), 0x89);
    EXPECT_EQ(static_cast<uint8_t>(Dearmor(ReadFixture("release.txt.newformat.gpg"))[0]), 0xC2);
    std::string zero = Dearmor(ReadFixture("leadingzero.txt.gpg"));
    // The packet has a 3-octet header, then version, class, key algorithm and hash at 3 to 6. The
    // hashed count is at 7 and its n octets start at 9; the unhashed count is at 9 + n and its m
    // octets start at 11 + n. Two digest octets follow, which puts the bit count of the signature
    // at 13 + n + m.
    size_t n = static_cast<uint8_t>(zero[7]) << 8 | static_cast<uint8_t>(zero[8]);
    size_t m = static_cast<uint8_t>(zero[9 + n]) << 8 | static_cast<uint8_t>(zero[10 + n]);
    size_t bits = static_cast<uint8_t>(zero[13 + n + m]) << 8 | static_cast<uint8_t>(zero[14 + n + m]);
    // 4088 is 511 * 8, so the value is at least one octet shorter than a 4096-bit modulus and the
    // verifier has to cope with the missing leading zero.
    EXPECT_LE(bits, 4088u);
    EXPECT_EQ(static_cast<uint8_t>(Dearmor(ReadFixture("release.txt.sha256.gpg"))[6]), 8); // SHA-256
}

TEST(CVerifyGPGSignature, ArmorVariants) {
    const std::string release = ReadFixture("release.txt");
    const std::string armored = ReadFixture("release.txt.gpg");
    const std::string afterBegin = armored.substr(armored.find('\n') + 1);
    std::string withHeaders = "-----BEGIN PGP SIGNATURE-----\nVersion: x\nComment: y\n" + afterBegin;
    std::string badChecksum = armored;
    // The armor checksum line starts with "=", so two past the line feed is its first character.
    // The results below show that a wrong or absent checksum does not lead to refusal.
    badChecksum[badChecksum.find("\n=") + 2] ^= 0x01;
    std::string noChecksum = armored.substr(0, armored.find("\n=") + 1) + "-----END PGP SIGNATURE-----\n";

    EXPECT_EQ(VerifyWithRepositoryKey(withHeaders, release).result, 0);
    EXPECT_EQ(VerifyWithRepositoryKey(badChecksum, release).result, 0);
    EXPECT_EQ(VerifyWithRepositoryKey(noChecksum, release).result, 0);

    // Only the begin line ends in a carriage return here. It must match exactly, and the message
    // shows the stray character as a visible \r.
    auto cr = VerifyWithRepositoryKey("-----BEGIN PGP SIGNATURE-----\r\n" + afterBegin, release);
    EXPECT_EQ(cr.result, 1);
    EXPECT_NE(cr.output.find("[gpg] no gpg header found '-----BEGIN PGP SIGNATURE-----\\r'\n"),
              std::string::npos);
    auto empty = VerifyWithRepositoryKey("", release);
    EXPECT_EQ(empty.result, 1);
    EXPECT_EQ(empty.output, "[gpg] readGPGStream\n[gpg] no gpg header found ''\n");
    EXPECT_EQ(VerifyWithRepositoryKey("-----BEGIN PGP SIGNATURE-----\n\n!!!!\n=abcd\n", release).result, 1);
}

TEST(CVerifyGPGSignature, EncodedBlockIsComparedWhole) {
    CTestPrivateKey key(Fixture("upload-key.pem"));
    const std::string text = "Origin: test\n";
    struct Case {
        const char* name;
        void (*shape)(std::vector<uint8_t>&);
        int result;
        const char* output;
    };
    // A SHA-1 block ends in 35 octets, 15 of DigestInfo prefix and 20 of digest. So size - 36 is
    // the zero separator, and size - 34 is the DigestInfo length, 0x21 for SHA-1 and 0x31 for
    // SHA-256. Each shape changes a single octet, which shows that no part of the block goes
    // unchecked merely because the digest matches.
    const Case cases[] = {
        {"intact", nullptr, 0, ""},
        {"padding octet 0xFE", [](std::vector<uint8_t>& b) { b[100] = 0xFE; }, 1, ""},
        {"block type 2", [](std::vector<uint8_t>& b) { b[1] = 0x02; }, 1,
         "[gpg] no start_bits 0x00 & 0x01 found \n"},
        {"leading 0x01", [](std::vector<uint8_t>& b) { b[0] = 0x01; }, 1, "no start_bits"},
        {"separator not zero", [](std::vector<uint8_t>& b) { b[b.size() - 36] = 0xFF; }, 1, ""},
        {"DigestInfo of SHA-256 length", [](std::vector<uint8_t>& b) { b[b.size() - 34] = 0x31; }, 1, ""},
        {"digest changed", [](std::vector<uint8_t>& b) { b.back() ^= 1; }, 1, ""},
    };
    for (const auto& c : cases) {
        auto verdict = Verify(CraftSignature(key, text, c.shape), text, key.PublicKey());
        EXPECT_EQ(verdict.result, c.result) << c.name;
        EXPECT_NE(verdict.output.find(c.output), std::string::npos) << c.name << ": " << verdict.output;
    }
}

TEST(CVerifyGPGSignature, MalformedPacketsAreRefused) {
    const std::string release = ReadFixture("release.txt");
    const std::string packet = Dearmor(ReadFixture("release.txt.gpg"));
    struct Case {
        const char* name;
        std::string packet;
        const char* output;
    };
    std::string wrongTag = packet;
    // Gives 0x99, the same old-format header with a two-octet length but tag 6 in place of 2.
    wrongTag[0] = static_cast<char>(0x80 | (6 << 2) | 1);
    std::string longer = packet;
    // The header now claims one octet more than the data holds.
    longer[2] = static_cast<char>(static_cast<uint8_t>(longer[2]) + 1);
    // 0xC2 is a new-format header for tag 2, and 0xE1 announces a partial body of 2 to the power
    // 1, that is 2 octets.
    std::string partial = "\xC2\xE1" + packet.substr(3);
    std::string noBit7 = packet;
    noBit7[0] = 0x09;
    std::string hugeSubpackets = packet;
    // Sets the high octet of the hashed subpacket count, which makes it at least 65,280 and far
    // longer than the packet.
    hugeSubpackets[7] = '\xFF';
    const Case cases[] = {
        {"tag 6", wrongTag, "[gpg] content tag (6) is not SIGNATURE 0x02\n"},
        {"length past the end", longer, ""},
        {"truncated", packet.substr(0, packet.size() - 1), ""},
        {"partial length", partial, ""},
        {"bit 7 clear", noBit7, ""},
        {"subpackets past the end", hugeSubpackets, ""},
        {"header only", packet.substr(0, 3), ""},
    };
    for (const auto& c : cases) {
        // The changed packet is armored afresh, so the armor is well formed and the refusal comes
        // from reading the packet.
        auto verdict = VerifyWithRepositoryKey(Armor(c.packet), release);
        EXPECT_EQ(verdict.result, 1) << c.name;
        EXPECT_NE(verdict.output.find(c.output), std::string::npos) << c.name << ": " << verdict.output;
    }
    // Indeterminate old-format length: the body runs to the end of the data.
    std::string indeterminate = "\x8B" + packet.substr(3);
    EXPECT_EQ(VerifyWithRepositoryKey(Armor(indeterminate), release).result, 0);
}

TEST(CVerifyGPGSignature, OnlyBinaryDocumentSignaturesCount) {
    // The key's own SHA-1 certifications, replayed over the key and user-ID bytes they
    // sign, verify arithmetically; only the class tells them from a document signature.
    CTestPrivateKey key(Fixture("upload-key.pem"));
    OpenPgpKey openPgp = MakeOpenPgpKey(key, "Update Test Repository <repo@test.invalid>");
    vxtest::TempDir home;
    // Class 0x00 over the same bytes is the control: it must be accepted, which shows that key,
    // digest and padding are right and that the other four fail for their class alone. gpgv has to
    // agree on each.
    for (uint8_t sigClass : {0x00, 0x10, 0x11, 0x12, 0x13}) {
        SignatureFields fields;
        fields.sigClass = sigClass;
        fields.issuer = openPgp.fingerprint;
        std::string signature = Armor(SignaturePacket(key, openPgp.certified, fields));
        auto verdict = Verify(signature, openPgp.certified, key.PublicKey());
        EXPECT_EQ(verdict.result, sigClass == 0x00 ? 0 : 1) << int(sigClass);
        EXPECT_EQ(Gpgv(home, openPgp.keyring, signature, openPgp.certified) == 0, sigClass == 0x00)
            << int(sigClass);
        char line[64];
        std::snprintf(line, sizeof(line), "[gpg] signature class 0x%02X not supported\n", sigClass);
        EXPECT_EQ(verdict.output.find(line) != std::string::npos, sigClass != 0x00) << verdict.output;
    }

    // Any other class, and any hash octet but SHA-1's, even over a SHA-1 digest.
    const std::string text = "Origin: test\n";
    struct Case {
        uint8_t sigClass;
        uint8_t hash;
        const char* output;
    };
    const Case cases[] = {
        {0x01, 2, "[gpg] signature class 0x01 not supported\n"},
        {0x1F, 2, "[gpg] signature class 0x1F not supported\n"},
        {0x40, 2, "[gpg] signature class 0x40 not supported\n"},
        {0x00, 1, "[gpg] unsupported hash algorithm (0x01)\n"},
        {0x00, 8, "[gpg] unsupported hash algorithm (0x08)\n"},
    };
    // The digest is computed over the fields as set, so class and hash octet are covered by a
    // genuine signature and changing them does not by itself break the arithmetic.
    for (const auto& c : cases) {
        SignatureFields fields;
        fields.sigClass = c.sigClass;
        fields.hash = c.hash;
        auto verdict = Verify(Armor(SignaturePacket(key, text, fields)), text, key.PublicKey());
        EXPECT_EQ(verdict.result, 1) << c.output;
        EXPECT_NE(verdict.output.find(c.output), std::string::npos) << c.output << verdict.output;
    }
}

TEST(CVerifyGPGSignature, ReusedVerifierKeepsNoVerdict) {
    const std::string release = ReadFixture("release.txt");
    const std::string valid = ReadFixture("release.txt.gpg");
    std::string wrongTag = Dearmor(valid);
    wrongTag[0] = static_cast<char>(0x80 | (6 << 2) | 1);
    const std::string later[] = {
        Armor(wrongTag),
        "-----BEGIN PGP SIGNATURE-----\n\n!!!!\n=abcd\n",
        "-----BEGIN PGP SIGNATURE-----\n\n=abcd\n",
        Armor(Dearmor(valid).substr(0, 40)),
        ReadFixture("release.txt.sha256.gpg"),
        "",
    };
    // One verifier serves all rounds, unlike in Verify, which builds a new one per call. Each
    // round first succeeds and then fails at a different stage, so a result or digest left over
    // from the success would show.
    CVerifyGPGSignature check(RepositoryTestKey());
    testing::internal::CaptureStdout();
    for (const auto& signature : later) {
        std::istringstream first(valid);
        std::istringstream firstData(release);
        EXPECT_EQ(check.execute(first, firstData), 0);
        std::istringstream second(signature);
        std::istringstream secondData(release);
        EXPECT_EQ(check.execute(second, secondData), 1) << signature;
        // A refused signature must also leave no digest behind for a caller to read.
        EXPECT_TRUE(check.signedDigest().empty());
    }
    testing::internal::GetCapturedStdout();
}

TEST(CVerifyGPGSignature, AgreesWithGpgv) {
    vxtest::TempDir home;
    // The fixed seed gives the same sequence of random numbers on every run.
    std::mt19937 random(20240611);
    int checked = 0;
    for (int i = 1; i <= 8; ++i) {
        std::string name = "random-" + std::to_string(i) + ".txt";
        std::string text = ReadFixture(name);
        std::string packet = Dearmor(ReadFixture(name + ".gpg"));
        std::string changedText = text;
        // XOR with a value from 1 to 255 always changes the byte; 0 would leave the text valid.
        changedText[random() % changedText.size()] ^= static_cast<char>(1 + random() % 255);
        std::string changedSignature = packet;
        // Within the signature integer (the last 512 octets): gpgv also reads key ids
        // from the unhashed subpackets, which this check ignores by design.
        changedSignature[packet.size() - 1 - random() % 500] ^= static_cast<char>(1 + random() % 255);
        const std::pair<std::string, std::string> variants[] = {{text, packet},
                                                                {changedText, packet},
                                                                {text, changedSignature},
                                                                {ReadFixture("release.txt"), packet}};
        for (const auto& variant : variants) {
            home.Write("data", variant.first);
            home.Write("data.sig", Armor(variant.second));
            int status = -1;
            vxtest::RunCommand("gpgv --homedir " + home.Path() + " --keyring " + Fixture("repo-key.gpg") +
                                   " " + home.File("data.sig") + " " + home.File("data") + " 2>/dev/null",
                               &status);
            auto ours = VerifyWithRepositoryKey(Armor(variant.second), variant.first);
            // Only acceptance is compared, since gpgv and this verifier need not share their
            // nonzero codes.
            EXPECT_EQ(ours.result == 0, status == 0) << name;
            ++checked;
        }
    }
    // Eight fixtures with four variants each; the count shows that no comparison was skipped.
    EXPECT_EQ(checked, 32);
}

TEST(CGPGPublicKey, DefaultKeyIsBuiltIn) {
    CGPGPublicKey key;
    // Built without arguments, the key object must already convert to an OpenSSL key, here with a
    // 4096-bit modulus.
    EXPECT_EQ(EVP_PKEY_get_bits(key), 4096);
}
