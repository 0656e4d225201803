#pragma once

#include "monitor/CKwelLocalDevice.h"

#include <ctime>
#include <list>
#include <ostream>

// The adapter history file: per data collection a header line "snapshot " + UTC time
// ("%Y-%b-%d %H:%M:%S"), then one line per adapter seen: MAC text, a blank, the MT value
// of its manufacturing string, a blank, its user device name.
namespace KwelHistory {

// One device line. Control characters of the MT value and the name (a line feed above
// all) are written as U+FFFD, so a device's text never starts a line of its own.
void WriteSupportHistoryEntry(std::ostream& out, const CKwelInternDevice& device);

// One block: the header with `now`, then every local adapter followed by its remote
// adapters, in list order. A collection without adapters writes the header alone.
void WriteSupportHistory(std::ostream& out, const std::list<CKwelLocalDevice>& localDevices, std::time_t now);

} // namespace KwelHistory
