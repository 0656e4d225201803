/*
 * Plays the firmware side of HomePlug AV management for one simulated adapter. Answer sorts
 * requests by header version: version 0 frames with the Intellon OUI go to Vendor, version 1
 * frames to the bridge list or to VendorV1, and those pick a builder by message type. Builders
 * read peers through the simulator and fill a zeroed frame at fixed offsets. Parameter blocks are
 * changed in steps: writes gather in pending or in a session, and a commit checks the result,
 * moves it to stored and starts a reboot. With wrongStatus set no key, block or restart takes
 * effect, yet the reply still goes out.
 */
#include "SimHpav.h"

#include "CSimulator.h"
#include "SimFrame.h"
#include "SimNvmChain.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

const uint8_t kStatusBadModule = 0x10;
const uint8_t kStatusBadLength = 0x12;
const uint8_t kStatusBadChecksum = 0x14;
const uint8_t kStatusBadOffset = 0x16;
const uint8_t kStatusInvalidPib = 0x20;
const uint8_t kStatusUnsupported = 0x01;
const uint8_t kStatusUnknownPeer = 0x01;
// Upper bound for offset plus length in module reads and writes, which also limits how far pending
// can grow.
const size_t kMaxPending = 65536;
const uint16_t kPantherNvmModule = 0x7002;
const size_t kModOpChunk = 1400;
// Carriers take four bits each, so 1155 of them fill 578 bytes and the 2880 of version 1 fill
// 1440.
const size_t kToneCarriersV0 = 1155;
const size_t kToneCarriersV1 = 2880;
const size_t kFragmentPayload = 1000;
const uint8_t kLinkSelectorAll = 0xFC;

bool HasOui(const Bytes& req, size_t off, const uint8_t* oui) {
    return Get8(req, off) == oui[0] && Get8(req, off + 1) == oui[1] && Get8(req, off + 2) == oui[2];
}

// The reply goes to the request's source address. Fields that a builder leaves out read as zero,
// which the error replies rely on when they return early.
Bytes Reply(const CSimAdapter& a, const Bytes& req, uint16_t mmtype, size_t size) {
    Bytes f = HpavVsHeader(GetMac(req, 6), a.mac, mmtype);
    f.resize(size, 0);
    return f;
}

// A reply whose status byte follows the request header.
Bytes StatusReply(const CSimAdapter& a, const Bytes& req, uint16_t mmtype, size_t size) {
    Bytes f = Reply(a, req, mmtype, size);
    Put8(f, 20, a.Status(0));
    return f;
}

const Station* FindStation(const std::vector<Station>& list, const CMACAddress& mac) {
    for (auto& s : list)
        if (s.mac == mac)
            return &s;
    return nullptr;
}

// The result points into the list: a temporary list would leave it dangling.
const Station* FindStation(std::vector<Station>&& list, const CMACAddress& mac) = delete;

// Gives the null address both when no simulated adapter has this address and when that adapter
// bridges nothing.
CMACAddress FirstBridged(const CSimulator& sim, const CMACAddress& mac) {
    const CSimAdapter* other = sim.FindByMac(mac);
    return other && !other->bridged.empty() ? other->bridged.front() : CMACAddress::Null();
}

// Version numbers of a firmware text: the digit runs after its chip prefix.
std::vector<uint32_t> FirmwareNumbers(const std::string& firmware) {
    std::vector<uint32_t> numbers;
    size_t p = firmware.find("MAC-");
    p = p == std::string::npos ? 0 : p + 4;
    // A chip name after the prefix has to be skipped up to its dash, or the scan would stop at its
    // first letter and all numbers would be zero.
    if (firmware.compare(p, 3, "QCA") == 0)
        p = firmware.find('-', p) == std::string::npos ? firmware.size() : firmware.find('-', p) + 1;
    while (p < firmware.size() && numbers.size() < 5) {
        if (std::isdigit(static_cast<unsigned char>(firmware[p]))) {
            uint32_t n = 0;
            while (p < firmware.size() && std::isdigit(static_cast<unsigned char>(firmware[p])))
                n = n * 10 + static_cast<uint32_t>(firmware[p++] - '0');
            numbers.push_back(n);
        } else if (firmware[p] == '-' || firmware[p] == '.') {
            ++p;
        } else {
            break;
        }
    }
    // The scan ends at the first character that is neither digit, dash nor dot. Padding to five
    // lets callers index every position without a check.
    numbers.resize(5, 0);
    return numbers;
}

