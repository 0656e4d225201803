#pragma once

class INetworkEvent;

// Receives the network layer's events: finished operations, network updates and
// data-collection results. Called on the layer's worker, on its request threads, or on
// the caller's thread for requests answered at once; the event lives for the call only.
class INetworkEventSink {
public:
    virtual void Notify(const INetworkEvent& event) = 0;
    virtual ~INetworkEventSink() = default;
};
