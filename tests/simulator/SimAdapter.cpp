/*
 * Keeps the state of one simulated powerline adapter, from its configuration to its restarts.
 * Apply takes one key and value at a time, and Finish then fills in what was left unset and, for
 * the families with a parameter block, builds that block. Three copies of it exist from then on:
 * the active one that is read, the stored one that a restart makes active, and the factory one
 * that a factory reset puts into the stored one. Apply also works on a finished adapter, where a
 * changed name or key is patched into the active and stored copies. Whatever writes the active
 * copy has to call ActiveChanged afterwards, because the keys read from it are cached.
 */
#include "SimAdapter.h"

#include "SimKeys.h"
#include "SimNvmChain.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

const size_t kThunderPibSize = 16352;
const size_t kPantherPibSize = 20480;
// The least that image 0 gets, even when the configured file length leaves less room than this.
const size_t kPantherImage0Size = 512;
const uint32_t kPantherImage0Type = 1;
const size_t kMaxNvmSize = 16u << 20;

// Offsets inside a parameter block.
const size_t kPibLength = 4;
const size_t kPibRevision = 6;
const size_t kPibChecksum = 8;
const size_t kPibMac = 12;
const size_t kPibDak = 18;
// The fields from here on sit close together: 36 + 64 is 100, where the NMK starts, 100 + 16 is
// 116, where the user name starts, and 116 + 64 is 180. A field written longer than its width runs
// into the next one.
const size_t kPibMftHfid = 36;
const size_t kPibNmk = 100;
const size_t kPibUserHfid = 116;
const size_t kPibAvlnHfid = 180;
const size_t kPibNid = 248;
// Lies beyond the 16352 bytes of a Thunder block, so BuildPantherChain alone writes it: 19394 + 64
// is 19458, within 20480.
const size_t kPibSerial = 19394;

// Base 0 lets strtoul choose the notation: "0x20" is 32, "32" is 32 and "010" is octal 8. Text
// after the digits, an empty string or a value above max is refused, and out is written on success
// alone.
bool Number(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // strtoul takes a minus sign and wraps the value round to a large positive one, so the sign is
    // looked for in the text itself.
    if (*end != '\0' || v > max || text[0] == '-')
        return false;
    out = v;
    return true;
}

// A number of at most `max` into `field`, which is left as it was when the text is no such number.
template <class T>
bool NumberInto(const std::string& text, unsigned long max, T& field) {
    unsigned long n = 0;
    if (!Number(text, max, n))
        return false;
    // The cast keeps the value intact as long as max fits T, so a caller has to pass a limit
    // within the range of its field.
    field = static_cast<T>(n);
    return true;
}

// A dotted IPv4 address, as its four bytes in order.
bool ParseIpv4(const std::string& text, uint8_t (&bytes)[4]) {
    unsigned a, b, c, d;
    char tail;
    // The fifth conversion catches trailing text: four good numbers followed by "x" make sscanf
    // return 5, and three numbers make it return 3. Exactly 4 is accepted.
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255)
        return false;
    bytes[0] = static_cast<uint8_t>(a);
    bytes[1] = static_cast<uint8_t>(b);
    bytes[2] = static_cast<uint8_t>(c);
    bytes[3] = static_cast<uint8_t>(d);
    return true;
}

// What follows the first word of `text`: that word goes to `first`, the rest without the
// one space that separates them.
std::string SplitFirstWord(const std::string& text, std::string& first) {
    std::istringstream in(text);
    in >> first;
    std::string rest;
    std::getline(in, rest);
    // One space goes and further ones stay as part of the value: "37  Hall" yields "37" and "
    // Hall".
    if (!rest.empty() && rest[0] == ' ')
        rest.erase(0, 1);
    return rest;
}

// Runs of white space count as one separator, and empty text gives an empty list, so callers check
// the size before they index.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// Empty text counts as on, so a key written without a value switches its setting on. With an
// unknown word out keeps its old value.
bool OnOff(const std::string& text, bool& out) {
    if (text == "on" || text == "yes" || text == "1" || text.empty()) {
        out = true;
        return true;
    }
    if (text == "off" || text == "no" || text == "0") {
        out = false;
        return true;
    }
    return false;
}

