#pragma once

#include "SimBytes.h"
#include "SimKeys.h"
#include "SimNvmChain.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// Parameter blocks and NVM chain files for the tests, built with the simulator's own
// helpers (independent of the service's), and the plc-utils tools that check them.
namespace tasktest {

using sim::Bytes;

const size_t kNmkAt = 100;
const size_t kUserNameAt = 116;
const size_t kNidAt = 248;

inline Bytes Key(uint8_t first) {
    Bytes key(16);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(first + 17 * i);
    return key;
}

// Puts a valid checksum into a Thunder-style block (the word at 8).
inline void Seal(Bytes& block) {
    sim::Put32(block, 8, 0);
    sim::Put32(block, 8, sim::Checksum32(block, 0, block.size() / 4));
}

// A Thunder parameter block: `size` bytes of a pattern, version bytes, the length field,
// a network key with the identifier derived from it (security level 0), a user name and
// a valid checksum.
inline Bytes ThunderBlock(size_t size, uint8_t major, uint8_t minor, uint16_t lengthField, const Bytes& nmk,
                          const std::string& name = "Hall") {
    Bytes block(size, 0);
    for (size_t i = 1024; i < size; ++i)
        block[i] = static_cast<uint8_t>(i * 13);
    block[0] = major;
    block[1] = minor;
    sim::Put16(block, 4, lengthField);
    sim::PutBytes(block, kNmkAt, nmk);
    sim::PutText(block, kUserNameAt, name, 64);
    sim::PutBytes(block, kNidAt, sim::NidFromNmk(nmk));
    Seal(block);
    return block;
}

// A Panther parameter block image (a Thunder-style block of 20480 bytes).
inline Bytes PantherBlock(const Bytes& nmk, const std::string& name = "Desk") {
    Bytes block = ThunderBlock(20480, 8, 0, 20480 & 0xFFFF, nmk, name);
    return block;
}

// An NVM chain of a configuration image and a parameter block of type 15, or the images
// given.
inline Bytes PantherChain(const Bytes& nmk, const std::string& name = "Desk") {
    sim::CSimNvmChain::Image config{1, Bytes(512, 0x5A)};
    sim::CSimNvmChain::Image pib{sim::CSimNvmChain::kPibType, PantherBlock(nmk, name)};
    return sim::CSimNvmChain::Build({config, pib});
}

// The standby range (at 0x2A88) of the Thunder model "p7400c" in its ordinary state,
// which the option table knows.
inline Bytes ThunderStandbyOff() {
    Bytes range(512, 0);
    for (auto [at, value] : std::vector<std::pair<size_t, uint8_t>>{{1, 0x08},
                                                                    {2, 0x96},
                                                                    {6, 0x0B},
                                                                    {10, 0x01},
                                                                    {11, 0x03},
                                                                    {50, 0x04},
                                                                    {110, 0x01},
                                                                    {254, 0x01},
                                                                    {256, 0x04},
                                                                    {316, 0x01},
                                                                    {460, 0x01},
                                                                    {462, 0xC0},
                                                                    {463, 0x27},
                                                                    {464, 0x09},
                                                                    {474, 0x04},
                                                                    {475, 0x02}})
        range[at] = value;
    return range;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a plc-utils tool on a file holding `bytes`; returns its exit status and output.
inline int Tool(const std::string& command, const Bytes& bytes, std::string* output = nullptr,
                Bytes* changed = nullptr) {
    vxtest::TempDir dir;
    const std::string path = dir.File("block.bin");
    WriteFile(path, bytes);
    int status = -1;
    std::string text = vxtest::RunCommand(command + " " + path + " 2>&1", &status);
    if (output)
        *output = text;
    if (changed)
        *changed = ReadFile(path);
    return status;
}

} // namespace tasktest
