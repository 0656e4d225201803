#pragma once

#include "messages/INetworkEvent.h"

#include <memory>
#include <queue>

// The network layer's events waiting for delivery, first in, first out. A task that is its
// own status event pushes a shared reference to itself; the same event may stand in the
// queue several times, and each delivery sends its status as it is at that moment. Only
// the network worker touches the queue (pushes under the layer lock, delivery after it).
typedef std::queue<std::shared_ptr<INetworkEvent>> NetworkEventQueue;