bool ParseMac(const std::string& text, CMACAddress& mac) {
    Bytes b;
    if (!ParseHex(text, 6, b))
        return false;
    mac = CMACAddress(b.data());
    return true;
}

// Takes "up" or "down", then optionally a speed and "full" or "half", as in "up 1000 full". Words
// that are left out keep what the port already has.
bool ParseEth(const std::string& value, EthPort& port) {
    auto w = Words(value);
    if (w.empty() || (w[0] != "up" && w[0] != "down"))
        return false;
    port.up = w[0] == "up";
    // Starts from the present speed, so a lone "down" passes through the assignment below without
    // changing it.
    unsigned long speed = port.speed;
    if (w.size() > 1 && (!Number(w[1], 10000, speed) || (speed != 10 && speed != 100 && speed != 1000)))
        return false;
    port.speed = static_cast<unsigned>(speed);
    if (w.size() > 2) {
        if (w[2] != "full" && w[2] != "half")
            return false;
        port.fullDuplex = w[2] == "full";
    }
    return true;
}

bool ParseGhnParam(const std::string& value, std::string& name, GhnParam& param) {
    // NAME TYPE VALUE: TYPE text|bool|u8|u16|u32|mac|ip|hex; u32 and mac take lists.
    std::string type;
    // The inner call runs first and takes the name, the outer one takes the type, and what remains
    // is the value with its inner spaces intact. For "N text a  b" that gives N, text and "a  b".
    const std::string rest = SplitFirstWord(SplitFirstWord(value, name), type);
    if (name.empty() || type.empty())
        return false;
    Bytes v;
    if (type == "text") {
        param.type = 10;
        v.assign(rest.begin(), rest.end());
    } else if (type == "bool") {
        bool b = false;
        if (!OnOff(rest, b))
            return false;
        param.type = 7;
        v.push_back(b ? 1 : 0);
    } else if (type == "u8" || type == "u16" || type == "u32") {
        param.type = type == "u8" ? 2 : type == "u16" ? 4 : 6;
        size_t width = type == "u8" ? 1 : type == "u16" ? 2 : 4;
        // All three widths take a list of words, and the value holds them one after the other.
        for (auto& word : Words(rest)) {
            unsigned long n = 0;
            // The limit is 255 for one byte and 65535 for two. Four bytes have a constant of their
            // own, because shifting by 32 is undefined where unsigned long has 32 bits.
            if (!Number(word, width == 4 ? 0xFFFFFFFFul : (1ul << (8 * width)) - 1, n))
                return false;
            // Lowest byte first: 258 as u16 becomes 02 01.
            for (size_t i = 0; i < width; ++i)
                v.push_back(static_cast<uint8_t>(n >> (8 * i)));
        }
    } else if (type == "mac") {
        param.type = 8;
        for (auto& word : Words(rest)) {
            CMACAddress mac = CMACAddress::Null();
            if (!ParseMac(word, mac))
                return false;
            for (int i = 0; i < 6; ++i)
                v.push_back(mac[i]);
        }
    } else if (type == "ip") {
        param.type = 9;
        uint8_t ip[4];
        if (!ParseIpv4(rest, ip))
            return false;
        v.assign(ip, ip + 4);
    } else if (type == "fail") {
        // Needs no value. It sets the failed flag and a fixed four-byte value, and text after the
        // type is ignored.
        param.type = 5;
        param.failed = true;
        v = {1, 0, 0, 0};
    } else if (type == "hex") {
        // hex TYPECODE BYTES: any type code with raw bytes
        auto w = Words(rest);
        unsigned long code = 0;
        if (w.empty() || !Number(w[0], 255, code))
            return false;
        param.type = static_cast<uint8_t>(code);
        // The expected length comes from the text, two digits to a byte, so "0A0B" asks for 2
        // bytes. Without a second word the value stays empty.
        if (w.size() > 1 && !ParseHex(w[1], w[1].size() / 2, v))
            return false;
    } else {
        return false;
    }
    param.value = v;
    return true;
}

} // namespace