// The rate picks a base and the carrier adds 0 to 2, so a rate of 250 gives 7, 8, 9, 7 and so on.
// The highest code is 11, which fits the four bits PutCarriers has for it.
uint8_t Modulation(unsigned rate, size_t carrier) {
    unsigned base = rate >= 400 ? 9 : rate >= 200 ? 7 : rate >= 100 ? 5 : 3;
    return static_cast<uint8_t>((base + carrier % 3) & 0x0F);
}

// Even carriers go to the low half of a byte and odd ones to the high half, each keeping the other
// half. At rate 250 the first byte becomes 0x87.
void PutCarriers(Bytes& f, size_t off, size_t count, unsigned rate) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t code = Modulation(rate, i);
        uint8_t byte = Get8(f, off + i / 2);
        byte = i % 2 ? static_cast<uint8_t>((byte & 0x0F) | (code << 4))
                     : static_cast<uint8_t>((byte & 0xF0) | code);
        Put8(f, off + i / 2, byte);
    }
}

} // namespace

std::string CSimHpav::ChipName(const std::string& firmware) {
    static const char* const chips[] = {"INT6000", "INT6300", "INT6400", "INT7400", "QCA7450",
                                        "QCA7000", "QCA7420", "QCA7500", "QCA7520", "QCA7550"};
    for (const char* chip : chips)
        if (firmware.find(chip) != std::string::npos)
            return chip;
    return "UNKNOWN";
}

void CSimHpav::Answer(CSimulator& sim, CSimAdapter& a, const Bytes& req, uint64_t now,
                      std::vector<Bytes>& out) {
    if (req.size() < 17)
        return;
    uint8_t mmv = Get8(req, 14);
    uint16_t mmtype = Get16(req, 15);
    // The low two bits of a message type tell request, confirm, indication and response apart, and
    // zero is a request. This keeps an adapter from answering another adapter's replies.
    if ((mmtype & 3) != 0)
        return; // only requests are answered
    // Version 0 has the OUI directly after the message type, at 17. Version 1 puts two fragment
    // bytes there, which moves the OUI to 19.
    if (mmv == 0 && req.size() >= 20 && HasOui(req, 17, kIntellonOui)) {
        Vendor(sim, a, req, now, out);
        return;
    }
    if (mmv != 1 || Get8(req, 17) != 0 || Get8(req, 18) != 0)
        return;
    if (mmtype == 0x6020) {
        // This message is not a vendor one, so it is handled before the OUI test. 248 addresses
        // end at 22 + 6 * 248 = 1510, within one Ethernet frame, and the count fits its byte.
        std::vector<CMACAddress> list = a.bridged;
        if (list.size() > 248)
            list.erase(list.begin() + 248, list.end());
        Bytes f = HpavV1Header(GetMac(req, 6), a.mac, 0x6021);
        Put8(f, 19, list.empty() ? 0 : 1);
        Put8(f, 20, sim.TeiOf(a));
        Put8(f, 21, static_cast<uint8_t>(list.size()));
        for (size_t i = 0; i < list.size(); ++i)
            PutMac(f, 22 + 6 * i, list[i]);
        out.push_back(f);
        return;
    }
    if (req.size() >= 22 && HasOui(req, 19, kIntellonOui))
        VendorV1(sim, a, req, out);
}

