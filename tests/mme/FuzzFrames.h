#pragma once

// Harness shared by the dispatcher fuzz targets: the fuzzer's bytes offered as one whole
// frame, or split into a series of frames by 16-bit length prefixes.
#include "packet/CMACAddress.h"
#include "packet/IPacket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vxfuzz {

// The host adapter that receives the frames.
inline CMACAddress Host() {
    return CMACAddress(0x02, 0x00, 0x00, 0x00, 0x00, 0x01);
}

// An owned copy, so that reads past the frame are caught.
class OwnedFrame : public IPacket {
public:
    OwnedFrame(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    const unsigned char* Data() const override { return m_bytes.data(); }
    unsigned long Size() const override { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

// The bytes as one frame, received by the host adapter and, where they hold a destination
// address, by an adapter with that address (addressed to us whatever the destination).
template <class Dispatcher>
void DispatchWhole(Dispatcher& dispatcher, const uint8_t* data, size_t size) {
    OwnedFrame whole(data, size);
    dispatcher.Dispatch(Host(), whole);
    if (size >= 6)
        dispatcher.Dispatch(CMACAddress(data), whole);
}

// A whole fuzz run of one input through a fresh `Reader` (a dispatcher that adds what its
// handlers read to `sink`); inputs longer than `maxSize` are skipped.
template <class Reader>
int FuzzWhole(const uint8_t* data, size_t size, size_t maxSize) {
    if (size > maxSize)
        return 0;
    Reader reader;
    DispatchWhole(reader, data, size);
    return static_cast<int>(reader.sink & 0);
}

// The bytes split into frames by 16-bit little-endian length prefixes (the last takes what
// is left), each received by the adapter its destination names, in order through one
// dispatcher so that segment and fragment sequences are exercised.
template <class Dispatcher>
void DispatchLengthPrefixed(Dispatcher& dispatcher, const uint8_t* data, size_t size) {
    size_t offset = 0;
    while (offset + 2 <= size) {
        const size_t length = std::min<size_t>(data[offset] | data[offset + 1] << 8, size - offset - 2);
        OwnedFrame frame(data + offset + 2, length);
        dispatcher.Dispatch(length >= 6 ? CMACAddress(data + offset + 2) : Host(), frame);
        offset += 2 + length;
    }
}

// For LLVMFuzzerInitialize: lets the fuzzer produce inputs of up to `maxLen` bytes unless
// the command line sets -max_len itself.
inline void SetDefaultMaxLen(int* argc, char*** argv, size_t maxLen) {
    static std::vector<char*> args;
    static std::string option;
    args.assign(*argv, *argv + *argc);
    for (char* arg : args)
        if (std::strncmp(arg, "-max_len=", 9) == 0)
            return;
    option = "-max_len=" + std::to_string(maxLen);
    args.insert(args.begin() + 1, &option[0]);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
}

} // namespace vxfuzz
