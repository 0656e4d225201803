/*
 * Answers the management requests a G.hn adapter receives. Answer unpacks the frame, handles
 * either a topology question or a parameter list, and sends the confirm through Frames, which cuts
 * it into segments. ReadList and BuildList are each other's inverse and hold the list format with
 * its optional encryption; Param supplies the values. A restart asked for in a list starts only
 * after the confirm has been put out.
 */
#include "SimGhn.h"

#include "CSimulator.h"
#include "SimFrame.h"
#include "SimKeys.h"

namespace sim {

namespace {

// BuildList puts these bytes at the head of each list, and ReadList refuses a list without them.
const uint8_t kMagic[5] = {0x9D, 0x13, 0x00, 0x00, 0x00};
// With the 22 header bytes this makes 1514, a full Ethernet frame without its check sequence.
const size_t kSegmentPayload = 1492;

void AppendTl(Bytes& b, uint8_t type, size_t length) {
    b.push_back(type);
    b.push_back(static_cast<uint8_t>(length));
    b.push_back(static_cast<uint8_t>(length >> 8));
}

// The length counts the flag and type bytes but not itself: 4 bytes of content give a length of 6
// and take 8 bytes in the list.
void AppendField(Bytes& b, uint8_t flag, uint8_t type, const Bytes& content) {
    size_t n = content.size() + 2;
    b.push_back(static_cast<uint8_t>(n));
    b.push_back(static_cast<uint8_t>(n >> 8));
    b.push_back(flag);
    b.push_back(type);
    b.insert(b.end(), content.begin(), content.end());
}

// Moves p past the field only on success. The end given must not exceed b's size, since bytes are
// then read without the zero-fill of Get8.
bool ReadField(const Bytes& b, size_t& p, size_t end, uint8_t& flag, uint8_t& type, Bytes& content) {
    if (p + 2 > end)
        return false;
    size_t n = Get16(b, p);
    // A length below 2 has no room for flag and type and would turn the content range around.
    if (n < 2 || p + 2 + n > end)
        return false;
    flag = b[p + 2];
    type = b[p + 3];
    content.assign(b.begin() + static_cast<long>(p + 4), b.begin() + static_cast<long>(p + 2 + n));
    p += 2 + n;
    return true;
}

void AppendLE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendMac(Bytes& b, const CMACAddress& mac) {
    for (int i = 0; i < 6; ++i)
        b.push_back(mac[i]);
}

} // namespace

// A configured value goes before a computed one, and as Answer stores set values in the same map,
// a value that was set is what later reads return. False means the adapter does not know the name.
bool CSimGhn::Param(const CSimulator& sim, const CSimAdapter& a, const std::string& name, GhnParam& param) {
    auto configured = a.ghnParams.find(name);
    if (configured != a.ghnParams.end()) {
        param = configured->second;
        return true;
    }
    // What the adapter knows of its domain: its peers with the rates towards them (in
    // units of 32 kbit/s after error correction), the domain master and its address.
    const bool tx = name == "DIDMNG.GENERAL.ACTUAL_TX_BPS" || name == "DIDMNG.GENERAL.TX_BPS";
    const bool rx = name == "DIDMNG.GENERAL.ACTUAL_RX_BPS" || name == "DIDMNG.GENERAL.RX_BPS";
    param = GhnParam();
    if (name == "DIDMNG.GENERAL.MACS" || tx || rx) {
        param.type = name == "DIDMNG.GENERAL.MACS" ? 8 : 6;
        // Addresses and rates come from the same walk over StationsOf, so the n-th rate belongs to
        // the n-th address while that order holds.
        for (const Station& s : sim.StationsOf(a)) {
            if (param.type == 8)
                AppendMac(param.value, s.mac);
            else
                AppendLE32(param.value, (tx ? s.tx : s.rx) * 1000u / 32u);
        }
    } else if (name == "NODE.GENERAL.AUTOMATIC_MASTER") {
        param.type = 7;
        param.value.push_back(a.cco ? 1 : 0);
    } else if (name == "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR") {
        param.type = 8;
        AppendMac(param.value, sim.CcoOf(a).mac);
    } else if (name == "TCPIP.IPV4.IP_ADDRESS" && a.ip) {
        // Without an address the name counts as unknown. The bytes go out highest first:
        // 0x0A0B0C0D gives 0A 0B 0C 0D.
        param.type = 9;
        for (int shift = 24; shift >= 0; shift -= 8)
            param.value.push_back(static_cast<uint8_t>(a.ip >> shift));
    } else {
        return false;
    }
    return true;
}

// Without a 32-byte key the list stays in clear text and the 0x20 entry keeps its length of 1.
// With a key, all that follows the 0x20 entry is enciphered and becomes part of it.
Bytes CSimGhn::BuildList(const std::vector<Entry>& entries, const Bytes& key) {
    Bytes list;
    AppendTl(list, 0x00, 5);
    list.insert(list.end(), kMagic, kMagic + 5);
    AppendTl(list, 0x20, 1);
    // Remembers where the two length bytes of the 0x20 entry lie, because the enciphered size is
    // known only at the end.
    size_t modelLength = list.size() - 2;
    list.push_back(0);
    size_t section = list.size();
    for (auto& e : entries) {
        Bytes body;
        // Types 0x26 and 0x27 have no name; 0x21, 0x22 and 0x24 carry a value after the name;
        // others such as 0x23 and 0x25 carry the name alone.
        if (e.type != 0x26 && e.type != 0x27)
            AppendField(body, 1, 0x0A, Bytes(e.name.begin(), e.name.end()));
        if (e.type == 0x21 || e.type == 0x22 || e.type == 0x24)
            AppendField(body, e.flag, e.valueType, e.value);
        if (e.type == 0x27)
            body.push_back(0);
        AppendTl(list, e.type, body.size());
        list.insert(list.end(), body.begin(), body.end());
    }
    if (key.size() != 32)
        return list;
    // Pads to the 8-byte block with 1 to 8 zeros, never none: 13 bytes get 3, and 16 get another
    // 8. The zeros cannot be told from data, so the reader needs the unpadded length from outside
    // the list.
    size_t pad = 8 - (list.size() - section) % 8;
    list.insert(list.end(), pad, 0);
    Bytes enciphered(list.begin() + static_cast<long>(section), list.end());
    GhnEncrypt(key, enciphered);
    std::copy(enciphered.begin(), enciphered.end(), list.begin() + static_cast<long>(section));
    // The 1 counts the zero byte that precedes the enciphered section.
    Put16(list, modelLength, static_cast<uint16_t>(enciphered.size() + 1));
    return list;
}

// The declared length is that of the list before padding and matters only for an enciphered list.
// On failure, entries may already hold what was read up to that point, so callers must drop it.
bool CSimGhn::ReadList(const Bytes& raw, size_t declared, const Bytes& key, std::vector<Entry>& entries) {
    Bytes b = raw;
    size_t end = b.size();
    size_t declaredEnd = declared < end ? declared : end;
    size_t p = 0;
    if (end < 8 || b[0] != 0x00 || Get16(b, 1) != 5 || !std::equal(kMagic, kMagic + 5, b.begin() + 3))
        return false;
    p = 8;
    if (p + 4 > end || b[p] != 0x20)
        return false;
    size_t modelLength = Get16(b, p + 1);
    // An enciphered list is recognised by a 0x20 entry that reaches to the end of the data; in
    // clear text its length is 1.
    bool enveloped = modelLength == end - (p + 3);
    if (modelLength != 1 && !enveloped)
        return false;
    p += 4;
    if (enveloped) {
        Bytes section(b.begin() + static_cast<long>(p), b.end());
        if (section.size() % 8 != 0 || p > declaredEnd || key.size() != 32 || !GhnDecrypt(key, section))
            return false;
        std::copy(section.begin(), section.end(), b.begin() + static_cast<long>(p));
        // Cuts off the padding, which would otherwise be read as further entries.
        end = declaredEnd;
    }
    while (p + 3 <= end) {
        Entry e;
        e.type = b[p];
        size_t length = Get16(b, p + 1);
        size_t body = p + 3;
        if (body + length > end)
            return false;
        size_t q = body;
        uint8_t flag = 0, type = 0;
        Bytes content;
        if (e.type == 0x26 || e.type == 0x27) {
            entries.push_back(e);
            p = body + length;
            continue;
        }
        if (!ReadField(b, q, body + length, flag, type, content) || flag != 1 || type != 0x0A)
            return false;
        e.name.assign(content.begin(), content.end());
        if (e.type == 0x21 || e.type == 0x22 || e.type == 0x24) {
            if (!ReadField(b, q, body + length, e.flag, e.valueType, e.value))
                return false;
        }
        // The fields must fill the entry exactly; bytes left over make the whole list invalid.
        if (q != body + length)
            return false;
        entries.push_back(e);
        p = body + length;
    }
    // One or two stray bytes at the end are too few for another entry and count as an error.
    return p == end;
}

std::vector<Bytes> CSimGhn::Frames(const CMACAddress& dst, const CMACAddress& src, uint16_t opcode,
                                   uint16_t sequence, const Bytes& payload) {
    // An empty payload still makes one frame. The segment byte has four bits for the last index,
    // so an answer carries at most 16 segments, or 23872 bytes.
    size_t count =
        payload.size() <= kSegmentPayload ? 1 : (payload.size() + kSegmentPayload - 1) / kSegmentPayload;
    if (count > 16)
        count = 16;
    std::vector<Bytes> frames;
    for (size_t k = 0; k < count; ++k) {
        size_t from = k * kSegmentPayload;
        size_t to = count == 1 ? payload.size() : std::min(payload.size(), from + kSegmentPayload);
        Bytes f = EthHeader(dst, src, kEtherGhn);
        size_t length = to - from;
        Put8(f, 14, static_cast<uint8_t>(length));
        // Length and opcode have 12 bits each and share this byte. Length 1492 (0x5D4) with opcode
        // 0x161 gives D4, 15, 16 in bytes 14 to 16.
        Put8(f, 15, static_cast<uint8_t>(((length >> 8) & 0x0F) | ((opcode & 0x0F) << 4)));
        Put8(f, 16, static_cast<uint8_t>(opcode >> 4));
        Put8(f, 17, 0);
        // Index in the high four bits and last index in the low four, the reverse of
        // HpavFragments: three segments carry 0x02, 0x12 and 0x22.
        Put8(f, 18, count == 1 ? 0 : static_cast<uint8_t>((k << 4) | (count - 1)));
        Put16(f, 19, sequence);
        Put8(f, 21, 0x10);
        f.insert(f.end(), payload.begin() + static_cast<long>(from), payload.begin() + static_cast<long>(to));
        frames.push_back(f);
    }
    return frames;
}

// Goes out under the HomePlug AV ethertype with a zero OUI, not under the G.hn one, and is a
// broadcast.
Bytes CSimGhn::CoexAnnouncement(const CSimAdapter& a) {
    static const uint8_t zeroOui[3] = {0, 0, 0};
    Bytes f = HpavVsHeader(CMACAddress::Broadcast(), a.mac, 0xA000, zeroOui);
    Put32(f, 20, 0x0006E816);
    return f;
}

void CSimGhn::Answer(CSimulator& sim, CSimAdapter& a, const Bytes& req, uint64_t now,
                     std::vector<Bytes>& out) {
    // 22 header bytes and 11 of request fields make 33. A request split into segments is not put
    // together but ignored.
    if (req.size() < 33 || Get8(req, 18) != 0)
        return;
    size_t length = Get8(req, 14) | ((Get8(req, 15) & 0x0F) << 8);
    uint16_t opcode = static_cast<uint16_t>((Get8(req, 15) >> 4) | (Get8(req, 16) << 4));
    // The length field decides, not the frame size, so padding behind a short frame is left out.
    // Below 11 the subtraction for the value would wrap around.
    if (req.size() < 22 + length || length < 11)
        return;
    uint8_t type = Get8(req, 22);
    uint16_t valueLength = Get16(req, 29);
    uint16_t transaction = Get16(req, 31);
    Bytes value = GetRange(req, 33, length - 11);
    Bytes payload;
    Put8(payload, 0, type);
    // Bytes 1 and 2 stay zero until the length of the value is known; the value itself starts at
    // 5.
    Put16(payload, 3, transaction);
    bool reset = false;
    bool factoryReset = false;

    if (opcode == 0x160 && type == 2) {
        // Topology: the other stations of the domain, then what is bridged behind this one
        // (the asking host included when the adapter is attached to its segment).
        std::vector<CMACAddress> remote, local;
        for (auto& other : sim.Adapters())
            if (other.get() != &a && other->family == Family::Ghn && sim.SameNetwork(a, *other))
                remote.push_back(other->mac);
        local = a.bridged;
        if (a.local)
            local.push_back(GetMac(req, 6));
        Bytes v;
        Put8(v, 0, 0x10);
        // Counts from byte 3: the 0x1E, the two table sizes and 7 bytes for each address. Two
        // remote and one local station give 24, and 27 bytes in all.
        Put16(v, 1, static_cast<uint16_t>(3 + 7 * (remote.size() + local.size())));
        Put8(v, 3, 0x1E);
        Put8(v, 4, static_cast<uint8_t>(remote.size()));
        Put8(v, 5, static_cast<uint8_t>(local.size()));
        size_t o = 6;
        for (auto* table : {&remote, &local})
            for (auto& mac : *table) {
                Put8(v, o, 0);
                PutMac(v, o + 1, mac);
                o += 7;
            }
        Put16(payload, 1, static_cast<uint16_t>(v.size()));
        PutBytes(payload, 5, v);
    } else if ((opcode == 0x160 || opcode == 0x162) && type == 3) {
        std::vector<Entry> asked;
        std::vector<Entry> answer;
        bool readable = ReadList(value, valueLength, a.ghnKey, asked);
        // An unreadable list is handled as one without entries, so nothing in it takes effect.
        for (auto& e : readable ? asked : std::vector<Entry>()) {
            if (opcode == 0x160 && e.type == 0x27) {
                // Lists the names in the map only; values that Param computes can be read by name
                // but do not appear here.
                for (auto& p : a.ghnParams)
                    answer.push_back(Entry{0x25, p.first, 0, 0, {}});
            } else if (opcode == 0x160 && e.type == 0x23) {
                GhnParam p;
                // An unknown name gets no entry in the answer, while a parameter marked as failed
                // gets one with flag 2.
                if (Param(sim, a, e.name, p))
                    answer.push_back(
                        Entry{0x24, e.name, static_cast<uint8_t>(p.failed ? 2 : 0), p.type, p.value});
            } else if (opcode == 0x162 && e.type == 0x21) {
                // A configured wrong status refuses every set: nothing is stored, no side effect
                // happens, and the entry reports 1.
                bool ok = !a.wrongStatus;
                if (ok) {
                    a.ghnParams[e.name] = GhnParam{e.valueType, e.value, false};
                    std::string text(e.value.begin(), e.value.end());
                    // The action names work as switches that fire on a nonzero first byte. Leaving
                    // the domain sets a network name made from the adapter's own address, so that
                    // it no longer shares the old one.
                    bool on = !e.value.empty() && e.value[0] != 0;
                    if (e.name == "NODE.GENERAL.DEVICE_NAME")
                        a.userName = text;
                    else if (e.name == "NODE.GENERAL.DOMAIN_NAME")
                        a.network = text;
                    else if (e.name == "PAIRING.GENERAL.LEAVE_SECURE_DOMAIN" && on)
                        a.network = "left:" + a.mac.ToString("");
                    else if (e.name == "CONNECTIVITYFB.GENERAL.IDENTIFY_DEVICE" && on)
                        ++a.gpioEvents;
                    else if (e.name == "FACTORYRESET.GENERAL.FORCE_RESET" && on)
                        factoryReset = true;
                    else if (e.name == "SYSTEM.GENERAL.HW_RESET" && on)
                        reset = true;
                }
                answer.push_back(Entry{0x22, e.name, 2, 5, Bytes{static_cast<uint8_t>(ok ? 0 : 1), 0, 0, 0}});
            }
        }
        // What the adapter cannot read it answers with an empty list under its own key,
        // which a reader holding another key cannot read either.
        answer.push_back(Entry{0x26, "", 0, 0, {}});
        Bytes list = BuildList(answer, a.ghnKey);
        size_t plain = list.size();
        if (a.ghnKey.size() == 32) {
            // Builds the list again without the key just to measure it. The length field gets this
            // unpadded size, which ReadList takes as declared, while the payload carries the
            // longer enciphered bytes.
            Bytes unpadded = BuildList(answer, Bytes());
            plain = unpadded.size();
        }
        Put16(payload, 1, static_cast<uint16_t>(plain));
        PutBytes(payload, 5, list);
    } else {
        return;
    }
    // Each confirm has the opcode of its request plus one: 0x160 is answered by 0x161 and 0x162 by
    // 0x163.
    uint16_t confirm = static_cast<uint16_t>(opcode + 1);
    // The sequence number goes up once per answer, so all segments of one answer share it.
    for (auto& f : Frames(GetMac(req, 6), a.mac, confirm, a.ghnSequence++, payload))
        out.push_back(f);
    // Comes after the frames so that the asking host still gets its confirm. If one list asks for
    // both kinds of reset, the factory reset wins.
    if (factoryReset) {
        a.ghnParams = a.ghnFactory;
        // The network follows the factory domain name; without one among the factory values the
        // adapter stays in its present network.
        auto it = a.ghnParams.find("NODE.GENERAL.DOMAIN_NAME");
        if (it != a.ghnParams.end())
            a.network.assign(it->second.value.begin(), it->second.value.end());
        a.StartReboot(now, true);
    } else if (reset) {
        a.StartReboot(now, false);
    }
}

} // namespace sim
