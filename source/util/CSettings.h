#pragma once

#include "log/debug.h"

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace util {

// The service's read-only settings: values that deployments and tests may change but
// the service never writes (secrets, server hosts, paths, caps). They come from
// "settings.xml" in the working directory, <settings><key>value</key>...</settings>;
// an absent file or key gives the built-in default, a malformed value is logged and
// the default used. Keys with dots name nested elements.
class CSettings {
public:
    CSettings(); // built-in defaults only
    explicit CSettings(const std::string& path);

    // The process-wide settings, loaded from "settings.xml" on first use.
    static const CSettings& Get();

    std::string Text(const std::string& key, const std::string& fallback) const;
    uint64_t Number(const std::string& key, uint64_t fallback, uint64_t minimum, uint64_t maximum) const;
    // Hexadecimal bytes; `size` other than 0 requires exactly that many bytes.
    std::vector<uint8_t> Bytes(const std::string& key, const std::vector<uint8_t>& fallback,
                               size_t size = 0) const;
    std::vector<uint64_t> NumberList(const std::string& key) const; // blank- or comma-separated

    // Paths under the installation root; settings so that tests and packagers can move them.
    std::string InstallRoot() const; // "install_root", default /opt/vorlix
    std::string TriggerFile() const; // "trigger_file", default <root>/share/vorlixnetsvc/trigger/notify
    // Further local users (uids) whose GUI may connect, besides root and the console user.
    std::vector<uint64_t> ExtraGuiUids() const; // "gui_extra_uids"
    // GUI connections that one user other than root may hold at once; further ones are
    // closed at accept ("gui_client_cap_per_uid", default 32, 1..4096).
    uint64_t GuiClientCapPerUid() const;
    // GUI connections of one user other than root admitted in any window: further ones are
    // closed at accept ("gui_admission_rate", default 10, 1..10000, per
    // "gui_admission_window_ms", default 10000, 1000..3600000).
    uint64_t GuiAdmissionRate() const;
    uint64_t GuiAdmissionWindowMs() const;
    // Refreshes of the network that clients ask for (by connecting or by request) run at
    // most once per window; those asked within it run as one at its end
    // ("gui_refresh_window_ms", default 5000, 100..600000).
    uint64_t GuiRefreshWindowMs() const;
    // Cap of a response held in memory ("http_response_cap", default 16 MiB).
    uint64_t HttpResponseCap() const;
    // Cap of a response's status line and header block ("http_header_cap", default 64 KiB).
    uint64_t HttpHeaderCap() const;
    // Peers of one Wi-Fi bridge that the device tree takes from its status object
    // ("wifi_bridge_peer_cap", default 64).
    uint64_t WifiBridgePeerCap() const;

    // RSA public keys as big-endian modulus and exponent bytes; the defaults are the
    // built-in keys. "upload_key_modulus"/"upload_key_exponent": support uploads are
    // encrypted to it. "repository_key_modulus"/"repository_key_exponent": the update
    // repository's signing key.
    std::vector<uint8_t> UploadKeyModulus() const;
    std::vector<uint8_t> UploadKeyExponent() const;
    std::vector<uint8_t> RepositoryKeyModulus() const;
    std::vector<uint8_t> RepositoryKeyExponent() const;

    // The maker's servers: "statistics_host", "support_host", "update_host".
    std::string StatisticsHost() const;
    std::string SupportHost() const;
    std::string UpdateHost() const;

    // Default key of the G.hn configuration layer ("ghn_cfglayer_key", 32 bytes as hex).
    std::vector<uint8_t> GhnCfgLayerKey() const;
    // The network password that takes a HomePlug AV adapter out of its network
    // ("removal_password"): a template in which "%MAC%" stands for the adapter's MAC
    // address (upper-case pairs joined by ":"). Default "%MAC%". A secret: never logged.
    std::string RemovalPasswordTemplate() const;

    // Support documents: of each log file the archive takes at most the newest
    // "support_log_tail" bytes (default 16 MiB); an archive larger than
    // "support_send_cap" (default 256 MiB) is not sent.
    uint64_t SupportLogTail() const;
    uint64_t SupportSendCap() const;

    // Bounds of the log volume, handed to the log by the hub: lines of one kind caused by
    // outside input in any window ("log_outside_lines", default 256, 1..10000;
    // "log_outside_window_ms", default 10000), of one kind caused by frames from one host
    // interface ("log_interface_lines", default 512, 1..10000), and the size that a write rotates the log
    // file before passing ("log_rotate_size", default 104857600, at least 64 KiB).
    CLogLimits LogLimits() const;

    // Caps of the powerline monitor's tables, per host interface and chip family: whatever
    // stations on the Ethernet segment answer, these bound what the monitor keeps. A full
    // table refuses newcomers; what it holds leaves only by its own ageing.
    uint64_t MonitorLocalCap() const;          // "monitor_local_cap": stations that may be local, default 16
    uint64_t MonitorNodeCap() const;           // "monitor_node_cap": scan nodes, default 256
    uint64_t MonitorRemoteCap() const;         // "monitor_remote_cap": remote devices per local, default 64
    uint64_t MonitorStationRateCap() const;    // "monitor_station_rate_cap": rate entries per station, 64
    uint64_t MonitorRateCap() const;           // "monitor_rate_cap": rate entries in all, default 16384
    uint64_t MonitorAudioDeviceCap() const;    // "monitor_audio_device_cap": audio devices, default 64
    uint64_t MonitorBridgedAddressCap() const; // "monitor_bridged_address_cap": per station, default 255
    // The stations whose standing a register keeps per host interface and chip family
    // beyond a monitor's life ("monitor_rank_register_cap"); default four times the local,
    // node and audio-device caps together. Past it the register forgets, of the stations no
    // table holds, the one of lowest standing.
    uint64_t MonitorRankRegisterCap() const;

    // Bounds of the network layer against hostile stations on the Ethernet segment.
    // Bytes that the parameter-block cache reserves for all adapters together, reads in
    // flight included ("pib_cache_budget", default 32 MiB).
    uint64_t PibCacheBudget() const;
    // The pause between two reads of an adapter's parameter block ("pib_refresh_pause_ms",
    // default 60000, 100 to 86400000).
    uint64_t PibRefreshPause() const;
    // Links that remote adapters report which the device tree shows, over the whole tree
    // ("tree_remote_link_budget", default 8192): each remote's once before any repeat under a
    // further local adapter; the links of each local adapter to its own remotes always show.
    uint64_t TreeRemoteLinkBudget() const;
    // Request threads (HTTP and UDP device requests) running at once; a request beyond
    // them is answered "failed" at once ("request_thread_cap", default 16).
    uint64_t RequestThreadCap() const;
    // The time one status download or device-API query of a LAN device may take, all its
    // tries together ("device_query_deadline_ms", default 10000, 100..3600000): a device
    // that trickles its answer holds a query slot no longer.
    uint64_t DeviceQueryDeadlineMs() const;

private:
    boost::property_tree::ptree m_tree;
};

// Parses hexadecimal text (pairs, blanks and colons ignored); false on any other character
// or an odd number of digits.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out);

} // namespace util