void CSimHpav::Vendor(CSimulator& sim, CSimAdapter& a, const Bytes& req, uint64_t now,
                      std::vector<Bytes>& out) {
    uint16_t mmtype = Get16(req, 15);
    Bytes f;
    switch (mmtype) {
    case 0xA000:
        out.push_back(Version(a, req));
        return;
    case 0xA01C:
    case 0xA07C:
        // reset, or reset to factory defaults: confirmed, then the adapter restarts
        out.push_back(StatusReply(a, req, static_cast<uint16_t>(mmtype + 1), 21));
        if (!a.wrongStatus)
            a.StartReboot(now, mmtype == 0xA07C);
        return;
    case 0xA020:
        out.push_back(WriteModule(a, req));
        return;
    case 0xA024:
        out.push_back(ReadModule(a, req));
        return;
    case 0xA028:
        out.push_back(Commit(a, req, now));
        return;
    case 0xA030:
        out.push_back(LinkStatistics(sim, a, req));
        return;
    case 0xA038:
        out.push_back(NetworkInfo(sim, a, req));
        return;
    case 0xA048:
        // This request is answered by echoing two of its fields; nothing in the adapter changes.
        f = StatusReply(a, req, 0xA049, 24);
        Put8(f, 21, Get8(req, 20));
        Put16(f, 22, Get16(req, 22));
        out.push_back(f);
        return;
    case 0xA050:
        out.push_back(SetKey(sim, a, req));
        return;
    case 0xA054:
        f = StatusReply(a, req, 0xA055, 86);
        Put8(f, 21, static_cast<uint8_t>(std::min<size_t>(a.manufacturer.size(), 64)));
        PutText(f, 22, a.manufacturer, 64);
        out.push_back(f);
        return;
    case 0xA068:
        out.push_back(Attributes(a, req));
        return;
    case 0xA06C: {
        // Selector 0x10 means the second port; every other value falls back to the first.
        const EthPort& port = a.eth[Get8(req, 20) == 0x10 ? 1 : 0];
        f = StatusReply(a, req, 0xA06D, 25);
        Put8(f, 21, port.speed == 1000 ? 2 : port.speed == 100 ? 1 : 0);
        Put8(f, 22, port.fullDuplex ? 1 : 0);
        Put8(f, 23, port.up ? 2 : 1);
        out.push_back(f);
        return;
    }
    case 0xA070:
    case 0xA090:
        out.push_back(ToneMap(sim, a, req, mmtype == 0xA090));
        return;
    case 0xA0B0:
        // Other families stay silent here, whereas the module messages of the Thunder family are
        // answered with an unsupported status on the rest.
        if (a.family == Family::Panther)
            out.push_back(ModuleOperation(a, req, now));
        return;
    case 0xA0B4:
        out.push_back(Probe(sim, a, req));
        return;
    case 0xA0BC:
        f = StatusReply(a, req, 0xA0BD, 26);
        if (!a.wrongStatus)
            ++a.gpioEvents;
        out.push_back(f);
        return;
    default:
        return;
    }
}

void CSimHpav::VendorV1(CSimulator& sim, CSimAdapter& a, const Bytes& req, std::vector<Bytes>& out) {
    uint16_t mmtype = Get16(req, 15);
    if (mmtype == 0xA038) {
        out.push_back(NetworkInfoV1(sim, a, req));
    } else if (mmtype == 0xA070 || mmtype == 0xA090) {
        // The number is advanced once per reply, so all fragments of one tone map share it. Zero
        // is skipped when the counter wraps.
        if (++a.fragmentSequence == 0)
            a.fragmentSequence = 1;
        for (auto& fragment :
             HpavFragments(ToneMapV1(sim, a, req, mmtype == 0xA090), kFragmentPayload, a.fragmentSequence))
            out.push_back(fragment);
    }
}

Bytes CSimHpav::Version(const CSimAdapter& a, const Bytes& req) {
    Bytes f = Reply(a, req, 0xA001, 313);
    // 253 characters and the terminator make 254 bytes, which fits the length byte and ends at
    // 277, just before the field written there for some Panther devices.
    std::string text = a.firmware.substr(0, 253);
    Put8(f, 20, a.Status(0));
    Put8(f, 21, a.deviceId);
    Put8(f, 22, static_cast<uint8_t>(text.size() + 1));
    PutText(f, 23, text, text.size() + 1);
    if (a.family == Family::Panther && a.deviceId == 0x20)
        Put32(f, 277, 0x001CFCFC);
    return f;
}

Bytes CSimHpav::NetworkInfo(const CSimulator& sim, const CSimAdapter& a, const Bytes& req) {
    // 98 stations make 39 + 15 * 98 = 1509 bytes; one more would pass the 1514 of an Ethernet
    // frame.
    std::vector<Station> list = sim.StationsOf(a);
    if (list.size() > 98)
        list.resize(98);
    const CSimAdapter& cco = sim.CcoOf(a);
    Bytes f = Reply(a, req, 0xA039, 39 + 15 * list.size());
    Put8(f, 20, 1);
    PutBytes(f, 21, a.Nid());
    Put8(f, 28, a.snid);
    Put8(f, 29, sim.TeiOf(a));
    // Comparing addresses of the objects tells whether this adapter is itself the coordinator.
    Put8(f, 30, &cco == &a ? 2 : 0);
    PutMac(f, 31, cco.mac);
    Put8(f, 37, sim.TeiOf(cco));
    Put8(f, 38, static_cast<uint8_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        size_t o = 39 + 15 * i;
        const CSimAdapter* peer = sim.FindByMac(list[i].mac);
        PutMac(f, o, list[i].mac);
        // A station without a simulated adapter has no terminal id of its own, so it gets one from
        // its place in the list: 102 for the entry at index 2.
        Put8(f, o + 6, peer ? sim.TeiOf(*peer) : static_cast<uint8_t>(100 + i));
        PutMac(f, o + 7, FirstBridged(sim, list[i].mac));
        Put8(f, o + 13, static_cast<uint8_t>(std::min(list[i].tx, 255u)));
        Put8(f, o + 14, static_cast<uint8_t>(std::min(list[i].rx, 255u)));
    }
    return f;
}

