/*
 * Builds small NVM files in memory, opens them through CThunderNvmChain2 and checks what can be
 * read, refused and replaced. MakeChain() lays out 96-byte headers each followed by its image, and
 * Word(), PutWord() and Reseal() let the tests inspect or alter single header words. Replacing an
 * image must keep lengths, links and checksums consistent, which the tests confirm by opening the
 * changed bytes again and, where the chknvm tool is installed, by asking it too. The last test
 * covers ThunderPibHeader, which is filled from a part of a larger block.
 */
#include "mme/CThunderNvmChain2.h"
#include "mme/HomePlugTools.h"
#include "mme/ThunderPibHeader.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

using HomePlugAvTools::Bytes;
using HomePlugAvTools::CThunderNvmChain2;
using HomePlugAvTools::ThunderNvmChain2;
using HomePlugAvTools::ThunderPibHeader;

namespace {

// Ends the chain in both directions: the next word of the last header and the previous word of the
// first one.
const uint32_t kNone = 0xFFFFFFFF;

// Reads four bytes, lowest first: 01 00 02 00 gives 0x00020001. The casts keep the shift by 24 in
// unsigned arithmetic.
uint32_t Word(const Bytes& file, size_t offset) {
    return static_cast<uint32_t>(file[offset]) | static_cast<uint32_t>(file[offset + 1]) << 8 |
           static_cast<uint32_t>(file[offset + 2]) << 16 | static_cast<uint32_t>(file[offset + 3]) << 24;
}

void PutWord(Bytes& file, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i, value >>= 8)
        file[offset + i] = static_cast<unsigned char>(value);
}

// The checksum covers the first 23 words, which are 92 bytes, and is stored in the 24th. The
// checksum over all 24 words then comes out as 0, which later tests rely on. It has to be called
// after the last change to a header.
void Reseal(Bytes& file, size_t header) {
    PutWord(file, header + 92, HomePlugTools::Checksum(file.data() + header, 23));
}

struct Image {
    uint32_t type;
    Bytes data;
};

// An NVM file built header by header: version 1.1, image address, length, image checksum,
// next and previous header, type, header checksum.
Bytes MakeChain(const std::vector<Image>& images) {
    // For images of 512 and 1024 bytes the headers land at 0 and 608 and the file has 1728 bytes.
    // The first header then has image address 96 and next 608, the second has image address 704
    // and previous 0.
    Bytes file;
    uint32_t previous = kNone;
    for (size_t i = 0; i < images.size(); ++i) {
        const size_t offset = file.size();
        const Bytes& data = images[i].data;
        file.resize(offset + 96, 0);
        PutWord(file, offset, 0x00010001);
        PutWord(file, offset + 8, static_cast<uint32_t>(offset + 96));
        PutWord(file, offset + 16, static_cast<uint32_t>(data.size()));
        // Counted in whole words, so image sizes given to MakeChain() should be multiples of 4.
        PutWord(file, offset + 20, HomePlugTools::Checksum(data.data(), data.size() / 4));
        PutWord(file, offset + 28,
                i + 1 < images.size() ? static_cast<uint32_t>(offset + 96 + data.size()) : kNone);
        PutWord(file, offset + 32, previous);
        PutWord(file, offset + 36, images[i].type);
        Reseal(file, offset);
        file.insert(file.end(), data.begin(), data.end());
        previous = static_cast<uint32_t>(offset);
    }
    return file;
}

// Seven is odd, so the sequence repeats only after 256 bytes, and data shifted by a few bytes does
// not compare equal.
Bytes Pattern(size_t size, unsigned char seed) {
    Bytes bytes(size, 0);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

// True when the outside image-file checker accepts the file.
bool ChknvmAccepts(const Bytes& file) {
    vxtest::TempDir dir;
    const std::string path = dir.File("image.nvm");
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the command reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    int status = -1;
    vxtest::RunCommand("chknvm -q " + path + " 2>&1", &status);
    return status == 0;
}

bool HaveChknvm() {
    return !vxtest::RunCommand("command -v chknvm").empty();
}

} // namespace

TEST(CThunderNvmChain2, ReadsAValidChain) {
    const Bytes file = MakeChain({{2, Pattern(512, 1)}, {15, Pattern(1024, 2)}});
    const auto chain = ThunderNvmChain2(file);
    ASSERT_EQ(chain.GetImageCount(), 2u);
    EXPECT_EQ(chain.GetImageType(0), 2u);
    EXPECT_EQ(chain.GetImageType(1), 15u);
    EXPECT_EQ(chain.GetImageSize(1), 1024u);
    EXPECT_EQ(chain.GetImageData(0), Pattern(512, 1));
    EXPECT_EQ(chain.GetImageData(1), Pattern(1024, 2));
    // An index past the last image gives zero or empty data instead of an error.
    EXPECT_EQ(chain.GetImageType(2), 0u);
    EXPECT_EQ(chain.GetImageSize(2), 0u);
    EXPECT_TRUE(chain.GetImageData(2).empty());

    const Bytes single = MakeChain({{15, Pattern(8, 3)}});
    EXPECT_EQ(ThunderNvmChain2(single).GetImageCount(), 1u);
    EXPECT_EQ(ThunderNvmChain2(MakeChain({{15, Bytes()}})).GetImageCount(), 1u) << "an empty image";
    if (HaveChknvm()) {
        EXPECT_TRUE(ChknvmAccepts(file)) << "the test files follow the real layout";
    }
}

