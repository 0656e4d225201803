#pragma once

#include "glue/CConfig.h"
#include "glue/INetworkLayer.h"
#include "glue/IUpdater.h"
#include "platform/CPeerUid.h"
#include "util/CSettings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class INetworkEventSink;
struct CNetworkRanks;
class IAutoUpdateEventSink;
class CPublicKey;
namespace boost {
namespace asio {
class io_context;
}
} // namespace boost

// What the hub takes from its surroundings. The defaults are the service's own; tests
// shorten the durations and put doubles in place of the layers.
struct CNetworkGlueOptions {
    // Makes a network layer over the interfaces, with the standing the hub keeps across layers.
    using NetworkFactory = std::function<std::unique_ptr<INetworkLayer>(
        INetworkEventSink&, const std::string&, const std::shared_ptr<CNetworkRanks>&)>;
    using UpdaterFactory = std::function<std::shared_ptr<IUpdater>(
        boost::asio::io_context&, CConfig::AutoUpdates&, CConfig::DataCollection&, IAutoUpdateEventSink&)>;

    uint16_t port = 24271;   // 0: any free port (tests)
    std::string triggerFile; // empty: the trigger file of the settings
    std::chrono::milliseconds idleTime{60000};
    std::chrono::milliseconds idleMargin{
        120000};                                 // the next collection must be further away to drop the layer
    std::chrono::milliseconds startRetry{60000}; // collection after starting the layer for it
    size_t maxBody = 1024 * 1024;                // larger announced bodies are refused
    size_t maxBacklog = 32 * 1024 * 1024;        // a client further behind is dropped
    std::optional<uint64_t> logRotateSize;       // the log is rotated when larger; empty: from the settings
    NetworkFactory makeNetwork;                  // empty: the service's network layer
    UpdaterFactory makeUpdater;                  // empty: the service's updater
    // The user at the console (empty: nobody); empty function: ask the system.
    std::function<std::optional<uint32_t>()> consoleUser;
    // Further users whose GUI may connect; empty: from the settings.
    std::optional<std::vector<uint64_t>> extraUids;
    // The user at the far end of a new connection (empty: unknown); empty function: the
    // kernel's socket table.
    std::function<std::optional<uint32_t>(const platform::CPeerUid::Connection&)> peerUid;
    // Connections one user other than root may hold at once; further ones are closed at
    // accept. Empty: from the settings.
    std::optional<uint64_t> clientCapPerUid;
    // Admissions of one user other than root in any window; further connections are
    // closed at accept. Empty: from the settings.
    std::optional<uint64_t> admissionRate;
    std::optional<std::chrono::milliseconds> admissionWindow;
    // Refreshes that admissions and requests ask for run at most once in this window; the
    // asks within it run as one at its end. Empty: from the settings.
    std::optional<std::chrono::milliseconds> refreshWindow;
    // The support server's URL and the key support mail is encrypted to; empty: from the
    // configuration and the settings.
    std::string supportUrl;
    std::shared_ptr<const CPublicKey> uploadKey;
    std::chrono::milliseconds postTimeout{60000}; // an upload without an answer this long fails
    uint64_t supportSendCap = util::CSettings::Get().SupportSendCap(); // larger support archives are not sent
    std::function<CConfig::TimePoint()> utcNow; // empty: the system clock, whole seconds
};