Bytes CSimHpav::NetworkInfoV1(const CSimulator& sim, const CSimAdapter& a, const Bytes& req) {
    // Entries are 24 bytes here, so 60 stations give 60 + 24 * 60 = 1500 bytes. The rates have 16
    // bits each and are not capped at 255 as in version 0.
    std::vector<Station> list = sim.StationsOf(a);
    if (list.size() > 60)
        list.resize(60);
    const CSimAdapter& cco = sim.CcoOf(a);
    Bytes f = HpavV1VsHeader(GetMac(req, 6), a.mac, 0xA039, kIntellonOui);
    f.resize(60 + 24 * list.size(), 0);
    Put8(f, 22, 1);
    // Counts the bytes from offset 27 to the end: with two stations the frame has 108 bytes and
    // the field holds 81.
    Put16(f, 24, static_cast<uint16_t>(f.size() - 27));
    Put8(f, 26, 0);
    Put8(f, 27, 1);
    PutBytes(f, 28, a.Nid());
    Put8(f, 37, a.snid);
    Put8(f, 38, sim.TeiOf(a));
    Put8(f, 43, &cco == &a ? 2 : 0);
    PutMac(f, 44, cco.mac);
    Put8(f, 50, sim.TeiOf(cco));
    Put8(f, 54, static_cast<uint8_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        size_t o = 60 + 24 * i;
        const CSimAdapter* peer = sim.FindByMac(list[i].mac);
        PutMac(f, o, list[i].mac);
        Put8(f, o + 6, peer ? sim.TeiOf(*peer) : static_cast<uint8_t>(100 + i));
        PutMac(f, o + 10, FirstBridged(sim, list[i].mac));
        Put16(f, o + 16, static_cast<uint16_t>(list[i].tx));
        Put8(f, o + 18, list[i].coupling);
        Put16(f, o + 20, static_cast<uint16_t>(list[i].rx));
    }
    return f;
}

Bytes CSimHpav::ReadModule(const CSimAdapter& a, const Bytes& req) {
    uint8_t module = Get8(req, 20);
    uint16_t length = Get16(req, 22);
    uint32_t offset = Get32(req, 24);
    uint8_t status = 0;
    Bytes data;
    // The first test that fails decides the status. The end is computed in 64 bits, since offset
    // 0xFFFFFF00 plus 0x200 would wrap to 0x100 in 32 and pass the bound.
    if (a.family != Family::Thunder)
        status = kStatusUnsupported;
    else if (module != 2)
        status = kStatusBadModule;
    else if (static_cast<uint64_t>(offset) + length > kMaxPending || length > 1024)
        status = kStatusBadOffset;
    else
        data = GetRange(a.active, offset, length); // the module memory reads zero past the block
    // A failed read carries no data, so its length field is 0. A good one is padded to exactly the
    // requested length.
    data.resize(status ? 0 : length, 0);
    Bytes f = Reply(a, req, 0xA025, 36 + data.size());
    Put8(f, 20, a.Status(status));
    Put8(f, 24, module);
    Put16(f, 26, static_cast<uint16_t>(data.size()));
    Put32(f, 28, offset);
    // The checksum runs over whole 32-bit words; for 10 bytes of data it covers the first 8.
    Put32(f, 32, Checksum32(data, 0, data.size() / 4));
    PutBytes(f, 36, data);
    return f;
}

