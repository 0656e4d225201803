#pragma once

#include "packet/CMACAddress.h"

#include <cstddef>
#include <cstdint>
#include <string>

// How the monitor's log lines show addresses and what devices say about themselves.
namespace KwelMonitorDetail {

// Device text longer than this is cut in the log (the values themselves are kept whole).
const size_t cMaxLogText = 128;

// Twelve upper-case hexadecimal digits, no separators.
inline std::string LogMac(const CMACAddress& mac) {
    return mac.ToString("");
}

// The source of a frame's log lines: the host NIC it came in on (or went out of), so that
// lines of one kind are limited per NIC.
inline uint64_t LogSource(const CMACAddress& nic) {
    return nic.Number();
}

// Device text for one log line: at most cMaxLogText characters (then "..."), control
// characters escaped, so that no answer can forge or flood log lines.
std::string LogText(const std::string& text);

} // namespace KwelMonitorDetail
