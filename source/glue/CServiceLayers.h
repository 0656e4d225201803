/*
 * Declares the two factories that hand out the network layer and the updater as interface
 * pointers, so callers need not include the concrete classes.
 */
#pragma once

#include "glue/CConfig.h"
#include "glue/INetworkLayer.h"
#include "glue/IUpdater.h"

#include <memory>
#include <string>

// Incomplete types suffice here, since the sinks, the ranks and the loop appear only behind
// references or a shared_ptr.
class INetworkEventSink;
struct CNetworkRanks;
class IAutoUpdateEventSink;
namespace boost {
namespace asio {
class io_context;
}
} // namespace boost

// The service's own network layer and updater, served through the hub's interfaces.
std::unique_ptr<INetworkLayer> MakeServiceNetwork(INetworkEventSink& sink, const std::string& interfaces,
                                                  const std::shared_ptr<CNetworkRanks>& ranks);
std::shared_ptr<IUpdater> MakeServiceUpdater(boost::asio::io_context& loop, CConfig::AutoUpdates& autoUpdates,
                                             CConfig::DataCollection& dataCollection,
                                             IAutoUpdateEventSink& sink);
