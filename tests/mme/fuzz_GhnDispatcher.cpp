// Received G.hn frames are outside input: validity tests, records, parameter lists and the
// reassembly of segments must stay within the frame and the record whatever the bytes say.
// The input is used whole as one frame, as a bare parameter list, and split into frames by
// 16-bit length prefixes that go through one reassembling dispatcher.
#include "FuzzFrames.h"
#include "daemon/debug.h"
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
    void OnUnknownMme(const CMACAddress&, const IPacket& packet) override { sink += packet.Size(); }
};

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
    return static_cast<int>((plain.sink + reassembler.sink) & 0);
}
