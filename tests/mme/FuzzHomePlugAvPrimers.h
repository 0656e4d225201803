#pragma once

// The headers that the HomePlug AV fuzz target puts in front of the fuzzer's bytes: its
// first byte picks one (modulo their number), the bytes after it follow the header. The
// seed writer uses the same table to write frames in that form.
#include "mme/HomePlugAvHeaders.h"
#include "packet/CMACAddress.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxfuzz {

// Headers of the records whose payloads hold counts, lengths and chains: the fuzzer's
// bytes follow one of them, so that its time goes into those payloads. A primed frame is
// padded to the record's minimum size, and where the record holds a count of entries
// (`countAt`, 0: none) that count is cut to the entries the frame holds.
struct Primer {
    unsigned short ethertype;
    unsigned char mmv;
    unsigned short mmtype;
    const unsigned char* oui; // nullptr: a standard message without a vendor OUI
    size_t minimum = 0;
    size_t countAt = 0;
    size_t entriesAt = 0;
    size_t entrySize = 1;
};

inline const Primer cPrimers[] = {
    {0x88E1, 1, 0xA071, HomePlugAvMMEs::cIntellonOUI},
    {0x88E1, 1, 0xA091, HomePlugAvMMEs::cIntellonOUI},
    {0x88E1, 0, 0xA071, HomePlugAvMMEs::cIntellonOUI},
    {0x88E1, 0, 0xA091, HomePlugAvMMEs::cIntellonOUI},
    {0x88E1, 0, 0xA0B5, HomePlugAvMMEs::cIntellonOUI},
    {0x88E1, 0, 0xA0BD, HomePlugAvMMEs::cIntellonOUI},
    {0x88E1, 0, 0xA0DD, HomePlugAvMMEs::cIntellonOUI},
    {0x88E1, 0, 0xA0D1, HomePlugAvMMEs::cIntellonOUI},
    {0x88E1, 0, 0xA0F9, HomePlugAvMMEs::cIntellonOUI},
    {0x88E1, 0, 0xA0B1, HomePlugAvMMEs::cIntellonOUI},
    {0x8912, 1, 0xA04D, HomePlugAvMMEs::cGigleOUI},
    {0x8912, 1, 0xA05D, HomePlugAvMMEs::cGigleOUI},
    {0x8912, 1, 0xA029, HomePlugAvMMEs::cGigleOUI},
    {0x8912, 1, 0xA02D, HomePlugAvMMEs::cGigleOUI},
    {0x8912, 1, 0xA071, HomePlugAvMMEs::cGigleOUI},
    {0x8912, 1, 0xA015, HomePlugAvMMEs::cGigleOUI},
    {0x88E1, 0, 0xA039, HomePlugAvMMEs::cIntellonOUI, 39, 38, 39, 15}, // network information, stations
    {0x88E1, 1, 0xA039, HomePlugAvMMEs::cIntellonOUI, 60, 54, 60, 24}, // the same, second layout
    {0x88E1, 1, 0x6021, nullptr, 22, 21, 22, 6},                       // bridged addresses
    {0x88E1, 0, 0xA031, HomePlugAvMMEs::cIntellonOUI, 311},            // link statistics, both directions
    {0x88E1, 0, 0xA001, HomePlugAvMMEs::cIntellonOUI, 87},             // version
    {0x88E1, 0, 0xA025, HomePlugAvMMEs::cIntellonOUI, 36},             // module data
};
inline const size_t cPrimerCount = sizeof cPrimers / sizeof cPrimers[0];

inline std::vector<unsigned char> PrimedFrame(const CMACAddress& host, const Primer& primer,
                                              const uint8_t* body, size_t size) {
    std::vector<unsigned char> frame;
    for (int i = 0; i < 6; ++i)
        frame.push_back(host[i]);
    frame.insert(frame.end(), {0x00, 0xB0, 0x52, 0x11, 0x22, 0x33});
    frame.push_back(static_cast<unsigned char>(primer.ethertype >> 8));
    frame.push_back(static_cast<unsigned char>(primer.ethertype));
    frame.push_back(primer.mmv);
    frame.push_back(static_cast<unsigned char>(primer.mmtype));
    frame.push_back(static_cast<unsigned char>(primer.mmtype >> 8));
    if (primer.mmv == 1)
        frame.insert(frame.end(), {0, 0});
    if (primer.oui)
        frame.insert(frame.end(), primer.oui, primer.oui + 3);
    frame.insert(frame.end(), body, body + size);
    if (frame.size() < primer.minimum)
        frame.resize(primer.minimum, 0);
    if (primer.countAt != 0) {
        const size_t fits = (frame.size() - primer.entriesAt) / primer.entrySize;
        frame[primer.countAt] =
            static_cast<unsigned char>(frame[primer.countAt] % (std::min<size_t>(fits, 255) + 1));
    }
    return frame;
}

// The bytes of the header a primer builds: Ethernet, version, type, fragmentation (version
// 1) and vendor OUI.
inline size_t PrimerHeaderLength(const Primer& primer) {
    return 17 + (primer.mmv == 1 ? 2 : 0) + (primer.oui ? 3 : 0);
}

} // namespace vxfuzz
