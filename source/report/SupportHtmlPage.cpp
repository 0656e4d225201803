/*
 * Renders the support page as one HTML stream and can store it as a file. WriteHTMLInfo writes
 * head, style and banner, then calls one writer per section, in the order in which they appear on
 * the page; those writers only read the Data they are given. Small helpers turn addresses, states
 * and counters into text, and Cell wraps it for a table. Since Cell does not escape, text that
 * comes from devices or the host goes through EscapeMarkup first. WriteHTMLInfoFile renders
 * everything into memory before it touches the disk.
 */
#include "report/SupportHtmlPage.h"

#include "report/CKwelHtmlHistory.h"
#include "report/ReportText.h"
#include "report/SupportBanner.h"
#include "report/SupportFiles.h"

#include <cstdio>
#include <locale>
#include <sstream>
#include <vector>

namespace SupportHtmlPage {
namespace {

// Key of the rate matrix: first the adapter that holds the rates, second the peer they apply to.
// The order matters, as (A, B) and (B, A) are separate entries.
typedef std::pair<CMACAddress, CMACAddress> Pair;

const char* const kTable = "<table width=\"100%\" border=1 cellspacing=0 cellpadding=3 rules=\"all\">";
// The content block is positioned absolutely at 165px, the value of SupportBanner::cHeight, so it
// does not move along with the picture. Change the two together. Its left edge and width, 40 +
// 984, end at 1024px, as do those of the date, 850 + 174.
const char* const kStyle =
    "body { margin:0px; padding:0px; font-family:Arial, Helvetica, sans-serif; }"
    "h3 { font-size: 12pt;}"
    "h4 { font-size: 9pt;}"
    "#headline { position: absolute; top:   20px; left:  200px; right: 0px; height: "
    "50px; color: #FFFFFF; }"
    "#headtext { position: absolute; top:   65px; left:  200px; right: 0px; height: "
    "50px; color: #FFFFFF; }"
    "#headdate { position: absolute; top:   20px; left:  850px; width: 174px; height: "
    "50px; color: #FFFFFF; }"
    "#content { position: absolute; top:   165px; left:  40px; width: 984px; }"
    "th { color: #FFFFFF; background-color: #265B7E; font-size: 9pt; text-align: left; }"
    "td { color: #000000; background-color: #FFFFFF; font-size: 8pt; }";
// History files larger than this are read only so far.
const uint64_t cMaxHistoryBytes = 64ull * 1024 * 1024;

std::string Mac(const CMACAddress& mac) {
    return mac.ToString(":");
}

// Puts the text in unchanged, since NetworksText passes markup of its own through here. A caller
// with foreign text must escape it beforehand.
std::string Cell(const std::string& text) {
    return "<td>" + text + "</td>";
}

// The mask limits the value to one byte, so the result has exactly two digits: 10 gives "0A".
// NetworksText relies on this when it joins the bytes of a network ID.
std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// Share of the bad count in the total. With good 900 and bad 100 the rate is 0.1, and 10 goes to
// FixedTwo. A bad count of zero is answered first, which also avoids dividing zero by zero when
// nothing was counted.
std::string Percent(uint64_t good, uint64_t bad) {
    // In floating point: counters near 2^64 must not wrap around in their sum.
    const double rate =
        bad == 0 ? 0.0 : static_cast<double>(bad) / (static_cast<double>(good) + static_cast<double>(bad));
    return ReportText::FixedTwo(rate * 100) + "%";
}

// Asks the sources in a fixed order: device API record, FAQ device, then the adapter itself. The
// first map that has the address decides, even if the serial number it holds is empty. The result
// is not escaped here.
std::string SerialNumber(const CKwelInternDevice& device, const Data& data) {
    const auto record = data.deviceApiRecords.find(device.GetAddress());
    if (record != data.deviceApiRecords.end())
        return record->second.serialNumber;
    const auto faq = data.faqDevices.find(device.GetAddress());
    if (faq != data.faqDevices.end())
        return faq->second.GetStatusValue("status.serial-number");
    return device.GetSerialNumber();
}

// The firmware version from the device API, or else from the FAQ device, goes in front of the
// adapter's own version, separated by " / ". When neither map knows the address the prefix stays
// empty and the adapter's version stands alone.
std::string VersionString(const CKwelInternDevice& device, const Data& data) {
    std::string prefix;
    const auto record = data.deviceApiRecords.find(device.GetAddress());
    const auto faq = data.faqDevices.find(device.GetAddress());
    if (record != data.deviceApiRecords.end())
        prefix = record->second.firmwareVersion + " / ";
    else if (faq != data.faqDevices.end())
        prefix = faq->second.GetStatusValue("status.firmware.version") + " / ";
    return prefix + FriendlyVersionFromFirmwareVersion(device);
}

// Unknown and down links return early, because speed and duplex are shown just for the rest. A
// link that is up at 100 with full duplex gives "up 100MBit/s (full duplex)". Speed or duplex
// values without a case add nothing.
std::string EthernetStateString(const CKwelDevice::EthState& state) {
    if (state.link == CKwelDevice::EthState::eLinkUnknown)
        return "unknown";
    if (state.link == CKwelDevice::EthState::eLinkDown)
        return "down";
    std::string text = state.link == CKwelDevice::EthState::eLinkUp ? "up" : "";
    switch (state.speed) {
    case CKwelDevice::EthState::eSpeed10:
        text += " 10MBit/s";
        break;
    case CKwelDevice::EthState::eSpeed100:
        text += " 100MBit/s";
        break;
    case CKwelDevice::EthState::eSpeed1000:
        text += " 1GBit/s";
        break;
    default:
        break;
    }
    if (state.duplex == CKwelDevice::EthState::eDuplexHalf)
        text += " (half duplex)";
    else if (state.duplex == CKwelDevice::EthState::eDuplexFull)
        text += " (full duplex)";
    return text;
}

// Joins the addresses with ", " and marks those found in data.gateways, for example "A, B
// (gateway)". An adapter without bridged addresses gets an empty cell.
std::string BridgedList(const CKwelInternDevice& device, const Data& data) {
    std::string text;
    for (const CMACAddress& mac : device.GetBridgedAddresses()) {
        text += (text.empty() ? "" : ", ") + Mac(mac);
        if (data.gateways.count(mac) != 0)
            text += " (gateway)";
    }
    return text;
}

void WriteDeviceRow(std::ostream& out, const CKwelInternDevice& device, const CKwelLocalDevice& local,
                    const Data& data) {
    using ReportText::EscapeMarkup;
    // The master is the adapter whose address equals the CCo address known to the local adapter,
    // so local and remote rows are tested against the same value.
    const bool master = device.GetAddress() == local.GetCCoAddress();
    out << "<tr>" << Cell(Mac(device.GetAddress()) + (master ? " (master)" : ""))
        << Cell(EscapeMarkup(SerialNumber(device, data))) << Cell(EscapeMarkup(device.GetUserDeviceName()))
        << Cell(EscapeMarkup(device.GetManufacturingString()))
        << Cell(EscapeMarkup(VersionString(device, data)))
        << Cell(EthernetStateString(device.GetEthernetState())) << Cell(BridgedList(device, data)) << "</tr>"
        << "\n"
        << std::flush;
}

// Works in two passes: first it collects the adapters and every known rate, then it prints a
// square table over the adapters. The local adapter comes first in members, and that one order
// serves both the columns and the rows, so headings and cells line up.
void WriteRateMatrix(std::ostream& out, const CKwelLocalDevice& local) {
    std::vector<CMACAddress> members{local.GetAddress()};
    std::map<Pair, CKwelDataRates> rates;
    for (const CKwelRemoteDevice& remote : local.GetRemoteDevices()) {
        members.push_back(remote.GetAddress());
        // The remote device itself supplies the rates between the local adapter and it. What the
        // remote reports about its peers is stored under its own address, so both directions of a
        // link can be present.
        rates.emplace(Pair(local.GetAddress(), remote.GetAddress()), remote);
        for (const auto& peer : remote.GetRemoteRates())
            rates.emplace(Pair(remote.GetAddress(), peer.first), peer.second);
    }
    out << "<br>"
        << "\n"
        << kTable << "\n"
        << "<tr><td>RX/TX</td>"
        << "\n";
    for (const CMACAddress& mac : members)
        out << "<th>" << Mac(mac) << "</th>";
    out << "</tr>"
        << "\n";
    for (const CMACAddress& x : members) {
        out << "<tr><th>" << Mac(x) << "</th>";
        for (const CMACAddress& y : members) {
            // Row x, column y shows the rates held by x towards y. The diagonal and pairs without
            // an entry get an empty cell, which keeps the column count equal in each row. Rates
            // towards a peer that is not in members are never looked up.
            const auto entry = x == y ? rates.end() : rates.find(Pair(x, y));
            const std::string cell = entry == rates.end()
                                         ? std::string()
                                         : ReportText::FixedTwo(entry->second.GetRxRate()) + " / " +
                                               ReportText::FixedTwo(entry->second.GetTxRate());
            out << Cell(cell);
        }
        out << "</tr>"
            << "\n";
    }
    out << "</table>"
        << "\n"
        << std::flush;
}

void WriteLogicalNetwork(std::ostream& out, unsigned number, const CKwelLocalDevice& local,
                         const Data& data) {
    out << "<br><h3>Logical Network " << number << " (NIC MAC - " << Mac(local.GetNICAddress()) << ")</h3>"
        << "\n"
        << kTable << "\n"
        << "<tr>"
        << "<th>MAC</th>"
        << "<th>Serial number</th>"
        << "<th>Device Name</th>"
        << "<th>Product</th>"
        << "<th>Version</th>"
        << "<th>Ethernet State</th>"
        << "<th>Bridged MAC</th>"
        << "</tr>"
        << "\n";
    // The local adapter is passed twice: as the device of the row and as the source of the master
    // address.
    WriteDeviceRow(out, local, local, data);
    for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
        WriteDeviceRow(out, remote, local, data);
    out << "</table>"
        << "\n"
        << std::flush;
    // Without remote adapters the matrix would be a single empty cell, so it is left out.
    if (!local.GetRemoteDevices().empty())
        WriteRateMatrix(out, local);
}

// Collects the file in memory, because the parser wants a stream while Copy delivers blocks. The
// size is fixed when the file is opened, so the reserve matches what Copy appends. A file that
// cannot be opened has size 0 and the parser gets an empty stream.
void ParseHistoryFile(CKwelHtmlHistory& history, const std::string& path) {
    const SupportFiles::CAnnouncedFile file(path, cMaxHistoryBytes);
    std::string text;
    text.reserve(static_cast<size_t>(file.Size()));
    file.Copy([&](const char* data, size_t size) { text.append(data, size); });
    std::istringstream in(text);
    history.parseHistoryStream(in);
}

void WriteHistory(std::ostream& out, const Data& data) {
    out << "<br><h3>Device History</h3>"
        << "\n"
        << kTable << "\n"
        << "<tr>"
        << "<th>Timestamp</th><th>Action</th><th>MAC</th><th>MT</th><th>Device Name</th>"
        << "</tr>"
        << "\n";
    // One object, bound to the page's stream, parses both files, the previous one before the
    // current one. This has to happen between the heading row and the closing table tag.
    CKwelHtmlHistory history(out);
    ParseHistoryFile(history, data.historyPrevious);
    ParseHistoryFile(history, data.historyCurrent);
    out << "</table>"
        << "\n"
        << std::flush;
}

// Values above 2 give an empty text, so the cell is blank.
std::string AssociationText(unsigned char state) {
    switch (state) {
    case 0:
        return "unassociated";
    case 1:
        return "associated but not authenticated";
    case 2:
        return "fully authenticated";
    default:
        return std::string();
    }
}

// The number is printed first, and the comparison keeps the index inside the four texts. Mode 1
// gives "1 - shared CSMA hybrid mode", mode 7 just "7".
std::string HybridModeText(unsigned char mode) {
    static const char* const texts[] = {" - AV only mode", " - shared CSMA hybrid mode",
                                        " - fully hybrid mode",
                                        " - hybrid delims, framelen maybe not compat with HP1.0"};
    return std::to_string(mode) + (mode < 4 ? texts[mode] : "");
}

// Same scheme as HybridModeText with five texts: a status of 5 or more appears as the bare number.
std::string CoordinatingText(unsigned char status) {
    static const char* const texts[] = {
        " - unknown", " - non-coordinating", " - coordinating, group status unknown",
        " - coordinating, same group as this CCo", " - coordinating, not the same group as this CCo"};
    return std::to_string(status) + (status < 5 ? texts[status] : "");
}

// The classic locale keeps the decimal separator a point whatever global locale is set. The two
// escaped bytes are the micro sign in UTF-8, the charset the page declares.
std::string BeaconOffset(double microseconds) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << microseconds;
    return text.str() + " \xC2\xB5s";
}

// Builds the content of one cell, with markup. Each network's text already ends with a line break,
// so the extra one before the second and later networks leaves a blank line between them.
std::string NetworksText(const ProbeAnswer& answer) {
    std::string text;
    bool first = true;
    for (const auto& network : answer.networks) {
        if (!first)
            text += "<br>";
        first = false;
        std::string nid;
        for (unsigned char byte : network.GetNID())
            nid += Hex2(byte);
        text += "<b>network ID: </b>" + nid + "<br>";
        text += "<b>short network ID: </b>0x" + Hex2(network.GetSNID()) + "<br>";
        text += "<b>hybrid mode: </b>" + HybridModeText(network.GetHybridMode()) + "<br>";
        text += "<b>number of beacon slots: </b>" + std::to_string(network.GetNumBeaconSlots()) + "<br>";
        text += "<b>coordinating status of the CCo: </b>" +
                CoordinatingText(network.GetCoordinatingStatus()) + "<br>";
        text += "<b>beacon offset time: </b>" + BeaconOffset(network.GetBeaconOffsetMicroSeconds()) + "<br>";
        text += "<b>CCo address: </b>" + Mac(network.GetCCoAddress()) + "<br>";
        text += "<b>estimated average phy rate: </b>" + std::to_string(network.GetEstimatedAvgPhyRate()) +
                " Mbps" + "<br>";
        // The five counters carry no labels on the page and are told apart by position: good,
        // could not associate, association failure, could not authenticate, leave. Keep this
        // order.
        text += "<b>association stats: </b>" + std::to_string(network.GetNumGoodAssocAuth()) + " / " +
                std::to_string(network.GetNumBadCouldNotAssoc()) + " / " +
                std::to_string(network.GetNumBadAssocFailure()) + " / " +
                std::to_string(network.GetNumBadCouldNotAuth()) + " / " +
                std::to_string(network.GetNumLeave()) + "<br>";
    }
    return text;
}

// Goes through all answers and writes a row for those with the given SNID. The caller takes its
// SNIDs from the same answers, so at least one row is written, and the closing row tag after the
// loop belongs to the last of them.
void WriteNetworkProbe(std::ostream& out, unsigned char snid, const Data& data) {
    out << "<h4>Network (SNID 0x" << Hex2(snid) << ")</h4>"
        << "\n"
        << kTable << "\n"
        << "<tr>"
        << "<th>MAC</th>"
        << "<th>Association State</th>"
        << "<th>Network Info</th>"
        << "</tr>"
        << "\n";
    for (const auto& answer : data.probeAnswers) {
        if (answer.second.snid != snid)
            continue;
        // HTML 4.01 lets a row end without its closing tag.
        out << "<tr>" << Cell(Mac(answer.first)) << Cell(AssociationText(answer.second.assocState))
            << Cell(NetworksText(answer.second));
    }
    out << "</tr>"
        << "</table>" << std::flush;
}

void WriteNetworkInformation(std::ostream& out, const Data& data) {
    // The set yields each SNID once, in ascending order, however many adapters answered with it.
    // The section heading is written with the first table, so without answers the section is
    // absent.
    std::set<unsigned char> snids;
    for (const auto& answer : data.probeAnswers)
        snids.insert(answer.second.snid);
    bool first = true;
    for (unsigned char snid : snids) {
        out << (first ? "<h3>Network Information</h3>" : "<br>");
        first = false;
        WriteNetworkProbe(out, snid, data);
    }
}

// The flag, not the map, decides whether the section appears. If requests were made but none
// succeeded, the page shows the table with its heading row alone.
void WriteLinkStatistics(std::ostream& out, const Data& data) {
    if (!data.linkStatisticsRequested)
        return;
    out << "<br><h3>Link Statistics</h3>" << kTable << "\n"
        << "<tr>"
        << "<th>MAC</th>"
        << "<th>Avg. Source PB CRC Error Rate</th>"
        << "<th>Avg. Dest. PB CRC Error Rate</th>"
        << "<th>Avg. Pre-FEC Bit Error Rate</th>"
        << "</tr>";
    for (const auto& entry : data.linkStatistics) {
        const auto& tx = entry.second.tx.t;
        const auto& rx = entry.second.rx.r;
        // Percent expects the good counter before the bad one. Swapping two indexes would show the
        // share of good blocks or bits instead of the error rate.
        out << "<tr>" << Cell(Mac(entry.first)) << Cell(Percent(tx[3], tx[4])) << Cell(Percent(rx[2], rx[3]))
            << Cell(Percent(rx[4], rx[5])) << "</tr>";
    }
    out << "</table>"
        << "\n"
        << std::flush;
}

} // namespace

