/*
 * Writes one snapshot as indented XML straight to the stream, from the outside in: host texts,
 * local adapters, and the remote adapters inside their local one. The device lists decide which
 * adapters appear; the collected results are only looked up by MAC address or by address pair, and
 * a missing entry leaves its element out, or gives "unknown" for the key state. Tone maps are
 * coded directly between their tags, as a header and then counted lists of runs per slot. Working
 * out a key state from a parameter-block read is a separate step that writes nothing.
 */
#include "report/StatisticsSnapshot.h"

#include "mme/CThunderNvmChain2.h"
#include "mme/HomePlugAvTools.h"
#include "report/ReportText.h"
#include "tasks/ParameterBlockLayout.h"

#include <algorithm>
#include <cstring>

namespace StatisticsSnapshot {

const char pBase64Table[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

namespace LinkStats = HomePlugAvMMEs::ThunderLinkStatistics;
namespace Layout = HomePlugAvTasks::ParameterBlockLayout;

const size_t cMaxCount = 4095; // what the 12-bit count of a list can say

char T(unsigned index) {
    // The mask is part of the contract: callers pass wider numbers and rely on getting the low six
    // bits.
    return pBase64Table[index & 63];
}

void WriteCount(std::ostream& out, size_t n) {
    // A count of 917 splits into 14 and 21, written as "OV".
    out << T(static_cast<unsigned>(n >> 6)) << T(static_cast<unsigned>(n));
}

void WriteRunV1(std::ostream& out, unsigned length, unsigned value) {
    // Values take 4 bits, and bit 5 marks the two-character form. Length 1 sets bit 4 and length 2
    // clears it; longer runs spread 7 length bits over both characters, where 128 wraps to 0.
    // Value 3 gives "T" for one, "D" for two, "hT" for five and "gD" for 128.
    if (length <= 2)
        out << T((length & 1) << 4 | value);
    else
        out << T(32 | ((length >> 2) & 31)) << T((length & 3) << 4 | value);
}

void WriteRunV0(std::ostream& out, unsigned length, unsigned value) {
    // The same scheme with 3 value bits: lengths 1 to 4 use bits 3 and 4, with 4 as 0, and longer
    // ones take 8 bits, with 256 as 0. Value 2 gives "C" for four and "hS" for ten.
    if (length <= 4)
        out << T((length & 3) << 3 | value);
    else
        out << T(32 | ((length >> 3) & 31)) << T((length & 7) << 3 | value);
}

// Splits the first n values into runs of equal (masked) values of at most `maxRun`.
template <class Emit>
void ForEachRun(const std::vector<uint8_t>& values, size_t n, unsigned mask, unsigned maxRun, Emit emit) {
    // n must not exceed the list's size, and maxRun must be what the emitter's length bits can
    // hold. Comparing masked values joins 0x12 and 0x02 under mask 15. A run over the limit is
    // split: 130 equal values with limit 128 give 128 and 2.
    for (size_t i = 0; i < n;) {
        const unsigned value = values[i] & mask;
        unsigned length = 1;
        while (i + length < n && length < maxRun && (values[i + length] & mask) == value)
            ++length;
        emit(length, value);
        i += length;
    }
}

// The parameter block inside what a read returned, or nothing.
bool BlockOf(CKwelDevice::teType family, const util::CSecureBytes& read, util::CSecureBytes& block) {
    if (family == CKwelDevice::eTypeThunder) {
        block = read;
        return true;
    }
    if (family != CKwelDevice::eTypePanther)
        return false;
    const auto chain = HomePlugAvTools::ThunderNvmChain2(read);
    // The count is tested first, so the image's type is asked only of a chain with exactly two
    // images.
    if (chain.GetImageCount() != 2 || chain.GetImageType(Layout::cPantherPibImage) != Layout::cPantherPibType)
        return false;
    block = chain.GetImageData(Layout::cPantherPibImage);
    return true;
}

// The content goes in verbatim, so device and host texts have to pass ReportText::EscapeMarkup
// first.
std::string Element(const std::string& name, const std::string& content) {
    return "<" + name + ">" + content + "</" + name + ">";
}

void Line(std::ostream& out, int indent, const std::string& text) {
    out << std::string(static_cast<size_t>(indent), ' ') << text << '\n' << std::flush;
}

std::string TypeText(CKwelDevice::teType family) {
    switch (family) {
    case CKwelDevice::eTypeHomePlug10:
        return "hp10";
    case CKwelDevice::eTypeTurbo:
        return "turbo";
    case CKwelDevice::eTypeThunder:
        return "thunder";
    case CKwelDevice::eTypePanther:
        return "panther";
    case CKwelDevice::eTypeGigle:
        return "gigle";
    default:
        // A family without a name here is still told apart, by its enum number.
        return std::to_string(static_cast<int>(family));
    }
}

void WriteDeviceTags(std::ostream& out, int indent, const CKwelInternDevice& device, const Context& context) {
    Line(out, indent, Element("id", context.adapterId(device.GetAddress())));
    Line(out, indent, Element("type", TypeText(device.GetType())));
    Line(out, indent, Element("version", ReportText::EscapeMarkup(device.GetVersion())));
    Line(out, indent, Element("mft", ReportText::EscapeMarkup(device.GetManufacturingString())));
}

template <class Counters>
std::string Joined(const Counters& counters, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += (i ? " " : "") + std::to_string(counters[i].Get());
    return text;
}

void WriteLinkStats(std::ostream& out, int indent, const LinkStatistics& stats) {
    Line(out, indent, Element("txlinkstats", Joined(stats.tx.t, 5)));
    // The intervals follow the six plain counters in brackets, four numbers each, as in "1 2 3 4 5
    // 6 [7 8 9 10]".
    std::string rx = Joined(stats.rx.r, 6);
    // The record holds six intervals at most, whatever count the answer announced.
    const size_t intervals = std::min<size_t>(stats.rx.intervalCount, LinkStats::cMaxIntervals);
    for (size_t i = 0; i < intervals; ++i)
        rx += " [" + Joined(stats.rx.intervals[i].counters, 4) + "]";
    Line(out, indent, Element("rxlinkstats", rx));
}

void WriteOptionalLinkStats(std::ostream& out, int indent, const CMACAddress& mac, const Results& results) {
    const auto stats = results.linkStatistics.find(mac);
    if (stats != results.linkStatistics.end())
        WriteLinkStats(out, indent, stats->second);
}

void WriteProtocols(std::ostream& out, int indent, const CMACAddress& mac, const Results& results) {
    const auto protocols = results.protocols.find(mac);
    // The stored text is already a complete element, so neither tags nor escaping are added.
    if (protocols != results.protocols.end())
        Line(out, indent, protocols->second);
}

template <class Write>
void WriteToneMapLine(std::ostream& out, const char* name, const std::map<Link, ToneMaps>& maps,
                      const Link& link, Write write) {
    const auto toneMaps = maps.find(link);
    if (toneMaps == maps.end())
        return;
    // Written piecewise instead of through Line, since `write` sends its code directly to the
    // stream. No character of the code's alphabet needs escaping in XML.
    out << std::string(8, ' ') << "<" << name << ">";
    write(out, toneMaps->second);
    out << "</" << name << ">\n" << std::flush;
}

void WriteRemote(std::ostream& out, const CKwelLocalDevice& local, const CKwelRemoteDevice& remote,
                 const Results& results, const Context& context) {
    // The key's order is local, then remote; swapped, the lookups would not find this link's tone
    // maps.
    const Link link(local.GetAddress(), remote.GetAddress());
    Line(out, 6, "<remotedevice>");
    WriteDeviceTags(out, 8, remote, context);
    WriteProtocols(out, 8, remote.GetAddress(), results);
    Line(out, 8, Element("txrate", ReportText::FixedTwo(remote.GetTxRate())));
    Line(out, 8, Element("rxrate", ReportText::FixedTwo(remote.GetRxRate())));
    WriteToneMapLine(out, "txtonemap", results.txToneMaps, link, WriteTxToneMapData);
    WriteToneMapLine(out, "rxtonemap", results.rxToneMaps, link, WriteRxToneMapData);
    WriteOptionalLinkStats(out, 8, remote.GetAddress(), results);
    Line(out, 6, "</remotedevice>");
}

void WriteLocal(std::ostream& out, const CKwelLocalDevice& local, const Results& results,
                const Context& context) {
    Line(out, 4, "<localdevice>");
    WriteDeviceTags(out, 6, local, context);
    WriteProtocols(out, 6, local.GetAddress(), results);
    const auto state = results.keyStates.find(local.GetAddress());
    Line(out, 6, Element("nmkstate", state == results.keyStates.end() ? "unknown" : state->second));
    WriteOptionalLinkStats(out, 6, local.GetAddress(), results);
    for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
        WriteRemote(out, local, remote, results, context);
    Line(out, 4, "</localdevice>");
}

} // namespace

LinkStatistics::LinkStatistics() {
    // Zeroes the records bytewise, so they must stay types for which all-zero bytes are a valid
    // state, without virtual functions or owning members.
    std::memset(static_cast<void*>(&tx), 0, sizeof tx);
    std::memset(static_cast<void*>(&rx), 0, sizeof rx);
}

void WriteToneMap(std::ostream& out, const std::vector<uint8_t>& carriers, bool v1) {
    const size_t n = std::min(carriers.size(), cMaxCount);
    WriteCount(out, n);
    // Mask and run limit belong to the run writer beside them: 4 value and 7 length bits with V1,
    // 3 and 8 without. An empty list is just its count, "AA".
    if (v1)
        ForEachRun(carriers, n, 15, 128,
                   [&](unsigned length, unsigned value) { WriteRunV1(out, length, value); });
    else
        ForEachRun(carriers, n, 7, 256,
                   [&](unsigned length, unsigned value) { WriteRunV0(out, length, value); });
}

void WritePrecodeMatrixData(std::ostream& out, const std::vector<uint8_t>& bytes, uint8_t grouping) {
    const size_t n = std::min(bytes.size(), cMaxCount);
    WriteCount(out, n);
    out << T(grouping);
    // Two characters per run: 4 length bits, with 16 as 0, then the 8 bits of the byte. Three
    // bytes of 0x41 give "NB".
    ForEachRun(bytes, n, 0xFF, 16,
               [&](unsigned length, unsigned byte) { out << T((length & 15) << 2 | byte >> 6) << T(byte); });
}

// A slot's tone maps: the first stream's, and with MIMO the second's and both precoding matrices.
void WriteSlotCarriers(std::ostream& out, const ToneMapSlot& slot, const ToneMaps& toneMaps) {
    WriteToneMap(out, slot.carriersStream0, toneMaps.v1);
    if (!toneMaps.mimo)
        return;
    WriteToneMap(out, slot.carriersStream1, toneMaps.v1);
    WritePrecodeMatrixData(out, slot.precodingMatrixPsi, slot.precodingMatrixGrouping);
    WritePrecodeMatrixData(out, slot.precodingMatrixTheta, slot.precodingMatrixGrouping);
}

void WriteTxToneMapData(std::ostream& out, const ToneMaps& toneMaps) {
    // No slot count is written; the slots run on to the closing tag. One V1 slot of five carriers
    // with value 3 gives "CAFhT".
    out << T((toneMaps.v1 ? 2u : 0u) | (toneMaps.mimo ? 4u : 0u));
    for (const ToneMapSlot& slot : toneMaps.slots)
        WriteSlotCarriers(out, slot, toneMaps);
}

void WriteRxToneMapData(std::ostream& out, const ToneMaps& toneMaps) {
    out << T(1u | (toneMaps.v1 ? 2u : 0u) | (toneMaps.mimo ? 4u : 0u));
    for (const ToneMapSlot& slot : toneMaps.slots) {
        const unsigned g = slot.guardIntervalLength;
        const unsigned a0 = slot.averageAgcStream0;
        // Forced to 0 without MIMO, so that a stale second gain cannot leak into the third
        // character. Interval 5 and gain 0x2C give "BSw"; with MIMO and a second gain of 0x81 it
        // is "BSyB".
        const unsigned a1 = toneMaps.mimo ? slot.averageAgcStream1 : 0;
        // The three bytes as base64: four characters, the last only with a second stream.
        out << T(g >> 2) << T((g & 3) << 4 | a0 >> 4) << T((a0 & 15) << 2 | a1 >> 6);
        if (toneMaps.mimo)
            out << T(a1);
        WriteSlotCarriers(out, slot, toneMaps);
    }
}

std::string KeyState(CKwelDevice::teType family, const util::CSecureBytes& read) {
    util::CSecureBytes block;
    // The size test has to come before the comparison below, which reads the key at its offset
    // inside the block.
    if (!BlockOf(family, read, block) || block.size() < Layout::cNmk + Layout::cKeySize)
        return "unknown";
    const util::CSecureBytes defaultKey =
        HomePlugAvTools::NetworkKeyFromPassword(HomePlugAvTools::DefaultPassword);
    const bool isDefault = std::equal(defaultKey.begin(), defaultKey.end(), block.begin() + Layout::cNmk);
    return isDefault ? "default" : "secure";
}

void WriteCollectedData(std::ostream& out, const std::list<CKwelLocalDevice>& localDevices,
                        const Results& results, const Context& context) {
    if (localDevices.empty())
        return;
    Line(out, 0, "<snapshot>");
    // Unlike the host texts below, the time is not escaped, so it must be free of markup
    // characters, as the output of SnapshotTime is.
    Line(out, 2, Element("time", context.time));
    Line(out, 2, Element("platform", ReportText::EscapeMarkup(context.platform)));
    Line(out, 2, Element("language", ReportText::EscapeMarkup(context.language)));
    Line(out, 2, Element("location", ReportText::EscapeMarkup(context.location)));
    Line(out, 2, Element("vendor", ReportText::EscapeMarkup(context.vendor)));
    Line(out, 2, "<network>");
    for (const CKwelLocalDevice& local : localDevices)
        WriteLocal(out, local, results, context);
    Line(out, 2, "</network>");
    Line(out, 0, "</snapshot>");
}

} // namespace StatisticsSnapshot
