/*
 * Builds the CNetwork and CAutoUpdates adapters behind the hub's two interfaces, keeping both
 * concrete headers out of the factory header.
 */
#include "glue/CServiceLayers.h"

#include "network/CNetwork.h"
#include "update/CAutoUpdates.h"

std::unique_ptr<INetworkLayer> MakeServiceNetwork(INetworkEventSink& sink, const std::string& interfaces,
                                                  const std::shared_ptr<CNetworkRanks>& ranks) {
    return std::make_unique<TNetworkLayer<CNetwork>>(sink, interfaces, ranks);
}

std::shared_ptr<IUpdater> MakeServiceUpdater(boost::asio::io_context& loop, CConfig::AutoUpdates& autoUpdates,
                                             CConfig::DataCollection& dataCollection,
                                             IAutoUpdateEventSink& sink) {
    // The loop, both configuration sections and the sink pass through as lvalues, so CAutoUpdates
    // is constructed from the caller's own objects.
    return std::make_shared<TUpdater<CAutoUpdates>>(loop, autoUpdates, dataCollection, sink);
}
