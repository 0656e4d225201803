// Received HomePlug AV and Gigle frames are outside input: every test, record and accessor
// must stay within the frame and the record whatever the bytes say. The input is used as
// one whole frame; behind one of the headers of FuzzHomePlugAvPrimers.h (chosen by its
// first byte), as one frame and, for version-1 messages, cut into fragments that complete
// a reassembly; split into frames by 16-bit length prefixes that go through one
// reassembling dispatcher; and as NVM chains and parameter blocks.
#include "FuzzFrames.h"
#include "FuzzHomePlugAvPrimers.h"
#include "mme/CThunderNvmChain2.h"
#include "mme/HomePlugAvReassemblingDispatcher.h"
#include "mme/HomePlugTools.h"
#include "mme/ThunderPibHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace HomePlugAvMMEs;
using vxfuzz::cPrimerCount;
using vxfuzz::cPrimers;
using vxfuzz::PrimedFrame;
using vxfuzz::Primer;

namespace {

// Drives the HomePlug AV decoders and the NVM chain code with one input read in several ways,
// aborting when a checked property fails. Reader is the sink for the dispatchers: its overrides
// call accessors and add the results to a sum, which also serves to compare a message decoded
// whole with the same message decoded from fragments. Stream turns the input into lengths and
// contents for the builders of tone-map frames and NVM files, whose checksums and offsets random
// bytes would rarely get right. The entry point runs these steps in turn, each starting again from
// the first input byte.
const size_t cMaxInput = 65536;

// Visits each element, so a carrier list built from bad bytes is read in full and not just
// measured.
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
    // Unsigned, so it may wrap. Two fresh readers given the same message must end on the same
    // value; the fragment check in the entry point relies on this.
    uint64_t sink = 0;

    // Shared by the transmit and receive version-1 confirms; as a template it needs only that both
    // offer these accessors.
    template <class Confirm>
    void ReadV1(const Confirm& r) {
        // Streams 0 to 2 are asked for without looking at how many the record holds, so the
        // accessors must also answer for a stream that is absent.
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
        // The checksum verdict is only added to the sum: a bad checksum is a normal outcome for
        // fuzzed data, not a failure.
        sink += r.GetData().size() + r.IsChecksumValid() + r.GetLength();
    }
    void OnThunderLinkStatisticsConfirm(const CMACAddress&,
                                        const ThunderLinkStatistics::CConfirm& r) override {
        for (double rate : {r.GetTxPBErrorRate(), r.GetRxPBErrorRate(), r.GetTurboBERErrorRate()})
            if (!(rate >= 0.0 && rate <= 1.0))
                std::abort(); // an error rate is a fraction
        // The range check has to come first: converting a NaN or negative sum to an unsigned
        // integer could be undefined. Here the sum lies between 0 and 3, and 0.5 + 0.4 + 0.3 adds
        // 1.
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
        // The pointer returned by SkipUcodeData is dereferenced, so a result beyond the frame
        // shows up as a bad read here.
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
        // Without this test an empty packet would make Size() - 1 wrap to a huge index. Reading
        // the last byte checks that the reported size is really backed by memory.
        if (packet.Size() > 0)
            sink += packet.Data()[packet.Size() - 1];
    }
};

} // namespace

// A version-1 HomePlug AV frame cut into `count` fragments (as even as may be) that
// complete one reassembly.
std::vector<std::vector<unsigned char>> Fragments(const std::vector<unsigned char>& frame, unsigned count) {
    // The frame must hold at least these 19 bytes, or the unsigned subtraction below wraps. The
    // first 17 are repeated in each fragment; the last two are written anew.
    const size_t header = 19;
    const size_t payload = frame.size() - header;
    std::vector<std::vector<unsigned char>> fragments;
    size_t offset = header;
    for (unsigned i = 0; i < count; ++i) {
        // The first payload % count fragments take one byte more: 100 bytes in 3 fragments give
        // 34, 33 and 33. With fewer bytes than fragments the last ones carry only a header.
        const size_t length = payload / count + (i < payload % count ? 1 : 0);
        std::vector<unsigned char> fragment(frame.begin(), frame.begin() + 17);
        fragment.push_back(0x01); // the message's sequence, not 0 in a fragment
        // High four bits hold the index of the last fragment, low four bits that of this one: the
        // second of 3 gives 0x21. This limits count to 16.
        fragment.push_back(static_cast<unsigned char>((count - 1) << 4 | i));
        fragment.insert(fragment.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset),
                        frame.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
        fragments.push_back(std::move(fragment));
    }
    return fragments;
}