TEST(CThunderNvmChain2, BrokenChainsHaveNoImages) {
    const Bytes good = MakeChain({{2, Pattern(64, 1)}, {15, Pattern(128, 2)}});
    // The second header starts at 160, behind the first header and its 64-byte image.
    const size_t second = 96 + 64;
    struct Case {
        const char* name;
        size_t offset; // word to change, then the header is resealed (unless noted)
        uint32_t value;
        bool reseal;
    } cases[] = {
        {"minor version 2", 0, 0x00020001, true},
        {"major version 2", 0, 0x00010002, true},
        {"length not a multiple of 4", 16, 62, true},
        {"length beyond the file", second + 16, 132, true},
        {"next header beyond the file", second + 28, 0x1000, true},
        {"next header not behind the image", 28, 96 + 64 + 4, true},
        {"first previous-header word not FFFFFFFF", 32, 0, true},
        {"second previous-header word wrong", second + 32, 4, true},
        {"image checksum", second + 20, 0x12345678, true},
        {"header checksum", second + 92, 0x12345678, false},
        {"chain that never ends (last next points to the end of the file)", second + 28,
         static_cast<uint32_t>(second + 96 + 128), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        PutWord(file, c.offset, c.value);
        // Picks the header that holds the changed word: 28 / 160 is 0 and selects the first, 176 /
        // 160 is 1 and selects the second. Resealing keeps a stale header checksum from being the
        // cause of the refusal.
        if (c.reseal)
            Reseal(file, c.offset / second ? second : 0);
        const auto chain = ThunderNvmChain2(file);
        EXPECT_EQ(chain.GetImageCount(), 0u);
        EXPECT_EQ(chain.GetImageType(0), 0u);
        EXPECT_TRUE(chain.GetImageData(0).empty());
        Bytes copy = file;
        // A broken chain must also refuse writing and leave every byte as it was.
        CThunderNvmChain2<Bytes> writable(copy);
        EXPECT_FALSE(writable.SetImageData(0, Bytes(4, 1)));
        EXPECT_EQ(copy, file);
    }
    EXPECT_EQ(ThunderNvmChain2(Bytes()).GetImageCount(), 0u);
    // One byte less than a header, then one byte less than the complete file.
    EXPECT_EQ(ThunderNvmChain2(Bytes(good.begin(), good.begin() + 95)).GetImageCount(), 0u);
    EXPECT_EQ(ThunderNvmChain2(Bytes(good.begin(), good.end() - 1)).GetImageCount(), 0u) << "truncated";
}

TEST(CThunderNvmChain2, ReplacesTheLastOfTwoImages) {
    const Bytes original = MakeChain({{2, Pattern(512, 1)}, {15, Pattern(1024, 2)}});
    Bytes file = original;
    CThunderNvmChain2<Bytes> chain(file);
    ASSERT_EQ(chain.GetImageCount(), 2u);
    // 255 bytes are rounded up to 256, so the length word, the padding byte and the checksum over
    // 64 words all follow the rounded size.
    const Bytes pib = Pattern(255, 9);
    ASSERT_TRUE(chain.SetImageData(1, pib));
    EXPECT_FALSE(chain.SetImageData(2, pib));

    const size_t second = 96 + 512;
    EXPECT_EQ(file.size(), original.size() + 256 - 1024);
    EXPECT_EQ(Word(file, second + 16), 256u);
    EXPECT_EQ(file[second + 96 + 255], 0) << "padded with a zero byte";
    EXPECT_EQ(Word(file, second + 20), HomePlugTools::Checksum(file.data() + second + 96, 64));
    EXPECT_EQ(HomePlugTools::Checksum(file.data() + second, 24), 0u);
    EXPECT_EQ(Word(file, second + 28), kNone);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + second, file.begin())) << "image 0 untouched";

    const auto again = ThunderNvmChain2(file);
    ASSERT_EQ(again.GetImageCount(), 2u);
    Bytes padded = pib;
    padded.push_back(0);
    EXPECT_EQ(again.GetImageData(1), padded);
    EXPECT_EQ(chain.GetImageData(1), padded) << "the view follows its change";
    if (HaveChknvm()) {
        EXPECT_TRUE(ChknvmAccepts(file));
    }
}

