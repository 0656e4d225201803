#pragma once

#include "mme/GhnReassemblingDispatcher.h"
#include "packet/CPacketTaskRequestResponseHelper.h"

// The request/response task bases over the G.hn dispatchers: configuration-layer tasks
// override the handler of the confirm they wait for.
extern template class CPacketTaskRequestResponseHelper<GhnMMs::CDispatcher>;
extern template class CPacketTaskRequestResponseHelper<GhnMMs::CReassemblingDispatcher>;

namespace GhnMMs {
typedef CPacketTaskRequestResponseHelper<CDispatcher> CRequestResponseTask;
typedef CPacketTaskRequestResponseHelper<CReassemblingDispatcher> CReassemblingRequestResponseTask;
} // namespace GhnMMs