Bytes CSimHpav::WriteModule(CSimAdapter& a, const Bytes& req) {
    uint8_t module = Get8(req, 20);
    uint16_t length = Get16(req, 22);
    uint32_t offset = Get32(req, 24);
    // The length is compared with what the request really holds before the checksum is looked at,
    // so a truncated write reports a bad length and not a bad checksum.
    Bytes data = GetRange(req, 32, length);
    uint8_t status = 0;
    if (a.family != Family::Thunder)
        status = kStatusUnsupported;
    else if (module != 2)
        status = kStatusBadModule;
    else if (data.size() != length || length > 1024)
        status = kStatusBadLength;
    else if (Checksum32(data, 0, data.size() / 4) != Get32(req, 28))
        status = kStatusBadChecksum;
    else if (static_cast<uint64_t>(offset) + length > kMaxPending)
        status = kStatusBadOffset;
    if (status == 0 && !a.wrongStatus) {
        // The first write starts from a copy of the active block, so bytes that no write touches
        // keep their present values and a partial update still yields a complete block.
        if (a.pending.empty())
            a.pending = a.active;
        PutBytes(a.pending, offset, data);
    }
    Bytes f = Reply(a, req, 0xA021, 29);
    Put8(f, 20, a.Status(status));
    Put8(f, 21, module);
    Put16(f, 23, length);
    Put32(f, 25, offset);
    return f;
}

Bytes CSimHpav::Commit(CSimAdapter& a, const Bytes& req, uint64_t now) {
    uint8_t selector = Get8(req, 20);
    uint8_t status = 0;
    // Without a preceding write the active block itself is checked and stored.
    Bytes block = a.pending.empty() ? a.active : a.pending;
    if (a.family != Family::Thunder) {
        status = kStatusUnsupported;
    } else if ((selector & 0x0F) != 2) {
        status = kStatusBadModule;
    } else {
        // A parameter block is stored only when its own length and checksum are right.
        size_t length = Get16(block, 4);
        // The whole block has to sum to zero, because its own checksum word is part of the sum.
        // Anything behind the declared length is cut off before storing.
        if (length < 1024 || length > block.size() || length % 4 != 0 ||
            Checksum32(block, 0, length / 4) != 0)
            status = kStatusInvalidPib;
        else
            block.resize(length);
    }
    Bytes f = Reply(a, req, 0xA029, 22);
    Put8(f, 20, a.Status(status));
    Put8(f, 21, selector);
    // Only stored is replaced here, and it has to be set before the restart begins. The reply is
    // already built at this point.
    if (status == 0 && !a.wrongStatus) {
        a.stored = block;
        ++a.commits;
        a.StartReboot(now, false);
    }
    return f;
}

Bytes CSimHpav::SetKey(CSimulator& sim, CSimAdapter& a, const Bytes& req) {
    Bytes nmk = GetRange(req, 21, 16);
    Bytes dak = GetRange(req, 44, 16);
    CMACAddress remote = GetMac(req, 38);
    if (!a.wrongStatus) {
        CSimAdapter* target = nullptr;
        bool zeroDak = std::all_of(dak.begin(), dak.end(), [](uint8_t b) { return b == 0; });
        // A device key other than this adapter's own selects the adapter that has it, whatever the
        // remote address says. Otherwise the key is set locally if the remote address is empty,
        // broadcast or this adapter's, or if the device key is zero. With its own device key and a
        // foreign remote address no adapter changes, yet the reply is the same.
        if (!zeroDak && dak != a.Dak())
            target = sim.FindByDak(dak); // pairing: the adapter with that device key joins
        else if (!remote || remote.IsBroadcast() || remote == a.mac || zeroDak)
            target = &a;
        if (target && nmk.size() == 16)
            target->SetNmk(nmk);
    }
    return StatusReply(a, req, 0xA051, 21);
}

Bytes CSimHpav::Attributes(const CSimAdapter& a, const Bytes& req) {
    Bytes f = Reply(a, req, 0xA069, 147);
    std::vector<uint32_t> v = FirmwareNumbers(a.firmware);
    Put16(f, 20, a.Status(0));
    Put32(f, 22, Get32(req, 20));
    Put8(f, 26, Get8(req, 24));
    // The attribute data runs from 29 to the end of the frame: 147 - 29 = 118.
    Put16(f, 27, 118);
    PutText(f, 29, ChipName(a.firmware), 16);
    PutText(f, 45, a.family == Family::Panther ? "MAC" : "INT6000-MAC", 16);
    // major, minor, sub, build number, and the field between sub and build
    bool panther = a.family == Family::Panther;
    // Panther firmware has the last two numbers the other way round: 2, 3, 0, 1, 7 is sent as 2,
    // 3, 0, 7, 1, while 5, 1, 5106, 2, 1234 keeps its order on other families.
    uint32_t order[5] = {v[0], v[1], v[2], panther ? v[4] : v[3], panther ? v[3] : v[4]};
    for (size_t i = 0; i < 5; ++i)
        Put32(f, 61 + 4 * i, order[i]);
    PutText(f, 81, "20240101", 8);
    PutText(f, 89, "CS", 12);
    Put8(f, 101, 0);
    Put8(f, 103, 1);
    Put8(f, 141, a.securityLevel);
    return f;
}

