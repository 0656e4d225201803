#include "util/CKeyedDigest.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using util::CKeyedDigest;

namespace {

const util::CSecureBytes& CountingSecret() {
    static const util::CSecureBytes secret = [] {
        util::CSecureBytes bytes(CKeyedDigest::cSecretBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i);
        return bytes;
    }();
    return secret;
}

uint64_t DigestOf(const CKeyedDigest& digest, const std::string& text) {
    CKeyedDigest::CRun run = digest.Start();
    run.Add(text.data(), text.size());
    return run.Finish();
}

uint64_t DigestsOf(CKeyedDigest::CRun& run, const std::string& text) {
    run.Add(text.data(), text.size());
    return run.Finish();
}

std::string Counting(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>(i);
    return text;
}

} // namespace

// The published test vectors of SipHash-2-4 (64-bit output): key 00..0f, message 00..(n-1).
TEST(CKeyedDigest, GivesThePublishedSipHashDigests) {
    const CKeyedDigest digest(CountingSecret());
    CKeyedDigest::CRun run = digest.Start();
    EXPECT_EQ(DigestsOf(run, ""), 0x726fdb47dd0e0e31ull);
    EXPECT_EQ(DigestsOf(run, Counting(1)), 0x74f839c593dc67fdull);
    EXPECT_EQ(DigestsOf(run, Counting(8)), 0x93f5f5799a932462ull);
    EXPECT_EQ(DigestsOf(run, Counting(15)), 0xa129ca6149be45e5ull);
}

// Each digest of a run starts from the keyed state, whatever the digests before it and the
// runs of other threads did, and parts add up to the whole; another secret gives another
// digest.
TEST(CKeyedDigest, DigestsStartAfreshAddPartsUpAndDependOnTheSecret) {
    const CKeyedDigest digest(CountingSecret());
    const std::string text = Counting(41);
    const uint64_t whole = DigestOf(digest, text);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            CKeyedDigest::CRun run = digest.Start();
            for (size_t cut = 0; cut <= text.size(); ++cut) {
                run.Add(text.data(), cut);
                run.Add(text.data() + cut, text.size() - cut);
                mismatches[t] += run.Finish() != whole;
                run.Add(text.data(), cut / 2); // another digest between, of a shorter text
                mismatches[t] += run.Finish() == whole;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    EXPECT_NE(DigestOf(CKeyedDigest(), text), whole);
    EXPECT_NE(DigestOf(CKeyedDigest(), text), DigestOf(CKeyedDigest(), text));
    EXPECT_THROW(CKeyedDigest(util::CSecureBytes(8)), std::invalid_argument);
}
