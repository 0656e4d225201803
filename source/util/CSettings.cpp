/*
 * Loads an XML file into a property tree once, in the constructor, and answers typed lookups from
 * it. Text, Number, Bytes and NumberList read and check the values; the named getters only supply
 * a key, a built-in default and, for numbers, a permitted range. The tree does not change after
 * construction, and each call parses its value again and returns a copy. A malformed value costs
 * only itself: other keys keep what the file gives them.
 */
#include "util/CSettings.h"

#include "log/debug.h"
#include "util/BuiltinKeys.h"
#include "util/HexDigit.h"
#include "util/TextEscape.h"

#include <boost/property_tree/xml_parser.hpp>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace util {
namespace {

// The value is file text, so it is escaped before it is logged. Use this only for values that may
// appear in the log in full.
void LogMalformed(const std::string& key, const std::string& value) {
    debug("[settings] ignoring malformed value of %s: \"%s\"\n", EscapeForLog(key).c_str(),
          EscapeForLog(value).c_str());
}

// Reads the whole file through a descriptor that no started program inherits.
bool ReadFile(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char block[4096];
    ssize_t got = 0;
    // read may return less than a block, so the loop runs until 0 at the end of the file or -1 on
    // an error. After an error `out` may hold part of the file, and the result is false.
    while ((got = read(fd, block, sizeof block)) > 0)
        out.append(block, static_cast<size_t>(got));
    close(fd);
    return got == 0;
}

// Leaves `out` alone on failure. The limit of 19 digits replaces an overflow check: the largest
// such number, 9999999999999999999, is below the 64-bit maximum 18446744073709551615.
bool ParseNumber(const std::string& text, uint64_t& out) {
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    out = value;
    return true;
}

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

// Collects into a local vector so that `out` keeps its old content on failure. `high` holds the
// first digit of a pair, or -1 between pairs: "a5" gives 10 << 4 | 5 = 165. Separators are skipped
// even inside a pair, and text without digits succeeds with no bytes.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '\n' || c == '\t' || c == '\r')
            continue;
        int nibble = HexDigitValue(c);
        if (nibble < 0)
            return false;
        if (high < 0) {
            high = nibble;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | nibble));
            high = -1;
        }
    }
    if (high >= 0)
        return false;
    out = std::move(bytes);
    return true;
}

CSettings::CSettings() = default;

CSettings::CSettings(const std::string& path) {
    std::string text;
    // An unreadable file leaves the tree empty, so each lookup gives its fallback; nothing is
    // logged here.
    if (!ReadFile(path, text))
        return;
    std::istringstream in(text);
    try {
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(in, tree);
        // The empty default makes a document without a "settings" root act like an empty one
        // instead of throwing. The assignment copies, since the result may refer to that
        // temporary.
        m_tree = tree.get_child("settings", boost::property_tree::ptree());
    } catch (const std::exception& e) {
        debug("[settings] %s could not be read, using built-in settings: %s\n", path.c_str(),
              EscapeForLog(e.what()).c_str());
    }
}

const CSettings& CSettings::Get() {
    // A function-local static is initialised once, even with several threads calling. The path is
    // relative, so the working directory at the first call decides which file is read, and later
    // edits go unseen.
    static const CSettings settings("settings.xml");
    return settings;
}

// A key that is present but blank gives the empty string, not the fallback.
std::string CSettings::Text(const std::string& key, const std::string& fallback) const {
    auto value = m_tree.get_optional<std::string>(key);
    return value ? Trimmed(*value) : fallback;
}

uint64_t CSettings::Number(const std::string& key, uint64_t fallback, uint64_t minimum,
                           uint64_t maximum) const {
    auto value = m_tree.get_optional<std::string>(key);
    if (!value)
        return fallback;
    uint64_t number = 0;
    // A value out of range is replaced by the fallback, not clamped: 5000 with a maximum of 4096
    // and a fallback of 32 gives 32. Both limits are themselves allowed.
    if (!ParseNumber(Trimmed(*value), number) || number < minimum || number > maximum) {
        LogMalformed(key, *value);
        return fallback;
    }
    return number;
}