// Reads the fuzzer's bytes in order; zero once they are used up.
class Stream {
public:
    Stream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    unsigned char Byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    unsigned Word16() { return Byte() | Byte() << 8; }
    void Append(std::vector<unsigned char>& out, size_t n) {
        for (size_t i = 0; i < n; ++i)
            out.push_back(Byte());
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// Writes the low 32 bits, least significant byte first: 0x01020304 becomes 04 03 02 01. The vector
// is not grown, so offset + 4 must already be within it.
void Put32(std::vector<unsigned char>& out, size_t offset, uint64_t value) {
    for (int i = 0; i < 4; ++i, value >>= 8)
        out[offset + i] = static_cast<unsigned char>(value);
}

// A version-1 tone-map confirm whose MIMO chain is well formed, with node values (and so
// the carrier, byte and element counts inside them) taken from the fuzzer.
std::vector<unsigned char> MimoFrame(const CMACAddress& host, const uint8_t* data, size_t size) {
    Stream in(data, size);
    const bool receive = in.Byte() & 1;
    const Primer primer = {0x88E1, 1, static_cast<unsigned short>(receive ? 0xA091 : 0xA071), cIntellonOUI};
    std::vector<unsigned char> frame = PrimedFrame(host, primer, nullptr, 0);
    // The fixed part ahead of the chain differs in size between the two confirms; bytes the primer
    // did not set become zero.
    frame.resize(receive ? 48 : 44, 0);
    frame[35] = 2;
    // Offset of the chain's length field, not its value; the four bytes are reserved now and
    // filled in once the nodes are known.
    const size_t total = frame.size();
    frame.resize(total + 4, 0);
    for (uint32_t type = 0; type < 3; ++type) {
        // A node's value is 0 to 1599 bytes, so empty nodes occur as well.
        const size_t length = in.Word16() % 1600;
        const size_t node = frame.size();
        frame.resize(node + 8, 0);
        Put32(frame, node, type);
        Put32(frame, node + 4, length);
        in.Append(frame, length);
    }
    // Counts the nodes with their 8-byte headers but not this field: values of 10, 0 and 5 bytes
    // give 3 * 8 + 15 = 39.
    Put32(frame, total, frame.size() - total - 4);
    return frame;
}

// A valid NVM chain of up to four images with the fuzzer's lengths and contents.
HomePlugAvTools::Bytes NvmFile(Stream& in, unsigned& images) {
    // Lays out each image as a 96-byte header followed by its data, with headers linked both ways
    // by file offset. Images of 8 and 4 bytes put the headers at 0 and 104 and the data at 96 and
    // 200; the file ends at 204. With no images the file stays empty.
    HomePlugAvTools::Bytes file;
    images = in.Byte() % 5;
    uint32_t previous = 0xFFFFFFFF;
    for (unsigned i = 0; i < images; ++i) {
        const size_t offset = file.size();
        // A multiple of 4, from 0 to 2044 bytes, because the checksum is taken over 32-bit words.
        const size_t length = (in.Word16() % 512) * 4;
        std::vector<unsigned char> header(96, 0);
        header[0] = header[2] = 1;
        file.resize(offset + 96 + length, 0);
        for (size_t k = 0; k < length; ++k)
            file[offset + 96 + k] = in.Byte();
        Put32(header, 8, offset + 96);
        Put32(header, 16, length);
        // Must follow the loop that fills in the data, since it sums those bytes.
        Put32(header, 20, HomePlugTools::Checksum(file.data() + offset + 96, length / 4));
        // 0xFFFFFFFF ends the chain here, as it does for the previous link of the first image.
        Put32(header, 28, i + 1 < images ? offset + 96 + length : 0xFFFFFFFF);
        Put32(header, 32, previous);
        Put32(header, 36, in.Byte());
        // Covers the 23 words, or 92 bytes, before it, so it has to be the last header field
        // written.
        Put32(header, 92, HomePlugTools::Checksum(header.data(), 23));
        std::copy(header.begin(), header.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
        previous = static_cast<uint32_t>(offset);
    }
    return file;
}

// Replaces an image of a built chain, checks that the result is a chain again, then
// damages one byte and reads whatever is left.
uint64_t ExerciseNvm(const uint8_t* data, size_t size) {
    Stream in(data, size);
    unsigned images = 0;
    HomePlugAvTools::Bytes file = NvmFile(in, images);
    // The builder and the parser must agree on the count, including 0 for an empty file.
    if (HomePlugAvTools::ThunderNvmChain2(file).GetImageCount() != images)
        std::abort();
    HomePlugAvTools::CThunderNvmChain2<HomePlugAvTools::Bytes> chain(file);
    if (chain.GetImageCount() > 0) {
        std::vector<unsigned char> image;
        // Up to 2999 bytes, so the replacement may be shorter or longer than the old image and
        // need not be a multiple of 4.
        in.Append(image, in.Word16() % 3000);
        const size_t n = in.Byte() % chain.GetImageCount();
        if (!chain.SetImageData(n, HomePlugAvTools::Bytes(image.begin(), image.end())))
            std::abort();
        // The stored size is rounded up to whole words: 5 bytes become 8, and 0 stays 0.
        if (HomePlugAvTools::ThunderNvmChain2(file).GetImageCount() != chain.GetImageCount() ||
            chain.GetImageSize(n) != (image.size() + 3) / 4 * 4)
            std::abort();
    }
    uint64_t sink = 0;
    if (!file.empty()) {
        // The | 1 keeps the mask from being zero, so the chosen byte really changes.
        file[in.Word16() % file.size()] ^= static_cast<unsigned char>(in.Byte() | 1);
        const auto damaged = HomePlugAvTools::ThunderNvmChain2(file);
        // Goes one past the last index on purpose: the accessors must cope with it, even when the
        // damage leaves no image.
        for (size_t n = 0; n <= damaged.GetImageCount(); ++n)
            sink += damaged.GetImageData(n).size() + damaged.GetImageType(n);
    }
    return sink;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    vxfuzz::SetDefaultMaxLen(argc, argv, cMaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Applies the limit here too, whatever length the fuzzer was started with.
    if (size > cMaxInput)
        return 0;
    const CMACAddress host = vxfuzz::Host();

    Reader<CDispatcher> plain;
    vxfuzz::DispatchWhole(plain, data, size);

    // An empty input has no byte to choose a primer or the fragment count; the later steps still
    // run on it.
    if (size > 0) {
        const Primer& primer = cPrimers[data[0] % cPrimerCount];
        const std::vector<unsigned char> primed = PrimedFrame(host, primer, data + 1, size - 1);
        plain.Dispatch(host, vxfuzz::OwnedFrame(primed.data(), primed.size()));
        // A version-1 message sent in 2 to 16 fragments decodes as it does whole.
        if (primer.ethertype == cEtherTypeHomePlugAv && primer.mmv == 1 &&
            primed.size() <= CReassemblingDispatcher::cMaxFrame) {
            // Fresh readers on both sides, because plain already holds sums from earlier frames.
            Reader<CDispatcher> whole;
            whole.Dispatch(host, vxfuzz::OwnedFrame(primed.data(), primed.size()));
            Reader<CReassemblingDispatcher> joined;
            // The last input byte picks the count, 2 to 16: 31 % 15 = 1 gives 3 fragments.
            for (const auto& fragment : Fragments(primed, 2 + data[size - 1] % 15))
                joined.Dispatch(host, vxfuzz::OwnedFrame(fragment.data(), fragment.size()));
            // Nothing may stay pending once the last fragment has arrived.
            if (joined.sink != whole.sink || joined.PendingCount() != 0)
                std::abort();
        }
    }

    const std::vector<unsigned char> mimo = MimoFrame(host, data, size);
    plain.Dispatch(host, vxfuzz::OwnedFrame(mimo.data(), mimo.size()));
    plain.sink += ExerciseNvm(data, size);

    Reader<CReassemblingDispatcher> reassembler;
    vxfuzz::DispatchLengthPrefixed(reassembler, data, size);
    // The same bytes as an NVM image file and as the start of a parameter block.
    uint64_t files = 0;
    HomePlugAvTools::Bytes file(data, data + size);
    {
        // Lives only in this block, so it is gone before the file goes to the writable chain. The
        // loop again asks for one index past the end.
        const auto chain = HomePlugAvTools::ThunderNvmChain2(file);
        for (size_t n = 0; n <= chain.GetImageCount(); ++n)
            files += chain.GetImageData(n).size() + chain.GetImageType(n) + chain.GetImageSize(n);
    }
    // Unlike in ExerciseNvm, a refused replacement is accepted here, as these bytes were not built
    // to be a valid chain; only a successful one is checked.
    HomePlugAvTools::CThunderNvmChain2<HomePlugAvTools::Bytes> writable(file);
    // A replaced image leaves a chain that validates again with as many images.
    if (writable.GetImageCount() > 0 &&
        writable.SetImageData(0, HomePlugAvTools::Bytes(data, data + size / 3)) &&
        HomePlugAvTools::ThunderNvmChain2(file).GetImageCount() != writable.GetImageCount())
        std::abort();
    const HomePlugAvTools::ThunderPibHeader pib(data, size, size > 0 ? data[0] : 0);
    files += pib.GetHfidMft().size() + pib.GetHfidUser().size() + pib.GetHfidAvln().size() +
             pib.GetBundleRevision();

    // The mask makes the result 0, as libFuzzer expects, while the sums still appear in the
    // expression.
    return static_cast<int>((plain.sink + reassembler.sink + files) & 0);
}
