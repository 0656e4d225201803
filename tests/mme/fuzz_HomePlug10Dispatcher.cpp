// Received HomePlug 1.0 and Turbo frames are outside input: every test, record and
// accessor must stay within the frame and the record whatever the bytes say.
#include "FuzzFrames.h"
#include "mme/HomePlug10Dispatcher.h"

#include <cstddef>
#include <cstdint>

using namespace HomePlugMMEs;

namespace {

// Runs one input through a HomePlug 1.0 dispatcher and reads what it decodes. The entry point
// passes Reader to FuzzWhole together with the input; the overrides call accessors on the decoded
// responses, walking the lists some of them return, and add the results to one running sum.
class Reader : public CDispatcher {
public:
    // Gives the accessor results a use; as an unsigned sum it may wrap without undefined
    // behaviour.
    uint64_t sink = 0;

    void OnParamsAndStatsResponse(const CMACAddress&, const ParamsAndStats::CResponse& r) override {
        sink += r.GetAddress()[5];
    }
    void OnInt51NetStatResponse(const CMACAddress&, const Int51NetStat::CResponse& r) override {
        for (const auto& d : r.GetDestinations())
            sink += static_cast<uint64_t>(d.GetTxRawRate() + d.GetTxCodedRate()) + d.IsToneMapValid() +
                    d.GetAddress()[0];
    }
    void OnTurboDeviceDescriptionResponse(const CMACAddress&,
                                          const TurboDeviceDescription::CResponse& r) override {
        sink += r.GetManufacturer().size() + r.GetProductName().size() + r.IsRemote();
    }
    void OnTurboChannelCapacitiesResponse(const CMACAddress&,
                                          const TurboChannelCapacities::CResponse& r) override {
        for (const auto& cap : r.GetTxCapacities())
            sink += static_cast<uint64_t>(cap.GetRawTxRate() + cap.GetCodedTxRate()) + cap.GetAddress()[0];
    }
    // Takes the length only, as there is no decoded record here to read.
    void OnUnknownMme(const CMACAddress&, const IPacket& packet) override { sink += packet.Size(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vxfuzz::FuzzWhole<Reader>(data, size, 4096);
}