// The flush after each section hands finished parts to the stream. The content div opened here is
// closed after the last section, so new sections belong before that final output.
void WriteHTMLInfo(std::ostream& out, const Data& data) {
    using ReportText::EscapeMarkup;
    out << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">"
        << "\n"
        << "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
        << "<title>vorlix Vistrel support document</title>"
        << "\n"
        << "<style type=\"text/css\">" << kStyle << "</style>"
        << "</head><body>"
        << "\n"
        << "<p><img src=\"" << SupportBanner::vorlixHeaderImage() << "\" alt=\"vorlix header\"></p>"
        << "\n"
        << "<div id=\"headline\"><h1>vorlix Vistrel</h1></div>"
        << "<div id=\"headtext\"><p>support document</p></div>"
        << "<div id=\"headdate\"><p>" << ReportText::HistoryTime(data.now) << "</p></div>"
        << "<div id=\"content\">"
        << "<br><h3>Operating System Information</h3>"
        << "\n"
        << kTable << "\n"
        << "<tr>"
        << "<th>OS</th>"
        << "<th>Location</th>"
        << "<th>Language</th>"
        << "</tr>"
        << "\n"
        << "<tr>" << Cell(EscapeMarkup(data.platform)) << Cell(EscapeMarkup(data.location))
        << Cell(EscapeMarkup(data.language)) << "</tr>"
        << "\n"
        << "</table>"
        << "\n"
        << std::flush;
    // Incremented before use, so the networks are numbered from 1 in list order.
    unsigned number = 0;
    for (const CKwelLocalDevice& local : data.localDevices)
        WriteLogicalNetwork(out, ++number, local, data);
    WriteHistory(out, data);
    WriteNetworkInformation(out, data);
    WriteLinkStatistics(out, data);
    out << "<br><br></div></body></html>"
        << "\n"
        << std::flush;
}

void WriteHTMLInfoFile(const std::string& path, const Data& data) {
    // The page is complete before CreateForWriting empties the target, so an exception while
    // rendering leaves an older file as it was.
    std::ostringstream page;
    WriteHTMLInfo(page, data);
    const platform::CFileDescriptor file = SupportFiles::CreateForWriting(path);
    SupportFiles::WriteAll(file.Get(), path, page.str());
}

} // namespace SupportHtmlPage
