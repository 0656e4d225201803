#include "report/SupportZipArchive.h"

#include "report/ReportText.h"
#include "report/SupportFiles.h"
#include "tasks/ParameterBlockLayout.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cctype>
#include <set>
#include <stdexcept>

namespace SupportZipArchive {

const char* const kNoteMember = "support-note.txt";

namespace {

namespace Layout = HomePlugAvTasks::ParameterBlockLayout;

const char* const kStatisticsPrefix = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n";
const char* const kStatisticsSuffix = "</kwelstats>\n";

std::string Mac12(const CMACAddress& mac) {
    return mac.ToString("");
}

// The libarchive ZIP writer over an open support file, with the member bookkeeping of the
// note: names are made unique, and what went in and what stayed out is recorded.
class CZipWriter {
public:
    CZipWriter(int fd, const std::string& path, std::time_t now)
        : m_archive(archive_write_new()), m_now(now) {
        if (m_archive == nullptr)
            throw std::runtime_error("cannot create an archive writer for " + path);
        if (archive_write_set_format_zip(m_archive) != ARCHIVE_OK ||
            archive_write_open_fd(m_archive, fd) != ARCHIVE_OK)
            throw std::runtime_error("cannot start the archive " + path + ": " + Error());
    }
    ~CZipWriter() {
        if (m_archive != nullptr)
            archive_write_free(m_archive);
    }
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;

    void AddBuffer(const std::string& name, const char* data, size_t size) {
        if (Header(name, size))
            archive_write_data(m_archive, data, size);
    }
    void AddBuffer(const std::string& name, const std::string& bytes) {
        AddBuffer(name, bytes.data(), bytes.size());
    }

    // Prefix, the files (a missing one counts as empty), suffix.
    void AddFiles(const std::string& name, const std::vector<std::string>& paths, const std::string& prefix,
                  const std::string& suffix) {
        std::vector<SupportFiles::CAnnouncedFile> files;
        uint64_t size = prefix.size() + suffix.size();
        for (const std::string& path : paths) {
            files.emplace_back(path);
            size += files.back().Size();
        }
        if (!Header(name, size))
            return;
        archive_write_data(m_archive, prefix.data(), prefix.size());
        for (const auto& file : files)
            file.Copy([this](const char* data, size_t n) { archive_write_data(m_archive, data, n); });
        archive_write_data(m_archive, suffix.data(), suffix.size());
    }

    void LeftOut(const std::string& what) { m_leftOut.push_back(what); }

    std::string Note(const std::vector<std::string>& notGathered) const {
        std::string note = "This archive holds:\r\n";
        for (const std::string& member : m_members)
            note += "  " + member + "\r\n";
        note += "Parameter blocks are stored without their device access key, network key and network id; "
                "configuration-layer values that name a password, key or secret are written as ***.\r\n";
        if (!m_leftOut.empty()) {
            note += "Left out because they hold keys:\r\n";
            for (const std::string& what : m_leftOut)
                note += "  " + what + "\r\n";
        }
        if (!notGathered.empty()) {
            note += "Not gathered:\r\n";
            for (const std::string& what : notGathered)
                note += "  " + what + "\r\n";
        }
        return note;
    }

    void Close(const std::string& path) {
        const int result = archive_write_close(m_archive);
        const std::string error = Error();
        archive_write_free(m_archive);
        m_archive = nullptr;
        if (result != ARCHIVE_OK)
            throw std::runtime_error("cannot complete the archive " + path + ": " + error);
    }

private:
    bool Header(const std::string& wanted, uint64_t size) {
        const std::string name = UniqueName(wanted);
        archive_entry* entry = archive_entry_new();
        if (entry == nullptr)
            return false;
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_size(entry, static_cast<la_int64_t>(size));
        archive_entry_set_mtime(entry, m_now, 0);
        const int result = archive_write_header(m_archive, entry);
        archive_entry_free(entry);
        if (result < ARCHIVE_WARN)
            return false;
        m_members.push_back(name + " (" + std::to_string(size) + " bytes)");
        return true;
    }

    // Two labels may leave the same name once cleaned: the later one gets "-2", "-3"...
    // before its extension.
    std::string UniqueName(const std::string& name) {
        std::string unique = name;
        const size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
        for (unsigned n = 2; !m_names.insert(unique).second; ++n)
            unique = stem + "-" + std::to_string(n) + extension;
        return unique;
    }

    std::string Error() const {
        const char* text = m_archive ? archive_error_string(m_archive) : nullptr;
        return text ? text : "unknown error";
    }

    archive* m_archive;
    const std::time_t m_now;
    std::set<std::string> m_names;
    std::vector<std::string> m_members;
    std::vector<std::string> m_leftOut;
};

std::string MappingFile(const CSupportInfoGenerateParams& params, const Data& data) {
    std::string text;
    for (const CMACAddress& mac : data.adapters)
        text += "MAC: " + mac.ToString(":") + " ID: " + ReportText::AdapterId(mac, params.installationId) +
                "\r\n";
    return text;
}

void AddParameterBlock(CZipWriter& zip, const CMACAddress& mac, const util::CSecureBytes& read,
                       const std::string& source) {
    util::CSecureBytes clean;
    if (!WithoutKeys(read, clean)) {
        zip.LeftOut(Mac12(mac) + ".pib (" + source + ", not a parameter block whose key can be removed)");
        return;
    }
    zip.AddBuffer(Mac12(mac) + ".pib", reinterpret_cast<const char*>(clean.data()), clean.size());
}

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

std::string MemberName(const std::string& text) {
    std::string name;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-')
            name += c;
    return name;
}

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
        if (block.size() < Layout::cNid + 7)
            return false;
        zeroKeys(block);
        out = read;
        if (Layout::ReplacePantherBlock(out, block))
            return true;
        out.clear();
        return false;
    }
    if (Layout::IsChangeableThunderBlock(read)) {
        out = read;
        zeroKeys(out);
        Layout::SealThunderBlock(out);
        return true;
    }
    return false;
}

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
        const bool secret = upper.find("PASSWORD") != std::string::npos ||
                            upper.find("KEY") != std::string::npos ||
                            upper.find("SECRET") != std::string::npos;
        text += oneLine(parameter.first) + "=" + (secret ? "***" : oneLine(parameter.second)) + "\n";
    }
    return text;
}

void WriteZIPArchiveFile(const CSupportInfoGenerateParams& params, const Data& data) {
    const platform::CFileDescriptor file = SupportFiles::CreateForWriting(params.zipFile);
    CZipWriter zip(file.Get(), params.zipFile, data.now);
    zip.AddFiles("support.html", {params.htmlFile}, "", "");
    zip.AddFiles("data-collection.xml", {params.statisticsPrevious, params.statisticsCurrent},
                 kStatisticsPrefix, kStatisticsSuffix);
    zip.AddBuffer("data-collection-map.txt", MappingFile(params, data));
    zip.AddFiles("network-service-log.txt", {params.logPrevious, params.logCurrent}, "", "");
    for (const auto& log : params.firmwareLogs)
        zip.AddFiles(MemberName(log.first) + "-update-log.txt", {log.second}, "", "");
    AddIpData(zip, data);
    for (const auto& block : data.parameterBlocks)
        AddParameterBlock(zip, block.first, block.second, "parameter-block read");
    for (const auto& parameters : data.configLayers)
        zip.AddBuffer(Mac12(parameters.first) + ".cld",
                      ReportText::Base64(ConfigLayerText(parameters.second)));
    zip.AddBuffer(kNoteMember, zip.Note(data.notGathered));
    zip.Close(params.zipFile);
}

} // namespace SupportZipArchive
