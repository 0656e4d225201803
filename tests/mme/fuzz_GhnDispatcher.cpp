// Received G.hn frames are outside input: validity tests, records, parameter lists and the
// reassembly of segments must stay within the frame and the record whatever the bytes say.
// The input is used whole as one frame, as a bare parameter list, and split into frames by
// 16-bit length prefixes that go through one reassembling dispatcher.
#include "daemon/debug.h"
#include "mme/GhnReassemblingDispatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    void OnUnknownMme(const CMACAddress&, const IPacket& packet) override { sink += packet.Size(); }
};

class OwnedFrame : public IPacket {
public:
    OwnedFrame(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    const unsigned char* Data() const override { return m_bytes.data(); }
    unsigned long Size() const override { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    set_debug_file(nullptr);
    static std::vector<char*> args;
    static char maxLen[] = "-max_len=65536";
    args.assign(*argv, *argv + *argc);
    for (char* arg : args)
        if (std::strncmp(arg, "-max_len=", 9) == 0)
            return 0;
    args.insert(args.begin() + 1, maxLen);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > cMaxInput)
        return 0;
    const CMACAddress host(0x02, 0x00, 0x00, 0x00, 0x00, 0x01);

    OwnedFrame whole(data, size);
    Reader<CDispatcher> plain;
    plain.Dispatch(host, whole);
    if (size >= 6)
        plain.Dispatch(CMACAddress(data), whole);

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
    size_t offset = 0;
    while (offset + 2 <= size) {
        const size_t length = std::min<size_t>(data[offset] | data[offset + 1] << 8, size - offset - 2);
        OwnedFrame frame(data + offset + 2, length);
        reassembler.Dispatch(length >= 6 ? CMACAddress(data + offset + 2) : host, frame);
        offset += 2 + length;
    }
    return static_cast<int>((plain.sink + reassembler.sink) & 0);
}
