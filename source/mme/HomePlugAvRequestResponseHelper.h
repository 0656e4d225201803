#pragma once

#include "mme/HomePlugAvDispatcher.h"
#include "packet/CPacketTaskRequestResponseHelper.h"

// The request/response task base over the HomePlug AV dispatcher: the derived task
// overrides the handler of the confirmation it waits for.
extern template class CPacketTaskRequestResponseHelper<HomePlugAvMMEs::CDispatcher>;

namespace HomePlugAvMMEs {
typedef CPacketTaskRequestResponseHelper<CDispatcher> CRequestResponseTask;
} // namespace HomePlugAvMMEs
