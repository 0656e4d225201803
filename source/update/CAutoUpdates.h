#pragma once

#include "packet/CMACAddress.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace boost {
namespace asio {
class io_context;
}
} // namespace boost
class CLocalDevice;
class IAutoUpdateEventSink;

// The updater as far as it exists yet: it has no repository to ask, so a check finds
// nothing and nothing ever waits for the user's decision.
class CAutoUpdates {
public:
    // Takes the hub's event loop, the configuration sections it reads (update and data
    // collection settings) and the hub as event sink; all outlive the updater.
    template <class AutoUpdatesConfig, class DataCollectionConfig>
    CAutoUpdates(boost::asio::io_context& loop, AutoUpdatesConfig&, DataCollectionConfig&,
                 IAutoUpdateEventSink& sink)
        : CAutoUpdates(loop, sink) {}
    CAutoUpdates(boost::asio::io_context& loop, IAutoUpdateEventSink& sink);
    ~CAutoUpdates();
    CAutoUpdates(const CAutoUpdates&) = delete;
    CAutoUpdates& operator=(const CAutoUpdates&) = delete;

    void ConfigChanged() {}
    void CheckNow();
    void Download() {}
    void Execute() {}
    void Executed() {}
    void Skip() {}
    void FirmwareExecute(const std::list<std::pair<CMACAddress, std::string>>&) {}
    void FirmwareSkip() {}
    bool UpdatesAvailable() const { return false; }
    bool UpdatesDownloaded() const { return false; }
    bool FirmwareUpdatesAvailable() const { return false; }
    std::string UpdatesDownloadedCommandLine() const { return ""; }
    std::string UpdatesDownloadedWorkdir() const { return ""; }
    std::list<std::pair<CMACAddress, bool>> FirmwareUpdatesAvailableDevices() const { return {}; }
    std::string GetManualForProduct(const std::string&, const std::string&) const { return ""; }
    std::map<std::string, std::string> GetFirmwareUpdateLogfiles() const { return {}; }
    void NetworkUpdate(std::shared_ptr<std::list<CLocalDevice>>) {}

private:
    boost::asio::io_context& m_loop;
    IAutoUpdateEventSink& m_sink;
    std::shared_ptr<bool> m_alive; // completions posted to the loop check it
};
