/*
 * Packs the support document into one ZIP file. WriteZIPArchiveFile adds the members in turn to a
 * CZipWriter on a freshly created file, taking some from files named in the parameters and others
 * from data in memory. Parameter blocks pass through WithoutKeys and configuration parameters
 * through ConfigLayerText, which take out or mask secrets before anything is added. What is held
 * back is reported to the writer with LeftOut, and the note member comes last. The HTML page is
 * read from its file, so it has to be written beforehand.
 */
#include "report/SupportZipArchive.h"

#include "report/CZipWriter.h"
#include "report/ReportText.h"
#include "report/SupportFiles.h"
#include "tasks/ParameterBlockLayout.h"

#include <algorithm>
#include <cctype>

namespace SupportZipArchive {

const char* const kNoteMember = "support-note.txt";

namespace {

namespace Layout = HomePlugAvTasks::ParameterBlockLayout;

const char* const kStatisticsPrefix = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n";
const char* const kStatisticsSuffix = "</kwelstats>\n";

std::string Mac12(const CMACAddress& mac) {
    return mac.ToString("");
}

// One line per adapter, ended by CR LF, pairs its address with the identifier that AdapterId makes
// from the address and the installation id.
std::string MappingFile(const CSupportInfoGenerateParams& params, const Data& data) {
    std::string text;
    for (const CMACAddress& mac : data.adapters)
        text += "MAC: " + mac.ToString(":") + " ID: " + ReportText::AdapterId(mac, params.installationId) +
                "\r\n";
    return text;
}

// Only the cleaned copy is added. When WithoutKeys refuses the block, its name, source and reason
// go to LeftOut and no member is written.
void AddParameterBlock(CZipWriter& zip, const CMACAddress& mac, const util::CSecureBytes& read,
                       const std::string& source) {
    util::CSecureBytes clean;
    if (!WithoutKeys(read, clean)) {
        zip.LeftOut(Mac12(mac) + ".pib (" + source + ", not a parameter block whose key can be removed)");
        return;
    }
    zip.AddBuffer(Mac12(mac) + ".pib", reinterpret_cast<const char*>(clean.data()), clean.size());
}

// The label decides: a "pib" goes through the key removal, the two configuration labels are
// reported as left out, and other items are stored unchanged under the address and their label.
void AddIpData(CZipWriter& zip, const Data& data) {
    for (const auto& device : data.ipData) {
        const std::string mac12 = Mac12(device.first);
        for (const auto& item : device.second) {
            const std::string& label = item.first;
            if (label == "pib") {
                AddParameterBlock(zip, device.first,
                                  util::CSecureBytes(item.second.begin(), item.second.end()), "device API");
            } else if (label == "tebraconfig") {
                zip.LeftOut(mac12 + ".cfd (configuration backup)");
            } else if (label == "configlayer") {
                zip.LeftOut(mac12 + ".cld (configuration-layer dump of the device API)");
            } else {
                zip.AddBuffer(mac12 + "-" + MemberName(label) + ".dat", item.second);
            }
        }
    }
}

} // namespace

// Keeps letters, digits, dot, underscore and hyphen, so a label cannot bring a path separator into
// a member name: "a/b c" becomes "abc". The cast is needed because isalnum is undefined for
// negative char values.
std::string MemberName(const std::string& text) {
    std::string name;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-')
            name += c;
    return name;
}

// Tries the two known layouts and returns true only when out holds a block with replaced keys. On
// false, out is empty. The input is left unchanged.
bool WithoutKeys(const util::CSecureBytes& read, util::CSecureBytes& out) {
    out.clear();
    // Both keys become the zero key; the preferred network id, derived from the network
    // key, would let guesses at the network password be checked offline, so it becomes
    // the id of the zero key.
    const auto zeroKeys = [](util::CSecureBytes& block) {
        const unsigned char zero[Layout::cKeySize] = {};
        Layout::PutDeviceAccessKey(block, zero);
        Layout::PutNetworkKey(block, zero);
    };
    if (Layout::IsChangeablePantherFile(read)) {
        util::CSecureBytes block = Layout::PantherBlock(read);
        // The block must reach 7 bytes beyond cNid before zeroKeys writes into it; a shorter one
        // is refused.
        if (block.size() < Layout::cNid + 7)
            return false;
        zeroKeys(block);
        out = read;
        if (Layout::ReplacePantherBlock(out, block))
            return true;
        // At this point out is still a copy of the input with its keys, so it is emptied before
        // the failure is reported.
        out.clear();
        return false;
    }
    if (Layout::IsChangeableThunderBlock(read)) {
        out = read;
        zeroKeys(out);
        // Sealing comes last because zeroKeys has just changed the contents.
        Layout::SealThunderBlock(out);
        return true;
    }
    return false;
}

// Writes one name=value line per parameter. Line breaks inside a name or value become blanks, so
// neither can start a line of its own.
std::string ConfigLayerText(const std::map<std::string, std::string>& parameters) {
    const auto oneLine = [](std::string text) {
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        return text;
    };
    std::string text;
    for (const auto& parameter : parameters) {
        std::string upper = parameter.first;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // The upper-case copy serves this search alone; the output keeps the original spelling.
        // "WlanKey" contains KEY and becomes "WlanKey=***".
        const bool secret = upper.find("PASSWORD") != std::string::npos ||
                            upper.find("KEY") != std::string::npos ||
                            upper.find("SECRET") != std::string::npos;
        text += oneLine(parameter.first) + "=" + (secret ? "***" : oneLine(parameter.second)) + "\n";
    }
    return text;
}

void WriteZIPArchiveFile(const CSupportInfoGenerateParams& params, const Data& data) {
    // Declared before the writer, so the descriptor outlives the object that uses its number.
    const platform::CFileDescriptor file = SupportFiles::CreateForWriting(params.zipFile);
    CZipWriter zip(file.Get(), params.zipFile, data.now);
    zip.AddFiles("support.html", {params.htmlFile}, "", "");
    zip.AddFiles("data-collection.xml", {params.statisticsPrevious, params.statisticsCurrent},
                 kStatisticsPrefix, kStatisticsSuffix);
    zip.AddBuffer("data-collection-map.txt", MappingFile(params, data));
    zip.AddFiles("network-service-log.txt", {params.logPrevious, params.logCurrent}, "", "", params.logTail);
    for (const auto& log : params.firmwareLogs)
        zip.AddFiles(MemberName(log.first) + "-update-log.txt", {log.second}, "", "", params.logTail);
    AddIpData(zip, data);
    for (const auto& block : data.parameterBlocks)
        AddParameterBlock(zip, block.first, block.second, "parameter-block read");
    for (const auto& parameters : data.configLayers)
        zip.AddBuffer(Mac12(parameters.first) + ".cld",
                      ReportText::Base64(ConfigLayerText(parameters.second)));
    // The note comes after all other members, since the calls above may still report something
    // left out.
    zip.AddBuffer(kNoteMember, zip.Note(data.notGathered));
    zip.Close();
}

} // namespace SupportZipArchive
