// Received G.hn frames are outside input: validity tests, records, parameter lists and the
// reassembly of segments must stay within the frame and the record whatever the bytes say.
// The input is used whole as one frame, as a bare parameter list, split into frames by
// 16-bit length prefixes that go through one reassembling dispatcher, and as the body of a
// message whose headers the harness builds (see Build below).
#include "FuzzFrames.h"
#include "log/debug.h"
#include "mme/GhnReassemblingDispatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace GhnMMs;

namespace {

const size_t cMaxInput = 65536;
const GhnTools::KeyBytes cKey(32, 0x5A);

uint64_t Consume(const LCMP::ParamMap& params) {
    uint64_t sum = 0;
    for (const auto& param : params)
        sum += param.first.size() + param.second.to_string().size() + param.second.success();
    return sum;
}

template <class Base>
class Reader : public Base {
public:
    uint64_t sink = 0;

    void OnLCMPReadTopoTableConfirm(const CMACAddress&, const LCMP::ReadTopoTable::CConfirm& c) override {
        sink += c.GetRemoteAddressTable().size() + c.GetLocalAddressTable().size() + c.IsLocalDevice() +
                c.GetTransactionId();
    }
    void OnLCMPReadCfgLayerConfirm(const CMACAddress&, const LCMP::ReadCfgLayer::CConfirm& c) override {
        for (const GhnTools::KeyBytes& key : {GhnTools::KeyBytes(), cKey}) {
            sink += Consume(c.GetParams(key));
            LCMP::NameList names;
            bool endSeen = false;
            c.GetNames(key, names, endSeen);
            sink += names.size() + endSeen;
        }
        sink += c.GetSequenceNum() + c.GetAddress()[0];
    }
    void OnLCMPWriteCfgLayerConfirm(const CMACAddress&, const LCMP::WriteCfgLayer::CConfirm& c) override {
        sink += Consume(c.GetParams({})) + Consume(c.GetParams(cKey));
    }
    void OnSpiritMacDiscoverResponse(const CMACAddress&, const SpiritMacDiscover::CResponse& r) override {
        sink += r.Data().data[37];
    }
    void OnSpiritFirmwareServerInvitation(const CMACAddress&,
                                          const SpiritFirmwareServer::CInvitation& r) override {
        sink += r.Data().data[9];
    }
    void OnSpiritFirmwareServerClientReady(const CMACAddress&,
                                           const SpiritFirmwareServer::CClientReady& r) override {
        sink += r.Data().data[9] + r.GetAddress()[5];
    }
    void OnSpiritFirmwareServerDataAck(const CMACAddress&, const SpiritFirmwareServer::CDataAck& r) override {
        sink += r.Data().data[9] + r.GetAddress()[5];
    }
    void OnSpiritFirmwareServerEndTxOk(const CMACAddress&, const SpiritFirmwareServer::CEndTxOk& r) override {
        sink += r.Data().data[9] + r.GetAddress()[5];
    }
    void OnUnknownMme(const CMACAddress&, const IPacket& packet) override { sink += packet.Size(); }
};

const CMACAddress cDevice(0x02, 0x13, 0x9D, 0x00, 0x00, 0x07);
const size_t cMaxSegment = 0x0FFF;
const size_t cMaxSegments = 16;

// A message built around the fuzzer's bytes.
struct Built {
    bool snap = false;
    std::vector<unsigned char> whole;                 // the message unsegmented
    std::vector<std::vector<unsigned char>> segments; // the message in segments
};

void PutLE16(std::vector<unsigned char>& bytes, size_t at, size_t value) {
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

// An LCMP frame to the host: header with this opcode, segment byte and length, then `length`
// payload bytes from `payload`.
std::vector<unsigned char> LcmpFrame(unsigned short opcode, unsigned char segment,
                                     const unsigned char* payload, size_t length) {
    std::vector<unsigned char> frame(sizeof(MMH), 0);
    const CMACAddress host = vxfuzz::Host();
    std::copy(static_cast<const unsigned char*>(host), static_cast<const unsigned char*>(host) + 6,
              frame.begin());
    std::copy(static_cast<const unsigned char*>(cDevice), static_cast<const unsigned char*>(cDevice) + 6,
              frame.begin() + 6);
    frame[12] = 0x22;
    frame[13] = 0xE3;
    frame[14] = static_cast<unsigned char>(length);
    frame[15] = static_cast<unsigned char>((length >> 8 & 0x0F) | (opcode & 0x0F) << 4);
    frame[16] = static_cast<unsigned char>(opcode >> 4);
    frame[18] = segment;
    PutLE16(frame, 19, 0x0042); // sequence
    frame[21] = 0x10;
    frame.insert(frame.end(), payload, payload + length);
    return frame;
}

// A confirm: the type, then the input as declared length, transaction id and value; the
// declared length is cut to the value carried.
Built BuildLcmp(unsigned kind, unsigned extraSegments, const uint8_t* body, size_t size) {
    static const unsigned short opcodes[] = {LCMP::cOpcodeReadConfirm, LCMP::cOpcodeReadConfirm,
                                             LCMP::cOpcodeWriteConfirm};
    static const unsigned char types[] = {LCMP::cTypeTopology, LCMP::cTypeCfgLayer, LCMP::cTypeCfgLayer};
    std::vector<unsigned char> payload{types[kind]};
    payload.insert(payload.end(), body, body + std::min(size, CReassemblingDispatcher::cMaxPayload - 1));
    if (payload.size() < 5)
        payload.resize(5, 0);
    const size_t declared = static_cast<size_t>(payload[1] | payload[2] << 8);
    PutLE16(payload, 1, std::min(declared, payload.size() - 5));

    Built built;
    if (payload.size() <= cMaxSegment)
        built.whole = LcmpFrame(opcodes[kind], 0, payload.data(), payload.size());
    const size_t count = std::min(
        std::max<size_t>(2 + extraSegments, (payload.size() + cMaxSegment - 1) / cMaxSegment), cMaxSegments);
    size_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t length = payload.size() / count + (i < payload.size() % count ? 1 : 0);
        const unsigned char segment = static_cast<unsigned char>(i << 4 | (count - 1));
        built.segments.push_back(LcmpFrame(opcodes[kind], segment, payload.data() + offset, length));
        offset += length;
    }
    return built;
}

// An 802.3 length frame with the vendor's LLC/SNAP header, one of its message ids and the
// input after it.
Built BuildSnap(unsigned message, const uint8_t* body, size_t size) {
    static const unsigned char ids[][2] = {{12, 2}, {11, 0}, {11, 2}, {11, 4}, {11, 7}};
    const unsigned char* id = ids[message % (sizeof ids / sizeof ids[0])];
    Built built;
    built.snap = true;
    std::vector<unsigned char>& frame = built.whole;
    const CMACAddress host = vxfuzz::Host();
    frame.assign(static_cast<const unsigned char*>(host), static_cast<const unsigned char*>(host) + 6);
    frame.insert(frame.end(), static_cast<const unsigned char*>(cDevice),
                 static_cast<const unsigned char*>(cDevice) + 6);
    const size_t carried = std::min<size_t>(size, 0x5FF - 8);
    frame.push_back(static_cast<unsigned char>((8 + carried) >> 8));
    frame.push_back(static_cast<unsigned char>(8 + carried));
    frame.insert(frame.end(), {0xAA, 0xAA, 0x03, 0x00, 0x13, 0x9D, id[0], id[1]});
    frame.insert(frame.end(), body, body + carried);
    return built;
}

// What the first byte asks the harness to build around the bytes after it: bits 0-1 the
// message (0 topology confirm, 1 read confirm, 2 write confirm, 3 an 802.3 length frame of
// the chip vendor), bits 2-5 the number of segments less two (LCMP, at most 16 in all) or
// the vendor's message.
Built Build(const uint8_t* data, size_t size) {
    const unsigned kind = data[0] & 0x03;
    const unsigned extra = data[0] >> 2 & 0x0F;
    if (kind == 3)
        return BuildSnap(extra, data + 1, size - 1);
    return BuildLcmp(kind, extra, data + 1, size - 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    set_debug_file(nullptr);
    vxfuzz::SetDefaultMaxLen(argc, argv, cMaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > cMaxInput)
        return 0;
    Reader<CDispatcher> plain;
    vxfuzz::DispatchWhole(plain, data, size);

    // The bytes as a parameter list, declared shorter by the first byte.
    if (size >= 1) {
        LCMP::ParamMap params;
        bool endSeen = false;
        LCMP::CfgLayerParamList_read_helper reader(data + 1, size - 1,
                                                   size - 1 - std::min<size_t>(data[0], size - 1));
        reader.read_param_list(data[0] & 1 ? cKey : GhnTools::KeyBytes(), 0x24, 0, params, endSeen);
        plain.sink += Consume(params);
    }

    Reader<CReassemblingDispatcher> reassembler;
    vxfuzz::DispatchLengthPrefixed(reassembler, data, size);

    uint64_t built = 0;
    if (size >= 1) {
        const Built message = Build(data, size);
        Reader<CDispatcher> whole;
        if (!message.whole.empty())
            whole.Dispatch(vxfuzz::Host(), vxfuzz::OwnedFrame(message.whole.data(), message.whole.size()));
        Reader<CReassemblingDispatcher> joined;
        for (const auto& segment : message.segments)
            joined.Dispatch(vxfuzz::Host(), vxfuzz::OwnedFrame(segment.data(), segment.size()));
        // A message that fits one frame decodes the same from its segments.
        if (joined.PendingCount() != 0 ||
            (!message.whole.empty() && !message.snap && joined.sink != whole.sink))
            std::abort();
        built = whole.sink + joined.sink;
    }
    return static_cast<int>((plain.sink + reassembler.sink + built) & 0);
}