Bytes CSimHpav::LinkStatistics(const CSimulator& sim, const CSimAdapter& a, const Bytes& req) {
    uint8_t direction = Get8(req, 21);
    CMACAddress peerMac = GetMac(req, 23);
    const std::vector<Station> stations = sim.StationsOf(a);
    // The result points into stations, which therefore has to live until the end of the method.
    const Station* peer = FindStation(stations, peerMac);
    // Selector 0xFC with the null peer asks for all peers: their rates summed.
    Station all;
    if (Get8(req, 22) == kLinkSelectorAll && peerMac == CMACAddress::Null()) {
        for (auto& s : stations) {
            all.tx += s.tx;
            all.rx += s.rx;
        }
        peer = &all;
    }
    // The transmit part takes 40 bytes and the receive part 247 after the 24-byte start: 64, 271,
    // or 311 for both. A direction above 2 also gets 311 bytes, but with an error status and no
    // counters.
    size_t size = direction == 0 ? 64 : direction == 1 ? 271 : 311;
    Bytes f = Reply(a, req, 0xA031, size);
    Put8(f, 20, a.Status(peer && direction <= 2 ? 0 : kStatusUnknownPeer));
    Put8(f, 21, direction);
    Put8(f, 22, Get8(req, 22));
    if (!peer || direction > 2)
        return f;
    // Writes the low word first, so the value is split the same way at every offset.
    auto put64 = [&](size_t off, uint64_t v) {
        Put32(f, off, static_cast<uint32_t>(v));
        Put32(f, off + 4, static_cast<uint32_t>(v >> 32));
    };
    if (direction == 0 || direction == 2) {
        // Just one of these depends on the peer: a rate of 100 shows as 98100.
        uint64_t tx[5] = {10000, 20, 5, 98000 + peer->tx, 2000};
        for (size_t i = 0; i < 5; ++i)
            put64(24 + 8 * i, tx[i]);
    }
    if (direction >= 1) {
        // The receive part starts at 24 when alone and at 64 when the transmit part precedes it;
        // all its offsets are relative to this.
        size_t rx = direction == 1 ? 24 : 64;
        uint64_t counters[6] = {10000, 20, 99000 + peer->rx, 1000, 1000000000ull, 1000000ull};
        for (size_t i = 0; i < 6; ++i)
            put64(rx + 8 * i, counters[i]);
        Put8(f, rx + 48, 1);
        Put8(f, rx + 49, static_cast<uint8_t>(std::min(peer->rx, 255u)));
        put64(rx + 50, 5000);
        put64(rx + 58, 10);
    }
    return f;
}

Bytes CSimHpav::ToneMap(const CSimulator& sim, const CSimAdapter& a, const Bytes& req, bool rx) {
    const std::vector<Station> stations = sim.StationsOf(a);
    const Station* peer = FindStation(stations, GetMac(req, 20));
    uint8_t slot = Get8(req, 26);
    Bytes f = Reply(a, req, rx ? 0xA091 : 0xA071, rx ? 605 : 603);
    // Slots count from zero, so with three tone maps slot 3 is refused. A refused request still
    // gets a frame of full length, with the carriers left zero.
    bool ok = peer && slot < a.toneMaps;
    Put8(f, 20, a.Status(ok ? 0 : kStatusUnknownPeer));
    Put8(f, 21, slot);
    Put8(f, 22, static_cast<uint8_t>(a.toneMaps));
    if (!ok)
        return f;
    Put16(f, 23, static_cast<uint16_t>(kToneCarriersV0));
    PutCarriers(f, 25, kToneCarriersV0, rx ? peer->rx : peer->tx);
    if (rx) {
        // The carriers end at 25 + 578 = 603, and these receive fields follow directly.
        Put8(f, 603, 2);
        Put8(f, 604, 30);
    }
    return f;
}

