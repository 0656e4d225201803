/*
 * Checks SipHash-2-4 digests against known values, then that a text added in parts gives the
 * digest of the whole and that another secret changes it.
 */
#include "util/CSipHash.h"

#include <gtest/gtest.h>
#include <string>

using util::CSipHash;

namespace {

// Each byte equals its index, which is the key the published digests were made with; with another
// key they would not match.
CSipHash::Secret CountingSecret() {
    CSipHash::Secret secret{};
    for (size_t i = 0; i < secret.size(); ++i)
        secret[i] = static_cast<uint8_t>(i);
    return secret;
}

uint64_t DigestOf(const std::string& text, const CSipHash::Secret& secret = CountingSecret()) {
    CSipHash hash(secret);
    hash.Add(text.data(), text.size());
    return hash.Digest();
}

std::string Counting(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>(i);
    return text;
}

} // namespace

// The published test vectors of SipHash-2-4: key 00..0f, message 00..(n-1).
TEST(CSipHash, GivesThePublishedDigests) {
    EXPECT_EQ(DigestOf(""), 0x726fdb47dd0e0e31ull);
    EXPECT_EQ(DigestOf(Counting(1)), 0x74f839c593dc67fdull);
    EXPECT_EQ(DigestOf(Counting(8)), 0x93f5f5799a932462ull);
    EXPECT_EQ(DigestOf(Counting(15)), 0xa129ca6149be45e5ull);
}

TEST(CSipHash, PartsAddUpToTheWholeAndTheSecretChangesTheDigest) {
    const std::string text = Counting(41);
    // SipHash works on 8-byte words, so the cuts fall before, inside, on and past a word border.
    // Cut 13 leaves five bytes waiting, which the second Add has to complete.
    for (size_t cut : {0, 3, 8, 13, 40}) {
        CSipHash hash(CountingSecret());
        hash.Add(text.data(), cut);
        hash.Add(text.data() + cut, text.size() - cut);
        EXPECT_EQ(hash.Digest(), DigestOf(text)) << cut;
    }
    EXPECT_NE(DigestOf(text, CSipHash::RandomSecret()), DigestOf(text));
}