// Apply compares configuration values with these names, so they are the accepted spelling as well
// as what Show prints. A new family needs its name here and an entry in Apply's list.
const char* FamilyName(Family family) {
    switch (family) {
    case Family::Thunder:
        return "thunder";
    case Family::Panther:
        return "panther";
    case Family::Gigle:
        return "gigle";
    case Family::Ghn:
        return "ghn";
    case Family::HomePlug:
        return "homeplug";
    case Family::Turbo:
        return "turbo";
    case Family::Tarvo:
        return "tarvo";
    }
    return "?";
}

// Starting from one common password puts adapters that are given no key of their own on the same
// NMK.
CSimAdapter::CSimAdapter(const std::string& name) : name(name), nmk(NmkFromPassword("HomePlugAV")) {}

// Sets one configuration key, before or after Finish. Before it, values just land in the fields
// from which Finish builds the parameter block. After it, name and key changes must also go into
// the existing copies of the block. On failure it returns false with the reason in error.
bool CSimAdapter::Apply(const std::string& key, const std::string& value, std::string& error) {
    auto bad = [&]() {
        error = "bad value for " + key + ": " + value;
        return false;
    };
    if (key == "family") {
        static const Family all[] = {Family::Thunder,  Family::Panther, Family::Gigle, Family::Ghn,
                                     Family::HomePlug, Family::Turbo,   Family::Tarvo};
        for (Family f : all)
            if (value == FamilyName(f)) {
                // The stores were built in the layout of the old family, a bare block or an image
                // chain, so a finished adapter cannot change over. Repeating the same family is
                // accepted.
                if (m_finished && f != family)
                    return bad();
                family = f;
                return true;
            }
        return bad();
    }
    if (key == "mac")
        return ParseMac(value, mac) ? true : bad();
    if (key == "local" || key == "remote") {
        local = key == "local";
        return true;
    }
    if (key == "cco")
        return OnOff(value, cco) ? true : bad();
    if (key == "firmware") {
        firmware = value;
        return true;
    }
    if (key == "device-id") {
        if (!NumberInto(value, 255, deviceId))
            return bad();
        // Remembers that a value was given, so that Finish leaves it alone even when it is 0.
        deviceIdSet = true;
        return true;
    }
    if (key == "manufacturer") {
        manufacturer = value;
        return true;
    }
    if (key == "mft-hfid" || key == "user-name" || key == "network-name") {
        std::string& field = key == "mft-hfid" ? mftHfid : key == "user-name" ? userName : networkName;
        field = value;
        // This copy is made if the family line came first. With the order reversed, Finish copies
        // the name, unless a ghn-param line has set it.
        if (family == Family::Ghn && key == "user-name")
            ghnParams["NODE.GENERAL.DEVICE_NAME"] = GhnParam{10, Bytes(value.begin(), value.end())};
        // Until Finish has run there is no block to patch, and the field alone is enough because
        // PutPibFields reads it.
        if (m_finished && IsHpav()) {
            Bytes text;
            PutText(text, 0, value, 64);
            PatchPib(key == "mft-hfid"    ? kPibMftHfid
                     : key == "user-name" ? kPibUserHfid
                                          : kPibAvlnHfid,
                     text);
        }
        return true;
    }
    if (key == "serial") {
        serial = value;
        return true;
    }
    if (key == "nvm-size")
        return NumberInto(value, kMaxNvmSize, nvmSize) ? true : bad();
    if (key == "password" || key == "nmk") {
        Bytes key16;
        if (key == "password")
            key16 = NmkFromPassword(value);
        else if (!ParseHex(value, 16, key16))
            return bad();
        nmk = key16;
        // The NID is derived from the NMK, so the two are patched as a pair. With the key alone
        // changed, the block would still name the old network.
        if (m_finished && IsHpav()) {
            PatchPib(kPibNmk, nmk);
            PatchPib(kPibNid, NidFromNmk(nmk));
        }
        return true;
    }
    if (key == "security-id") {
        securityId = value;
        return true;
    }
    if (key == "security-level")
        return NumberInto(value, 255, securityLevel) ? true : bad();
    if (key == "revision")
        return NumberInto(value, 0xFFFF, revision) ? true : bad();
    // NumberInto takes its target by reference, so the conditional has to yield one of the fields
    // itself. That works while the three have the same type.
    if (key == "tei" || key == "snid" || key == "channel")
        return NumberInto(value, 255, key == "tei" ? tei : key == "snid" ? snid : channel) ? true : bad();
    if (key == "station") {
        auto w = Words(value);
        Station s;
        unsigned long tx = 0, rx = 0, coupling = 0;
        // The line is checked as a whole before the list is touched: MAC, two rates up to 65535
        // and an optional coupling up to 255, which is 0 when left out.
        if (w.size() < 3 || w.size() > 4 || !ParseMac(w[0], s.mac) || !Number(w[1], 0xFFFF, tx) ||
            !Number(w[2], 0xFFFF, rx) || (w.size() == 4 && !Number(w[3], 255, coupling)))
            return bad();
        s.tx = static_cast<unsigned>(tx);
        s.rx = static_cast<unsigned>(rx);
        s.coupling = static_cast<uint8_t>(coupling);
        // A MAC appears at most once here: a second line for it replaces the whole entry, the
        // coupling included.
        for (auto& existing : stations)
            if (existing.mac == s.mac) {
                existing = s;
                return true;
            }
        stations.push_back(s);
        return true;
    }
    if (key == "unstation") {
        CMACAddress m = CMACAddress::Null();
        if (!ParseMac(value, m))
            return bad();
        for (auto it = stations.begin(); it != stations.end(); ++it)
            if (it->mac == m) {
                stations.erase(it);
                return true;
            }
        // Removing a station that is not listed counts as done, so a script may repeat the line.
        return true;
    }
    if (key == "default-rate") {
        auto w = Words(value);
        unsigned long tx = 0, rx = 0;
        if (w.size() != 2 || !Number(w[0], 0xFFFF, tx) || !Number(w[1], 0xFFFF, rx))
            return bad();
        defaultTx = static_cast<unsigned>(tx);
        defaultRx = static_cast<unsigned>(rx);
        return true;
    }
    if (key == "bridged") {
        CMACAddress m = CMACAddress::Null();
        if (!ParseMac(value, m))
            return bad();
        bridged.push_back(m);
        return true;
    }
    if (key == "ethernet" || key == "ethernet2")
        return ParseEth(value, eth[key == "ethernet" ? 0 : 1]) ? true : bad();
    if (key == "tone-maps")
        return NumberInto(value, 7, toneMaps) ? true : bad();
    if (key == "network") {
        network = value;
        return true;
    }
    if (key == "boot-message") {
        // "\n" in the configuration stands for a line feed
        bootMessage.clear();
        // Turns the two characters backslash and n into one line feed, and the extra ++i steps
        // over the n. A backslash before another character, or at the end, stays as it is.
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
                bootMessage.push_back('\n');
                ++i;
            } else {
                bootMessage.push_back(value[i]);
            }
        }
        return true;
    }
    if (key == "gigle-version")
        return NumberInto(value, 0xFFFFFFFFul, gigleVersion) ? true : bad();
    if (key == "gigle-param") {
        std::string id;
        // The text after the id keeps its spaces: "37 Living room" stores "Living room" under 37.
        // A later line with the same id replaces it.
        const std::string rest = SplitFirstWord(value, id);
        uint16_t param = 0;
        if (!NumberInto(id, 0xFFFF, param))
            return bad();
        gigleParams[param] = Bytes(rest.begin(), rest.end());
        return true;
    }
    if (key == "ghn-password") {
        ghnKey = GhnKeyFromPassword(value);
        return true;
    }
    if (key == "ghn-key") {
        if (value == "none") {
            ghnKey.clear();
            return true;
        }
        return ParseHex(value, 32, ghnKey) ? true : bad();
    }
    if (key == "ghn-param") {
        std::string pname;
        GhnParam p;
        if (!ParseGhnParam(value, pname, p))
            return bad();
        ghnParams[pname] = p;
        return true;
    }
    if (key == "coex-ms") {
        if (!NumberInto(value, 3600000, coexMs))
            return bad();
        // Drops the time worked out with the former interval, so that the new one does not have to
        // wait for it.
        nextCoex = 0;
        return true;
    }
    if (key == "ip") {
        uint8_t b[4];
        if (!ParseIpv4(value, b))
            return bad();
        // The first byte is widened before the shift, since a value of 128 or more shifted by 24
        // would overflow an int. The bytes 10, 0, 0, 1 give 0x0A000001.
        ip = static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        return true;
    }
    if (key == "server")
        return OnOff(value, server) ? true : bad();
    if (key == "stream-port")
        return NumberInto(value, 0xFFFF, streamPort) ? true : bad();
    if (key == "stream-file") {
        streamFile = value;
        return true;
    }
    if (key == "silent")
        return OnOff(value, silent) ? true : bad();
    if (key == "status")
        return NumberInto(value, 255, wrongStatus) ? true : bad();
    if (key == "delay-ms" || key == "reboot-ms")
        return NumberInto(value, 600000, key == "delay-ms" ? delayMs : rebootMs) ? true : bad();
    error = "unknown key: " + key;
    return false;
}