Bytes CSimHpav::ToneMapV1(const CSimulator& sim, const CSimAdapter& a, const Bytes& req, bool rx) {
    const std::vector<Station> stations = sim.StationsOf(a);
    const Station* peer = FindStation(stations, GetMac(req, 26));
    uint8_t slot = Get8(req, 32);
    bool ok = peer && slot < a.toneMaps;
    // The receive form has four more bytes before its carriers, holding the fields at 44 and 46.
    // In the transmit form the carriers already start at 44.
    size_t data = rx ? 48 : 44;
    Bytes f = HpavV1VsHeader(GetMac(req, 6), a.mac, rx ? 0xA091 : 0xA071, kIntellonOui);
    // A refused request gets the short frame without carriers. A full one has up to 48 + 1440 =
    // 1488 bytes, which VendorV1 cuts into fragments.
    f.resize(ok ? data + kToneCarriersV1 / 2 : data, 0);
    Put8(f, 22, a.Status(ok ? 0 : kStatusUnknownPeer));
    Put8(f, 34, slot);
    Put8(f, 35, 0);
    Put8(f, 36, static_cast<uint8_t>(a.toneMaps));
    if (!ok)
        return f;
    Put16(f, 38, static_cast<uint16_t>(kToneCarriersV1));
    if (rx) {
        Put8(f, 44, 2);
        Put8(f, 46, 30);
    }
    PutCarriers(f, data, kToneCarriersV1, rx ? peer->rx : peer->tx);
    return f;
}

Bytes CSimHpav::Probe(const CSimulator& sim, const CSimAdapter& a, const Bytes& req) {
    const CSimAdapter& cco = sim.CcoOf(a);
    // Reports exactly one network, the adapter's own, as a 29-byte entry behind the 24-byte start.
    Bytes f = StatusReply(a, req, 0xA0B5, 24 + 29);
    Put8(f, 21, 1);
    Put8(f, 22, a.snid);
    Put8(f, 23, 1);
    PutBytes(f, 24, a.Nid());
    Put8(f, 31, a.snid);
    Put8(f, 32, 0);
    Put8(f, 33, 1);
    Put8(f, 34, &cco == &a ? 2 : 0);
    Put16(f, 35, 100);
    PutMac(f, 37, cco.mac);
    Put16(f, 43, static_cast<uint16_t>(a.defaultTx));
    Put8(f, 45, 1);
    return f;
}

