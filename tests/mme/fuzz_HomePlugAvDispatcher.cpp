// Received HomePlug AV and Gigle frames are outside input: every test, record and accessor
// must stay within the frame and the record whatever the bytes say. The input is used
// twice: whole, as one frame, and split into frames by 16-bit length prefixes, which are
// fed through one reassembling dispatcher so that fragment sequences are exercised.
#include "mme/HomePlugAvReassemblingDispatcher.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace HomePlugAvMMEs;

namespace {

const size_t cMaxInput = 65536;

uint64_t Sum(const std::vector<ThunderToneMapCharacteristicsCommon::Carrier>& carriers) {
    uint64_t sum = 0;
    for (unsigned char c : carriers)
        sum += c;
    return sum;
}

// Reads every accessor so that the sanitizers see each byte they touch.
template <class Base>
class Reader : public Base {
public:
    uint64_t sink = 0;

    template <class Confirm>
    void ReadV1(const Confirm& r) {
        for (unsigned int stream = 0; stream < 3; ++stream)
            sink += Sum(r.GetCarriers(stream)) + r.GetActiveCarrierCount(stream);
        sink += r.GetPrecodingMatrixGrouping() + r.GetPrecodingMatrixPsi().size() +
                r.GetPrecodingMatrixTheta().size() + r.GetToneMapType() + r.GetToneMapCount() + r.GetStatus();
    }