// Completes a configured adapter: checks the MAC, fills in defaults by family and builds the
// stores. Further calls return true and change nothing, so the stores survive. After a failure the
// adapter is still unfinished, and the call can be repeated once a mac is set.
bool CSimAdapter::Finish(std::string& error) {
    if (m_finished)
        return true;
    if (!mac) {
        error = "adapter " + name + " has no mac";
        return false;
    }
    if (!deviceIdSet)
        deviceId = family == Family::Thunder ? 2 : 0x20;
    if (firmware.empty())
        firmware = family == Family::Thunder   ? "INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B"
                   : family == Family::Panther ? "MAC-QCA7420-1.1.0.727-04-20130310-CS"
                   : family == Family::Ghn     ? "SPIRIT 2.3.7_20200212"
                                               : "";
    if (family == Family::Ghn) {
        auto text = [&](const char* n, const std::string& v) {
            // A value from a ghn-param line wins over the one derived from the general keys.
            if (!ghnParams.count(n))
                ghnParams[n] = GhnParam{10, Bytes(v.begin(), v.end())};
        };
        text("SYSTEM.GENERAL.FW_VERSION", firmware);
        text("NODE.GENERAL.DEVICE_NAME", userName);
        text("SYSTEM.PRODUCTION.DEVICE_NAME", mftHfid);
        text("SYSTEM.PRODUCTION.DEVICE_MANUFACTURER", manufacturer);
        text("SYSTEM.PRODUCTION.SERIAL_NUMBER", serial);
        if (!ghnParams.count("NODE.GENERAL.DOMAIN_NAME"))
            ghnParams["NODE.GENERAL.DOMAIN_NAME"] = GhnParam{10, Bytes(network.begin(), network.end())};
        // Taken after the defaults are in, so the copy holds the complete starting set and not
        // just the configured lines.
        ghnFactory = ghnParams;
    }
    if (family == Family::Gigle) {
        auto param = [&](uint16_t id, const std::string& v) {
            if (!gigleParams.count(id))
                gigleParams[id] = Bytes(v.begin(), v.end());
        };
        // Manufacturer and user name are each offered under two ids. Every id is checked
        // separately, so configuring one of a pair leaves the default in the other.
        param(34, manufacturer);
        param(72, manufacturer);
        param(37, userName);
        param(75, userName);
        if (bootMessage.empty())
            bootMessage = "\nGigle GGL301 firmware\nVersion 3.1.25 build 7\n";
        // Zero counts as not set, so a configured 0 ends up as this default too.
        if (!gigleVersion)
            gigleVersion = 0x03010019;
    }
    if (IsHpav()) {
        // All three copies start out the same. The Thunder keeps the bare block, the other kind
        // keeps it as one image within a chain, and PibOf hides that difference from readers.
        active = family == Family::Thunder ? BuildThunderPib() : BuildPantherChain();
        ActiveChanged();
        stored = active;
        factory = active;
    }
    m_finished = true;
    return true;
}

