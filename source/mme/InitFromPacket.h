#pragma once

#include "packet/IPacket.h"

// Fills a receive record from a frame: the record is zeroed, then the first
// min(frame size, record size) bytes of the frame are copied to its start. Fields beyond
// the end of a short frame therefore read as zero; a longer frame is cut to the record.
void InitFromPacket(void* record, unsigned long size, const IPacket& packet);
