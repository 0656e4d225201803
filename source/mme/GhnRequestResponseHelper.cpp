/*
 * Instantiates the request/response task template for both G.hn dispatchers.
 */
#include "mme/GhnRequestResponseHelper.h"

template class CPacketTaskRequestResponseHelper<GhnMMs::CDispatcher>;
template class CPacketTaskRequestResponseHelper<GhnMMs::CReassemblingDispatcher>;