// Writes the fields that both block layouts share at the same offsets. The checksum is left to the
// callers, because they still add bytes of their own that it has to cover.
void CSimAdapter::PutPibFields(Bytes& pib) const {
    Put16(pib, kPibLength, static_cast<uint16_t>(pib.size() & 0xFFFF));
    Put16(pib, kPibRevision, revision);
    PutMac(pib, kPibMac, mac);
    PutBytes(pib, kPibDak, DakFromSecurityId(securityId));
    PutText(pib, kPibMftHfid, mftHfid, 64);
    PutBytes(pib, kPibNmk, nmk);
    PutText(pib, kPibUserHfid, userName, 64);
    PutText(pib, kPibAvlnHfid, networkName, 64);
    PutBytes(pib, kPibNid, NidFromNmk(nmk));
}

Bytes CSimAdapter::BuildThunderPib() const {
    Bytes pib(kThunderPibSize, 0);
    pib[0] = 0x01;
    pib[1] = 0x05;
    PutPibFields(pib);
    // The filler starts at 1024, well past the last field, which ends at 255, and gives each
    // position a predictable value: 1024 * 7 leaves 0 in a byte and 1025 * 7 leaves 7.
    for (size_t i = 1024; i < pib.size(); ++i)
        pib[i] = static_cast<uint8_t>(i * 7);
    // The sum runs over the whole block, its own field included, so that field must be zero while
    // the sum is taken.
    Put32(pib, kPibChecksum, 0);
    Put32(pib, kPibChecksum, Checksum32(pib, 0, pib.size() / 4));
    return pib;
}