std::vector<uint8_t> CSettings::Bytes(const std::string& key, const std::vector<uint8_t>& fallback,
                                      size_t size) const {
    auto value = m_tree.get_optional<std::string>(key);
    if (!value)
        return fallback;
    std::vector<uint8_t> bytes;
    // An element without digits parses successfully, so emptiness is refused separately.
    if (!ParseHex(*value, bytes) || bytes.empty() || (size != 0 && bytes.size() != size)) {
        // The value may be a secret: name the key only.
        debug("[settings] ignoring malformed value of %s\n", EscapeForLog(key).c_str());
        return fallback;
    }
    return bytes;
}

std::vector<uint64_t> CSettings::NumberList(const std::string& key) const {
    std::vector<uint64_t> numbers;
    std::string text = Text(key, "");
    // With commas turned into blanks, the stream splits on both and yields no empty words.
    // "1000,,x 1001" gives 1000 and 1001 and logs x; order and duplicates are kept.
    for (char& c : text)
        if (c == ',')
            c = ' ';
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        uint64_t number = 0;
        if (ParseNumber(word, number))
            numbers.push_back(number);
        else
            LogMalformed(key, word);
    }
    return numbers;
}

std::string CSettings::InstallRoot() const {
    return Text("install_root", "/opt/vorlix");
}

std::string CSettings::TriggerFile() const {
    // Moving the install root moves this default along; an explicit "trigger_file" is used as it
    // stands.
    return Text("trigger_file", InstallRoot() + "/share/vorlixnetsvc/trigger/notify");
}

std::vector<uint64_t> CSettings::ExtraGuiUids() const {
    return NumberList("gui_extra_uids");
}

uint64_t CSettings::GuiClientCapPerUid() const {
    return Number("gui_client_cap_per_uid", 32, 1, 4096);
}

uint64_t CSettings::GuiAdmissionRate() const {
    return Number("gui_admission_rate", 10, 1, 10000);
}

uint64_t CSettings::GuiAdmissionWindowMs() const {
    return Number("gui_admission_window_ms", 10000, 1000, 3600000);
}

uint64_t CSettings::GuiRefreshWindowMs() const {
    return Number("gui_refresh_window_ms", 5000, 100, 600000);
}

uint64_t CSettings::HttpResponseCap() const {
    return Number("http_response_cap", 16u * 1024 * 1024, 1024, 1ull << 32);
}

uint64_t CSettings::HttpHeaderCap() const {
    return Number("http_header_cap", 64u * 1024, 1024, 1ull << 32);
}

uint64_t CSettings::WifiBridgePeerCap() const {
    return Number("wifi_bridge_peer_cap", 64, 1, 1u << 16);
}

namespace {

std::vector<uint8_t> BuiltinBytes(const char* hex) {
    std::vector<uint8_t> bytes;
    ParseHex(hex, bytes);
    return bytes;
}

} // namespace

std::vector<uint8_t> CSettings::UploadKeyModulus() const {
    // Modulus and exponent are looked up separately, so a replacement key needs both entries; with
    // one alone, the other half stays built-in. No size is passed, so any non-empty length is
    // accepted.
    return Bytes("upload_key_modulus", BuiltinBytes(kBuiltinUploadKeyModulus));
}

std::vector<uint8_t> CSettings::UploadKeyExponent() const {
    return Bytes("upload_key_exponent", BuiltinBytes(kBuiltinUploadKeyExponent));
}

std::vector<uint8_t> CSettings::RepositoryKeyModulus() const {
    return Bytes("repository_key_modulus", BuiltinBytes(kBuiltinRepositoryKeyModulus));
}

std::vector<uint8_t> CSettings::RepositoryKeyExponent() const {
    return Bytes("repository_key_exponent", BuiltinBytes(kBuiltinRepositoryKeyExponent));
}

std::string CSettings::StatisticsHost() const {
    return Text("statistics_host", "stats.vorlix.com");
}

std::string CSettings::SupportHost() const {
    return Text("support_host", "support.vorlix.com");
}

std::string CSettings::UpdateHost() const {
    return Text("update_host", "update.vorlix.com");
}

