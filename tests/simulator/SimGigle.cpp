/*
 * Builds the reply of one simulated adapter to one vendor management frame carrying the Gigle OUI.
 * Answer first checks version, fragment bytes and OUI, then switches on the message type; each
 * handled type starts from Reply, which addresses the frame and zero-fills it, and then writes its
 * own fields at fixed offsets. Requests may read the network through the simulator or change the
 * adapter's keys, name and parameters. With wrongStatus set those changes and the restarts are
 * skipped, but the reply is still sent.
 */
#include "SimGigle.h"

#include "CSimulator.h"
#include "SimFrame.h"
#include "SimKeys.h"

#include <algorithm>

namespace sim {

namespace {

// The destination is the request's source address at offset 6. Bytes that a caller doesn't write
// stay zero, so size has to cover the whole message.
Bytes Reply(const CSimAdapter& a, const Bytes& req, uint16_t mmtype, size_t size, uint8_t id = 1) {
    Bytes f = HpavV1VsHeader(GetMac(req, 6), a.mac, mmtype, kGigleOui, kEtherGigle);
    f.resize(size, 0);
    Put8(f, 22, id);
    return f;
}

} // namespace

void CSimGigle::Answer(CSimulator& sim, CSimAdapter& a, const Bytes& req, uint64_t now,
                       std::vector<Bytes>& out) {
    uint8_t mmv = Get8(req, 14);
    // The size test guarantees that the bytes up to 22 exist. Bytes 17 and 18 are the fragment
    // fields, so a fragmented request gets no answer.
    if (req.size() < 23 || (mmv != 1 && mmv != 2) || Get8(req, 17) != 0 || Get8(req, 18) != 0 ||
        Get8(req, 19) != kGigleOui[0] || Get8(req, 20) != kGigleOui[1] || Get8(req, 21) != kGigleOui[2])
        return;
    uint16_t mmtype = Get16(req, 15);
    Bytes f;
    switch (mmtype) {
    case 0xA070: { // discovery
        f = Reply(a, req, 0xA071, 89);
        Put8(f, 23, a.local ? 1 : 2);
        Put8(f, 24, static_cast<uint8_t>(std::min<size_t>(a.userName.size(), 64)));
        PutText(f, 25, a.userName, 64);
        break;
    }
    case 0xA02C: { // network statistics
        // 149 entries give 24 + 10 * 149 = 1514 bytes, the largest Ethernet frame without its
        // check sequence.
        std::vector<Station> list = sim.StationsOf(a);
        if (list.size() > 149)
            list.resize(149);
        f = Reply(a, req, 0xA02D, 24 + 10 * list.size());
        Put8(f, 23, static_cast<uint8_t>(list.size()));
        for (size_t i = 0; i < list.size(); ++i) {
            PutMac(f, 24 + 10 * i, list[i].mac);
            // The rates are masked to 11 bits, not capped: 2047 stays 2047 but 2048 becomes 0.
            Put16(f, 30 + 10 * i, static_cast<uint16_t>(list[i].tx & 0x7FF));
            Put16(f, 32 + 10 * i, static_cast<uint16_t>(list[i].rx & 0x7FF));
        }
        break;
    }
    case 0xA028: { // network information: the one network the adapter belongs to
        f = Reply(a, req, 0xA029, 24 + 19);
        Put8(f, 23, 1);
        PutBytes(f, 24, a.Nid());
        Put8(f, 32, sim.TeiOf(a));
        PutMac(f, 34, sim.CcoOf(a).mac);
        break;
    }
    case 0xA04C: { // information with boot message
        // The length at offset 57 is a single byte, hence the cut at 255.
        std::string boot = a.bootMessage.substr(0, 255);
        f = Reply(a, req, 0xA04D, 58 + boot.size());
        Put32(f, 31, a.gigleVersion);
        Put8(f, 47, 1); // one 5-byte entry
        Put8(f, 57, static_cast<uint8_t>(boot.size()));
        PutText(f, 58, boot, boot.size());
        break;
    }
    case 0xA05C: { // get parameter
        uint16_t id = Get16(req, 23);
        auto it = a.gigleParams.find(id);
        // An unknown id is answered too, with an empty value and length 0. Byte 22 echoes only the
        // low byte of the id, so 0x0125 comes back as 0x25.
        Bytes value = it == a.gigleParams.end() ? Bytes() : it->second;
        if (value.size() > 1478)
            value.resize(1478);
        f = Reply(a, req, 0xA05D, 26 + value.size(), static_cast<uint8_t>(id & 0xFF));
        Put8(f, 23, 1);
        Put16(f, 24, static_cast<uint16_t>(value.size()));
        PutBytes(f, 26, value);
        break;
    }
    case 0xA058: { // set parameter
        uint16_t id = Get16(req, 23);
        // The request gives an element size and an element count; their product is the value's
        // length in bytes.
        size_t count = static_cast<size_t>(Get8(req, 25)) * Get16(req, 26);
        Bytes value = GetRange(req, 28, std::min<size_t>(count, 1474));
        if (!a.wrongStatus) {
            a.gigleParams[id] = value;
            // These two ids also rename the adapter, and discovery then reports the new name.
            if (id == 37 || id == 75)
                a.userName = GetText(value, 0, value.size());
        }
        f = Reply(a, req, 0xA059, 24, static_cast<uint8_t>(id & 0xFF));
        Put8(f, 23, a.Status(0));
        break;
    }
    case 0xA018: // set key
        if (!a.wrongStatus)
            a.SetNmk(GetRange(req, 23, 16));
        f = Reply(a, req, 0xA019, 24);
        Put8(f, 23, a.Status(0));
        break;
    case 0xA010: { // authorize: the adapter with this device key joins
        // The key travels from the answering adapter to the one found. The reply is the same when
        // no adapter has that device key.
        CSimAdapter* target = sim.FindByDak(GetRange(req, 23, 16));
        if (target && target != &a && !a.wrongStatus)
            target->SetNmk(a.Nmk());
        f = Reply(a, req, 0xA011, 24);
        Put8(f, 23, a.Status(0));
        break;
    }
    case 0xA020: // station restart
        f = Reply(a, req, 0xA021, 24);
        Put8(f, 23, a.Status(0));
        if (!a.wrongStatus)
            a.StartReboot(now, false);
        break;
    case 0xA054: // factory reset
        f = Reply(a, req, 0xA055, 23);
        // This reply ends at the id byte and has no status, so a refused reset looks like an
        // accepted one.
        if (!a.wrongStatus) {
            a.nmk = NmkFromPassword("HomePlugAV");
            a.StartReboot(now, true);
        }
        break;
    default:
        return;
    }
    out.push_back(f);
}

} // namespace sim