Bytes CSimAdapter::BuildPantherChain() const {
    Bytes pib(kPantherPibSize, 0);
    pib[0] = 0x08;
    pib[1] = 0x00;
    PutPibFields(pib);
    PutText(pib, kPibSerial, serial, 64);
    // No zeroing is needed first: the block was created as zeros and nothing has written to this
    // field yet. The serial must already be in place, as the sum covers it.
    Put32(pib, kPibChecksum, Checksum32(pib, 0, pib.size() / 4));
    CSimNvmChain::Image image0;
    image0.type = kPantherImage0Type;
    CSimNvmChain::Image image1;
    image1.type = CSimNvmChain::kPibType;
    image1.data = pib;
    // Image 0 takes what the configured file length leaves (whole words).
    const size_t smallest = CSimNvmChain::Build({image0, image1}).size();
    // The chain is first measured with image 0 empty. If that took 21000 bytes and 24003 were
    // asked for, the room would be 3003, cut down to 3000. The comparison keeps the unsigned
    // subtraction from wrapping.
    const size_t room = nvmSize > smallest ? (nvmSize - smallest) / 4 * 4 : 0;
    // With less room than the minimum, the minimum wins and the chain comes out longer than
    // configured.
    image0.data.resize(std::max(kPantherImage0Size, room));
    for (size_t i = 0; i < image0.data.size(); ++i)
        image0.data[i] = static_cast<uint8_t>(i * 13 + 1);
    return CSimNvmChain::Build({image0, image1});
}

// Gives the bare block from either kind of store. A chain that does not parse or holds no such
// image gives an empty result, so callers have to check the size before they read a field.
Bytes CSimAdapter::PibOf(const Bytes& store) const {
    if (family == Family::Thunder)
        return store;
    std::vector<CSimNvmChain::Image> images;
    if (!CSimNvmChain::Parse(store, images))
        return {};
    for (auto& image : images)
        if (image.type == CSimNvmChain::kPibType)
            return image.data;
    return {};
}

void CSimAdapter::PatchPib(size_t offset, const Bytes& bytes) {
    // The factory copy is left out, so a factory reset brings back the names and keys the adapter
    // was finished with.
    for (Bytes* store : {&active, &stored}) {
        if (family == Family::Thunder) {
            // A store too short for the field is skipped and not grown.
            if (store->size() < offset + bytes.size())
                continue;
            PutBytes(*store, offset, bytes);
            Put32(*store, kPibChecksum, 0);
            Put32(*store, kPibChecksum, Checksum32(*store, 0, store->size() / 4));
            continue;
        }
        // The block sits inside the chain, so the chain is taken apart, changed and built again.
        // One that does not parse is left as it is.
        std::vector<CSimNvmChain::Image> images;
        if (!CSimNvmChain::Parse(*store, images))
            continue;
        for (auto& image : images)
            if (image.type == CSimNvmChain::kPibType && image.data.size() >= offset + bytes.size())
                PutBytes(image.data, offset, bytes);
        *store = CSimNvmChain::Build(images);
    }
    ActiveChanged();
}