std::vector<uint8_t> CSettings::GhnCfgLayerKey() const {
    // The one place that holds the built-in default; adapters made with another default
    // need it set in settings.xml.
    static const std::vector<uint8_t> builtIn = {
        0xEA, 0xF6, 0x39, 0xD6, 0x4D, 0x3B, 0x4E, 0x11, 0xB8, 0x4D, 0xA9, 0x55, 0xB6, 0xF3, 0x6B, 0xA5,
        0x74, 0x06, 0x51, 0xA2, 0x2C, 0x1B, 0x37, 0x15, 0x9A, 0x46, 0xA6, 0x76, 0x88, 0x87, 0x65, 0x80};
    return Bytes("ghn_cfglayer_key", builtIn, 32);
}

std::string CSettings::RemovalPasswordTemplate() const {
    return Text("removal_password", "%MAC%");
}

// Support documents.
uint64_t CSettings::SupportLogTail() const {
    return Number("support_log_tail", 16u * 1024 * 1024, 1024, 1ull << 40);
}

uint64_t CSettings::SupportSendCap() const {
    return Number("support_send_cap", 256u * 1024 * 1024, 1024, 1ull << 40);
}

CLogLimits CSettings::LogLimits() const {
    const CLogLimits defaults;
    CLogLimits limits;
    // The fallbacks come from a default-constructed CLogLimits, so the defaults are kept in that
    // type alone. The casts lose nothing of a configured value, which is at most 10000.
    limits.outsideLines = static_cast<unsigned>(Number("log_outside_lines", defaults.outsideLines, 1, 10000));
    limits.sourceLines = static_cast<unsigned>(Number("log_interface_lines", defaults.sourceLines, 1, 10000));
    limits.outsideWindowMs = Number("log_outside_window_ms", defaults.outsideWindowMs, 100, 3600000);
    limits.rotateSize = Number("log_rotate_size", defaults.rotateSize, 65536, 1ull << 40);
    return limits;
}

uint64_t CSettings::MonitorLocalCap() const {
    return Number("monitor_local_cap", 16, 1, 64);
}

uint64_t CSettings::MonitorNodeCap() const {
    return Number("monitor_node_cap", 256, 1, 4096);
}

uint64_t CSettings::MonitorRemoteCap() const {
    return Number("monitor_remote_cap", 64, 1, 1024);
}

uint64_t CSettings::MonitorStationRateCap() const {
    return Number("monitor_station_rate_cap", 64, 1, 1024);
}

uint64_t CSettings::MonitorRateCap() const {
    return Number("monitor_rate_cap", 16384, 1, 1u << 20);
}

uint64_t CSettings::MonitorAudioDeviceCap() const {
    return Number("monitor_audio_device_cap", 64, 1, 1024);
}

uint64_t CSettings::MonitorBridgedAddressCap() const {
    return Number("monitor_bridged_address_cap", 255, 1, 1024);
}

uint64_t CSettings::MonitorRankRegisterCap() const {
    // With the defaults this is 16 + 256 + 64 = 336, so the fallback is 1344. Raising one of the
    // three caps raises it too; at their maxima it is 4 * 5184 = 20736, still inside the range.
    const uint64_t served = MonitorLocalCap() + MonitorNodeCap() + MonitorAudioDeviceCap();
    return Number("monitor_rank_register_cap", 4 * served, 1, 1u << 20);
}

uint64_t CSettings::PibCacheBudget() const {
    // The minimum of 0 makes a configured 0 a valid budget, distinct from an absent key.
    return Number("pib_cache_budget", 32u * 1024 * 1024, 0, 1ull << 34);
}

uint64_t CSettings::PibRefreshPause() const {
    return Number("pib_refresh_pause_ms", 60000, 100, 86400000);
}

uint64_t CSettings::TreeRemoteLinkBudget() const {
    return Number("tree_remote_link_budget", 8192, 0, 1u << 24);
}

uint64_t CSettings::RequestThreadCap() const {
    return Number("request_thread_cap", 16, 1, 4096);
}

uint64_t CSettings::DeviceQueryDeadlineMs() const {
    return Number("device_query_deadline_ms", 10000, 100, 3600000);
}

} // namespace util