TEST(CThunderNvmChain2, ReplacingAnImageShiftsTheOnesBehindIt) {
    const Bytes original = MakeChain({{1, Pattern(64, 1)}, {2, Pattern(128, 2)}, {15, Pattern(32, 3)}});
    // The sizes make the image grow, shrink with padding, keep its length and vanish.
    for (size_t size : {size_t{200}, size_t{13}, size_t{64}, size_t{0}}) {
        SCOPED_TRACE(size);
        Bytes file = original;
        CThunderNvmChain2<Bytes> chain(file);
        ASSERT_TRUE(chain.SetImageData(0, Pattern(size, 5)));
        // Rounds up to whole words: 13 becomes 16, which puts the second header at 112, the third
        // at 336 and the end of the file at 464.
        const size_t rounded = (size + 3) / 4 * 4;
        const uint32_t second = static_cast<uint32_t>(96 + rounded), third = second + 96 + 128;
        ASSERT_EQ(file.size(), third + 96 + 32u);
        EXPECT_EQ(Word(file, 28), second);
        EXPECT_EQ(Word(file, second + 8), second + 96);
        EXPECT_EQ(Word(file, second + 28), third);
        // The first header never moves, so this link stays 0 whatever the new size is.
        EXPECT_EQ(Word(file, second + 32), 0u);
        EXPECT_EQ(Word(file, third + 8), third + 96);
        EXPECT_EQ(Word(file, third + 28), kNone);
        EXPECT_EQ(Word(file, third + 32), second);
        for (uint32_t header : {0u, second, third})
            EXPECT_EQ(HomePlugTools::Checksum(file.data() + header, 24), 0u) << header;

        const auto again = ThunderNvmChain2(file);
        ASSERT_EQ(again.GetImageCount(), 3u);
        EXPECT_EQ(again.GetImageData(0).size(), rounded);
        EXPECT_EQ(again.GetImageData(1), Pattern(128, 2));
        EXPECT_EQ(again.GetImageData(2), Pattern(32, 3));
        EXPECT_EQ(again.GetImageType(2), 15u);
        if (HaveChknvm()) {
            EXPECT_TRUE(ChknvmAccepts(file));
        }
    }

    // The middle image: only the headers from it on change.
    Bytes file = original;
    CThunderNvmChain2<Bytes> chain(file);
    ASSERT_TRUE(chain.SetImageData(1, Pattern(4, 7)));
    // The first 160 bytes are header 0 and its image. Even its next word stays valid, because the
    // header of the replaced image keeps its place.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 96 + 64, file.begin()));
    EXPECT_EQ(ThunderNvmChain2(file).GetImageData(2), Pattern(32, 3));
    if (HaveChknvm()) {
        EXPECT_TRUE(ChknvmAccepts(file));
        Bytes corrupt = file;
        // Flips one bit in the last image, whose stored checksum then no longer matches.
        corrupt[corrupt.size() - 1] ^= 1;
        EXPECT_FALSE(ChknvmAccepts(corrupt)) << "the checker does check";
    }
}

// The arguments are the data, its length and the offset at which it belongs in the header. Bytes
// outside the header are dropped, and fields that receive nothing read as 0 or an empty string.
TEST(ThunderPibHeader, Window) {
    Bytes pib(256, 0);
    pib[6] = 0x34;
    pib[7] = 0x12;
    const std::string mft = "vorlix Adapter";
    std::copy(mft.begin(), mft.end(), pib.begin() + 36);
    // Fills the field up to the start of the next one at 180, so the reader has to stop after 64
    // characters and not run on into "net".
    std::fill(pib.begin() + 116, pib.begin() + 180, 'u'); // 64 bytes without a NUL
    pib[180] = 'n';
    pib[181] = 'e';
    pib[182] = 't';

    // The device monitor reads 238 bytes from offset 6.
    const ThunderPibHeader header(pib.data() + 6, 238, 6);
    EXPECT_EQ(header.GetBundleRevision(), 0x1234);
    EXPECT_EQ(header.GetHfidMft(), mft);
    EXPECT_EQ(header.GetHfidUser(), std::string(64, 'u'));
    EXPECT_EQ(header.GetHfidAvln(), "net");

    const ThunderPibHeader cut(pib.data() + 6, 238, 200); // only bytes 200..254 land
    EXPECT_EQ(cut.GetBundleRevision(), 0);
    EXPECT_EQ(cut.GetHfidMft(), "");

    ThunderPibHeader outside(pib.data(), 255, 255);
    EXPECT_EQ(outside.GetBundleRevision(), 0);
    EXPECT_EQ(outside.GetHfidMft(), "");
    EXPECT_EQ(outside.GetHfidUser(), "");
    EXPECT_EQ(outside.GetHfidAvln(), "");
    // The length is larger than both pib and the header, so this relies on Init() cutting it
    // before reading. It also shows that an object can be filled again.
    outside.Init(pib.data(), 1000, 0);
    EXPECT_EQ(outside.GetHfidAvln(), "net");
    EXPECT_EQ(ThunderPibHeader().GetHfidUser(), "");
}