// Refreshes the cached NMK and NID when the active store has changed since they were last read,
// which saves unpacking the chain on every query. It is const, so the cache members have to be
// mutable.
void CSimAdapter::ReadKeys() const {
    if (m_keysGeneration == m_activeGeneration)
        return;
    Bytes pib = Pib();
    // A block must reach to 116 bytes to hold the NMK. A shorter or empty one gives zeros of the
    // full length, so callers can rely on 16 and 7 bytes.
    m_activeNmk = pib.size() >= kPibNmk + 16 ? GetRange(pib, kPibNmk, 16) : Bytes(16, 0);
    m_activeNid = pib.size() >= kPibNid + 7 ? GetRange(pib, kPibNid, 7) : Bytes(7, 0);
    m_keysGeneration = m_activeGeneration;
}

// With a parameter block, the active copy decides and not the nmk field, so a key that arrived in
// a written block counts after the restart.
Bytes CSimAdapter::Nmk() const {
    if (!IsHpav())
        return nmk;
    ReadKeys();
    return m_activeNmk;
}

Bytes CSimAdapter::Nid() const {
    if (!IsHpav())
        return NidFromNmk(nmk);
    ReadKeys();
    return m_activeNid;
}

// Unlike the password and nmk keys of Apply, this raises keysSet. The key has to be 16 bytes long:
// PatchPib writes as many as it is given, and the user name follows directly.
void CSimAdapter::SetNmk(const Bytes& key) {
    nmk = key;
    if (IsHpav()) {
        PatchPib(kPibNmk, key);
        PatchPib(kPibNid, NidFromNmk(key));
    }
    ++keysSet;
}

Bytes CSimAdapter::Dak() const {
    return DakFromSecurityId(securityId);
}

// Begins a restart and leaves the active store as it is until FinishReboot. A factory reset
// changes just the stored copy here and takes effect through that same later step. Pending work
// and an open session do not survive.
void CSimAdapter::StartReboot(uint64_t now, bool factoryReset) {
    if (factoryReset) {
        stored = factory;
        ++factoryResets;
    }
    pending.clear();
    sessionOpen = false;
    sessionModules.clear();
    // Both terms must be in milliseconds, as rebootMs is set by the reboot-ms key.
    rebootUntil = now + rebootMs;
    rebootPending = true;
}

// Does nothing unless a restart was begun, so it may be called repeatedly. It does not look at
// rebootUntil, so the caller has to judge whether the time has come.
void CSimAdapter::FinishReboot() {
    if (!rebootPending)
        return;
    rebootPending = false;
    // Changes that reached the active store but not the stored one are lost here, and a block
    // written to the stored one takes effect.
    active = stored;
    ActiveChanged();
    ++reboots;
}

// Prints one "key value" line per item, a form the tests search for texts such as "reboots 1".
std::string CSimAdapter::Show() const {
    std::ostringstream out;
    out << "name " << name << "\n";
    out << "family " << FamilyName(family) << "\n";
    out << "mac " << mac.ToString(":") << "\n";
    out << "nmk " << ToHex(Nmk()) << "\n";
    if (IsHpav()) {
        // Names are read from the active block and not from the fields, so a name that came in
        // with a written block is the one shown.
        Bytes pib = Pib();
        out << "user-name " << GetText(pib, kPibUserHfid, 64) << "\n";
        out << "network-name " << GetText(pib, kPibAvlnHfid, 64) << "\n";
        out << "mft-hfid " << GetText(pib, kPibMftHfid, 64) << "\n";
    }
    for (auto& p : gigleParams)
        out << "gigle-param " << p.first << " " << GetText(p.second, 0, p.second.size()) << "\n";
    // Printed as hex because these values may be numbers or addresses, while the gigle ones above
    // are shown as text.
    for (auto& p : ghnParams)
        out << "ghn-param " << p.first << " " << ToHex(p.second.value) << "\n";
    if (family == Family::Ghn)
        out << "network " << network << "\n";
    out << "silent " << (silent ? "on" : "off") << "\n";
    out << "reboots " << reboots << "\n";
    out << "factory-resets " << factoryResets << "\n";
    out << "commits " << commits << "\n";
    out << "gpio-events " << gpioEvents << "\n";
    out << "keys-set " << keysSet << "\n";
    return out.str();
}

} // namespace sim