    void OnBridgingInformationConfirm(const CMACAddress&, const BridgingInformation::CConfirm& r) override {
        for (const CMACAddress& a : r.GetBridgeEntries())
            sink += a[5];
    }
    void OnThunderGetVersionConfirm(const CMACAddress&, const ThunderGetVersion::CConfirm& r) override {
        sink +=
            r.GetVersion().size() + r.GetDeviceType() + r.IsBootloader() + r.GetStatus() + r.GetDeviceID();
    }
    void OnThunderWriteModuleDataConfirm(const CMACAddress&,
                                         const ThunderWriteModuleData::CConfirm& r) override {
        sink += r.GetLength() + r.GetOffset() + r.GetModuleID();
    }
    void OnThunderReadModuleDataConfirm(const CMACAddress&,
                                        const ThunderReadModuleData::CConfirm& r) override {
        sink += r.GetData().size() + r.IsChecksumValid() + r.GetLength();
    }
    void OnThunderLinkStatisticsConfirm(const CMACAddress&,
                                        const ThunderLinkStatistics::CConfirm& r) override {
        sink += static_cast<uint64_t>(r.GetTxPBErrorRate() + r.GetRxPBErrorRate() + r.GetTurboBERErrorRate());
        sink += r.GetRxData().intervalCount;
    }
    void OnThunderNetworkInfoConfirm(const CMACAddress&, const ThunderNetworkInfo::CConfirm& r) override {
        for (const auto& s : r.GetStations())
            sink += static_cast<uint64_t>(s.GetTxRawRate()) + s.GetRxPath().size();
        sink += r.IsPhyRateCapped() + r.GetNID().size() + r.GetCCoAddress()[0];
    }
    void OnThunderNetworkInfoV1Confirm(const CMACAddress&, const ThunderNetworkInfoV1::CConfirm& r) override {
        for (const auto& s : r.GetStations())
            sink += static_cast<uint64_t>(s.GetRxRawRate()) + s.GetTxPath().size();
        sink += r.GetSNID() + r.GetTEI();
    }
    void OnThunderGetManufacturingStringConfirm(const CMACAddress&,
                                                const ThunderGetManufacturingString::CConfirm& r) override {
        sink += r.GetManufacturingString().size();
    }
    void OnThunderGetDeviceAttributesConfirm(const CMACAddress&,
                                             const ThunderGetDeviceAttributes::CConfirm& r) override {
        sink += r.GetCookie() + r.GetSecurityLevel();
    }
    void OnThunderEthernetPhySettingsConfirm(const CMACAddress&,
                                             const ThunderEthernetPhySettings::CConfirm& r) override {
        sink += r.GetLinkSpeed() + r.GetDuplexMode() + r.GetLinkStatus();
    }
    void OnThunderModuleOperationReadConfirm(const CMACAddress&,
                                             const ThunderModuleOperationRead::CConfirm& r) override {
        sink += r.GetData().size() + r.GetStatus() + r.IsFromNvm();
    }
    void OnThunderModuleOperationStartWriteSessionConfirm(
        const CMACAddress&, const ThunderModuleOperationStartWriteSession::CConfirm& r) override {
        for (unsigned short status : r.GetModulesStatus())
            sink += status;
    }
    void OnThunderModuleOperationWriteModuleConfirm(
        const CMACAddress&, const ThunderModuleOperationWriteModule::CConfirm& r) override {
        sink += r.GetOffset() + r.GetLength();
    }
    void OnThunderToneMapCharacteristicsConfirm(const CMACAddress&,
                                                const ThunderToneMapCharacteristics::CConfirm& r) override {
        sink += Sum(r.GetCarriers()) + r.GetActiveCarrierCount() + r.GetToneMapSlot();
    }
    void
    OnThunderRxToneMapCharacteristicsConfirm(const CMACAddress&,
                                             const ThunderRxToneMapCharacteristics::CConfirm& r) override {
        sink += Sum(r.GetCarriers()) + r.GetAverageAGC() + r.GetGuardIntervalLength();
    }
    void
    OnThunderToneMapCharacteristicsV1Confirm(const CMACAddress&,
                                             const ThunderToneMapCharacteristicsV1::CConfirm& r) override {
        ReadV1(r);
    }
    void OnThunderRxToneMapCharacteristicsV1Confirm(
        const CMACAddress&, const ThunderRxToneMapCharacteristicsV1::CConfirm& r) override {
        ReadV1(r);
        for (unsigned int stream = 0; stream < 3; ++stream)
            sink += r.GetAverageAGC(stream);
    }
    void OnThunderDiagnosticNetworkProbeConfirm(const CMACAddress&,
                                                const ThunderDiagnosticNetworkProbe::CConfirm& r) override {
        for (const auto& n : r.GetNetworks())
            sink += n.GetNID().size() + n.GetCCoAddress()[5] +
                    static_cast<uint64_t>(n.GetBeaconOffsetMicroSeconds());
        sink += r.GetSNID() + r.GetAssocState();
    }
    void OnThunderGPIOStateChangeConfirm(const CMACAddress&,
                                         const ThunderGPIOStateChange::CConfirm& r) override {
        sink += r.GetStatus();
    }
    void OnThunderAccessLevelControlConfirm(const CMACAddress&,
                                            const ThunderAccessLevelControl::CConfirm& r) override {
        sink += r.IsSuccessful();
    }
    void OnGigleDiscoveryConfirm(const CMACAddress&, const GigleDiscovery::CConfirm& r) override {
        sink += r.GetStationHFID().size() + r.IsRemote();
    }
    void OnGigleGetParamConfirm(const CMACAddress&, const GigleGetParam::CConfirm& r) override {
        sink += r.GetData().size() + r.GetDataString().size() + r.GetMsgId();
    }
    void OnGigleInfoConfirm(const CMACAddress&, const GigleInfo::CConfirm& r) override {
        sink += r.GetBootMessage().size() + static_cast<uint64_t>(r.GetMajorFirmwareVersion()) +
                r.GetFirmwareVersion() + *GigleInfo::CConfirm::SkipUcodeData(r.GetRecord());
    }
    void OnGigleNetworkInfoConfirm(const CMACAddress&, const GigleNetworkInfo::CConfirm& r) override {
        for (const auto& n : r.GetNetworks())
            sink += n.GetTEI() + n.GetCCoAddress()[5];
    }
    void OnGigleNetworkStatsConfirm(const CMACAddress&, const GigleNetworkStats::CConfirm& r) override {
        for (const auto& s : r.GetStations())
            sink += static_cast<uint64_t>(s.GetTxCodedRate() + s.GetRxCodedRate()) + s.GetAddress()[0];
    }
    void OnGigleChannelMonitorIndication(const CMACAddress&,
                                         const GigleChannelMonitor::CIndication& r) override {
        sink += r.GetFrameLength();
    }
    void OnUnknownMme(const CMACAddress&, const IPacket& packet) override {
        if (packet.Size() > 0)
            sink += packet.Data()[packet.Size() - 1];
    }
};

// An owned copy, so that reads past the frame are caught.
class OwnedFrame : public IPacket {
public:
    OwnedFrame(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    const unsigned char* Data() const override { return m_bytes.data(); }
    unsigned long Size() const override { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

} // namespace

// Lets the fuzzer produce frames up to 64 KiB unless the command line says otherwise.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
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
        plain.Dispatch(CMACAddress(data), whole); // addressed to us whatever the destination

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