Bytes CSimHpav::ModuleOperation(CSimAdapter& a, const Bytes& req, uint64_t now) {
    uint16_t op = Get16(req, 25);
    // Writes the part common to all operations. The length at 31 counts from the operation code at
    // 29, so a 52-byte reply holds 23 there, and the request's value at 29 is echoed at 33.
    auto header = [&](size_t size, uint16_t status) {
        Bytes f = Reply(a, req, 0xA0B1, size);
        Put16(f, 20, a.Status(static_cast<uint8_t>(status)));
        Put8(f, 28, 1);
        Put16(f, 29, op);
        Put16(f, 31, static_cast<uint16_t>(size - 29));
        Put32(f, 33, Get32(req, 29));
        return f;
    };
    if (op == 0x0000 || op == 0x0001) {
        uint16_t module = Get16(req, 33);
        uint16_t sub = Get16(req, 35);
        uint16_t length = Get16(req, 37);
        uint32_t offset = Get32(req, 39);
        // Operation 1 reads the stored block and operation 0 the active one; the two can differ
        // after a commit.
        const Bytes& store = op == 1 ? a.stored : a.active;
        uint16_t status = 0;
        Bytes data;
        // An offset equal to the block size is accepted and returns no data, so a reader can run
        // up to the end. The length at 41 states what was really read, at most 1400 bytes.
        if (module != kPantherNvmModule || sub != 0)
            status = kStatusBadModule;
        else if (offset > store.size())
            status = kStatusBadOffset;
        else
            data = GetRange(store, offset, std::min<size_t>(length, kModOpChunk));
        Bytes f = header(47 + data.size(), status);
        Put16(f, 37, module);
        Put16(f, 39, sub);
        Put16(f, 41, static_cast<uint16_t>(data.size()));
        Put32(f, 43, offset);
        PutBytes(f, 47, data);
        return f;
    }
    // The remaining operations carry a session number where the read operations have module and
    // sub, so this is read only after those have returned.
    uint32_t session = Get32(req, 33);
    if (op == 0x0010) {
        size_t n = Get8(req, 37);
        std::vector<CSimAdapter::SessionModule> modules;
        std::vector<uint16_t> statuses;
        uint16_t status = 0;
        for (size_t i = 0; i < n; ++i) {
            CSimAdapter::SessionModule m;
            m.id = Get16(req, 38 + 12 * i);
            m.sub = Get16(req, 40 + 12 * i);
            m.length = Get32(req, 42 + 12 * i);
            m.checksum = Get32(req, 46 + 12 * i);
            // Entry i ends at 50 + 12 * i, so the second one needs a request of 62 bytes. The 1
            // MiB limit bounds the buffer allocated from a length the request supplies.
            bool ok = m.id == kPantherNvmModule && m.sub == 0 && m.length <= (1u << 20) &&
                      req.size() >= 50 + 12 * i;
            statuses.push_back(ok ? 0 : 1);
            if (!ok)
                status = 1;
            // The buffer has its full declared size from the start, so chunks may arrive in any
            // order, and parts never written stay zero.
            m.data.assign(ok ? m.length : 0, 0);
            modules.push_back(m);
        }
        // One bad entry refuses the whole request and leaves an earlier session as it was. The
        // reply still lists a status for each entry.
        if (status == 0 && !a.wrongStatus) {
            a.session = session;
            a.sessionOpen = true;
            a.sessionModules = modules;
        }
        Bytes f = header(42 + 4 * n, status);
        Put32(f, 37, session);
        Put8(f, 41, static_cast<uint8_t>(n));
        for (size_t i = 0; i < n; ++i)
            Put16(f, 42 + 4 * i, statuses[i]);
        return f;
    }
    if (op == 0x0011) {
        uint8_t index = Get8(req, 37);
        uint16_t module = Get16(req, 38);
        uint16_t sub = Get16(req, 40);
        uint16_t length = Get16(req, 42);
        uint32_t offset = Get32(req, 44);
        Bytes data = GetRange(req, 48, length);
        uint16_t status = 0;
        // The chunk has to name the open session and repeat the id and sub of the module at its
        // index. As it must also end within the declared length, writing it never enlarges the
        // buffer.
        if (!a.sessionOpen || session != a.session || index >= a.sessionModules.size() ||
            a.sessionModules[index].id != module || a.sessionModules[index].sub != sub ||
            data.size() != length || length > kModOpChunk ||
            static_cast<uint64_t>(offset) + length > a.sessionModules[index].length)
            status = 1;
        else if (!a.wrongStatus)
            PutBytes(a.sessionModules[index].data, offset, data);
        Bytes f = header(52, status);
        Put32(f, 37, session);
        Put8(f, 41, index);
        Put16(f, 42, module);
        Put16(f, 44, sub);
        Put16(f, 46, length);
        Put32(f, 48, offset);
        return f;
    }
    if (op == 0x0012) {
        uint16_t status = a.sessionOpen && session == a.session ? 0 : 1;
        std::vector<uint16_t> statuses;
        // Each module is judged even when the session number is wrong, so the reply has a status
        // for all of them. A module passes when its checksum matches the one announced at opening
        // and its image chain parses.
        for (auto& m : a.sessionModules) {
            std::vector<CSimNvmChain::Image> images;
            bool ok = (m.length ? Checksum32(m.data, 0, m.length / 4) : 0u) == m.checksum &&
                      CSimNvmChain::Parse(m.data, images);
            statuses.push_back(ok ? 0 : 1);
            if (!ok)
                status = 1;
        }
        Bytes f = header(46 + 4 * statuses.size(), status);
        Put32(f, 37, session);
        Put8(f, 45, static_cast<uint8_t>(statuses.size()));
        for (size_t i = 0; i < statuses.size(); ++i)
            Put16(f, 46 + 4 * i, statuses[i]);
        // Nothing is stored unless the session and every module passed.
        if (status == 0 && !a.wrongStatus) {
            for (auto& m : a.sessionModules)
                a.stored = m.data;
            ++a.commits;
            a.StartReboot(now, false);
        }
        // The session ends whatever the outcome, so after a failed commit the modules have to be
        // announced and sent again.
        a.sessionOpen = false;
        return f;
    }
    return {};
}

} // namespace sim
