/*
 * Holds the single explicit instantiation that the header's extern template declaration refers to.
 */
#include "mme/HomePlugAvRequestResponseHelper.h"

template class CPacketTaskRequestResponseHelper<HomePlugAvMMEs::CDispatcher>;
