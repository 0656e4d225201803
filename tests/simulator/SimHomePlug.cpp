/*
 * Answers HomePlug 1.0 management entries for one simulated adapter. Answer checks the entry
 * header, takes the adapter's stations from the simulator and selects a reply by entry type, and
 * for the vendor type also by OUI and opcode. Reply lays out a frame with a single entry, which
 * the branches fill at fixed offsets. It changes no adapter state, and a request that fits no
 * branch gets no answer.
 */
#include "SimHomePlug.h"

#include "CSimulator.h"
#include "SimFrame.h"

#include <algorithm>

namespace sim {

namespace {

const uint8_t kCogencyOui[3] = {0x00, 0x04, 0x87};

// melen counts the bytes after the 17-byte start of the frame, so 22 makes a frame of 39 bytes.
Bytes Reply(const CSimAdapter& a, const Bytes& req, uint8_t type, uint8_t melen) {
    Bytes f = EthHeader(GetMac(req, 6), a.mac, kEtherHomePlug);
    Put8(f, 14, 1);
    Put8(f, 15, type);
    Put8(f, 16, melen);
    f.resize(17 + melen, 0);
    return f;
}

} // namespace

void CSimHomePlug::Answer(CSimulator& sim, CSimAdapter& a, const Bytes& req, uint64_t,
                          std::vector<Bytes>& out) {
    // The low seven bits of byte 14 count the entries, and only the first entry is read. The size
    // test comes first because size() - 17 is unsigned and would wrap on a shorter frame.
    if (req.size() < 17 || (Get8(req, 14) & 0x7F) == 0 || Get8(req, 16) > req.size() - 17)
        return;
    uint8_t type = Get8(req, 15);
    std::vector<Station> list = sim.StationsOf(a);
    if (type == 0x07) {
        Bytes f = Reply(a, req, 0x08, 22);
        Put16(f, 17, 1000);
        out.push_back(f);
    } else if (type == 0x1A && (Get8(req, 17) & 0x80) && a.local) {
        // The network statistics are a local request: only the adapter on the host's
        // segment answers, with the stations it reaches.
        Bytes f = Reply(a, req, 0x1A, 187);
        Put8(f, 17, 0x00);
        // Fifteen 12-byte entries from offset 24 end at 204, exactly 17 + 187.
        for (size_t i = 0; i < list.size() && i < 15; ++i) {
            PutMac(f, 24 + 12 * i, list[i].mac);
            // Rates are scaled by 42 and capped at 16 bits: 100 gives 4200, and anything from 1561
            // up gives 65535.
            Put16(f, 30 + 12 * i, static_cast<uint16_t>(std::min(list[i].tx * 42u, 0xFFFFu)));
        }
        out.push_back(f);
    } else if (type == 0x02 && a.family == Family::Turbo && Get8(req, 16) >= 4 &&
               Get8(req, 17) == kCogencyOui[0] && Get8(req, 18) == kCogencyOui[1] &&
               Get8(req, 19) == kCogencyOui[2]) {
        uint8_t opcode = Get8(req, 20);
        if (opcode == 0x10) {
            std::string maker = a.manufacturer.substr(0, 40);
            // Both names together take at most 62 bytes; a 40-byte maker leaves 22 for the
            // product.
            std::string product = a.mftHfid.substr(0, 62 - maker.size());
            size_t after = 6 + maker.size() + 1 + product.size();
            Bytes f = Reply(a, req, 0x02, static_cast<uint8_t>(4 + after));
            Put8(f, 17, kCogencyOui[0]);
            Put8(f, 18, kCogencyOui[1]);
            Put8(f, 19, kCogencyOui[2]);
            Put8(f, 20, 0x90);
            Put8(f, 21, a.local ? 0 : 1);
            Put8(f, 26, static_cast<uint8_t>(maker.size()));
            PutText(f, 27, maker, maker.size());
            Put8(f, 27 + maker.size(), static_cast<uint8_t>(product.size()));
            PutText(f, 28 + maker.size(), product, product.size());
            out.push_back(f);
        } else if (opcode == 0x18) {
            // The entry length is one byte: 31 stations need 4 + 8 * 31 = 252, while 32 would need
            // 260.
            size_t n = std::min<size_t>(list.size(), 31);
            Bytes f = Reply(a, req, 0x02, static_cast<uint8_t>(4 + 8 * n));
            Put8(f, 17, kCogencyOui[0]);
            Put8(f, 18, kCogencyOui[1]);
            Put8(f, 19, kCogencyOui[2]);
            Put8(f, 20, 0x98);
            for (size_t i = 0; i < n; ++i) {
                PutMac(f, 21 + 8 * i, list[i].mac);
                Put16Be(f, 27 + 8 * i, static_cast<uint16_t>(std::min(list[i].tx * 42u, 0xFFFFu)));
            }
            out.push_back(f);
        }
    }
}

} // namespace sim
