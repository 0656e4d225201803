/*
 * Generates the banner picture in memory and returns it as text that an HTML page can embed.
 * Pixels produces the raw rows, Png compresses them with zlib and lets Chunk frame each part with
 * its length and checksum, and vorlixHeaderImage encodes the finished bytes. The width and height
 * in the header chunk must be the ones Pixels used, so both take them from the same two constants.
 */
#include "report/SupportBanner.h"

#include "report/ReportText.h"

#include <cstdint>
#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace SupportBanner {
namespace {

typedef std::vector<unsigned char> Bytes;

// PNG stores integers with the high byte first: 1025 is 0x401 and becomes 00 00 04 01.
void Put32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void Chunk(Bytes& png, const char* type, const Bytes& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    // Taken after the length is written, because the chunk's CRC covers type and data but not the
    // length.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, png.data() + start, static_cast<uInt>(png.size() - start));
    Put32(png, static_cast<uint32_t>(crc));
}

// Every row: filter byte 0, then the pixels, a band that lightens from the heading colour
// (#265B7E) at the top to a paler blue at the bottom.
Bytes Pixels() {
    Bytes raw;
    raw.reserve(static_cast<size_t>(cHeight) * (1 + 4 * cWidth));
    for (unsigned y = 0; y < cHeight; ++y) {
        raw.push_back(0);
        // Integer division gives 0 to 39, so the largest sum, 0x7E + 39 = 165, still fits a byte.
        const unsigned shade = 40 * y / cHeight;
        for (unsigned x = 0; x < cWidth; ++x) {
            raw.push_back(static_cast<unsigned char>(0x26 + shade));
            raw.push_back(static_cast<unsigned char>(0x5B + shade));
            raw.push_back(static_cast<unsigned char>(0x7E + shade));
            raw.push_back(0xFF);
        }
    }
    return raw;
}

Bytes Png() {
    const Bytes raw = Pixels();
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes compressed(size);
    if (compress2(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) !=
        Z_OK)
        throw std::runtime_error("cannot compress the banner");
    // compress2 has set size to the real length; the rest of the bound is cut off.
    compressed.resize(size);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, cWidth);
    Put32(header, cHeight);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, filter 0, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", compressed);
    Chunk(png, "IEND", Bytes());
    return png;
}

} // namespace

const std::string& vorlixHeaderImage() {
    // If the initialiser throws, the static stays unset and the next call tries again.
    static const std::string image = [] {
        const Bytes png = Png();
        return "data:image/png;base64," + ReportText::Base64(png.data(), png.size());
    }();
    return image;
}

} // namespace SupportBanner
