#pragma once

#include "mme/KwelDeviceType.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Firmware version texts of the powerline chip families: each family's text starts with a
// fixed prefix followed by numbers separated by '-' or '.'. The parsers read the numbers,
// the chip-type functions name the chip, and the friendly-version functions build the
// short version shown to the user. No state is kept.

// Version numbers in order; std::vector's ordering is the version order (the first
// differing number decides, a proper prefix orders first).
typedef std::vector<uint64_t> VersionNumbers;
// Each number with its digits exactly as written (leading zeros kept).
typedef std::vector<std::pair<uint64_t, std::string>> VersionComponents;

namespace Intern {
// Reads numbers up to the end of the text, skipping '-' and '.', and ASCII letters when
// `skipLetters`; any other character ends the list. Runs beyond 64 bits saturate.
VersionNumbers VersionValueString(const char* text, bool skipLetters);
VersionComponents VersionComponentList(const char* text, bool skipLetters);
} // namespace Intern

namespace Turbo {
VersionNumbers VersionValueString(const std::string& version);
std::string FriendlyVersionFromFirmwareVersion(const std::string& version);
} // namespace Turbo

namespace Thunder {
size_t ChipTypePrefixLen(const std::string& version);
std::string ChipType(const std::string& version);
VersionNumbers VersionValueString(const std::string& version);
VersionComponents VersionComponentList(const std::string& version);
std::string FriendlyVersionFromFirmwareVersion(const std::string& version);
} // namespace Thunder

namespace Panther {
size_t ChipTypePrefixLen(const std::string& version);
std::string ChipType(const std::string& version);
VersionNumbers VersionValueString(const std::string& version);
VersionComponents VersionComponentList(const std::string& version);
std::string FriendlyVersionFromFirmwareVersion(const std::string& version);
} // namespace Panther

namespace Spirit {
// The text between the first blank and the next '_' (or the end); the whole text without
// a blank.
std::string FriendlyVersionFromFirmwareVersion(const std::string& version);
// The text after the first '_' behind the first blank; empty without them.
std::string BuildDateFromFirmwareVersion(const std::string& version);
} // namespace Spirit

// The family's friendly version; families without a rule keep the text.
std::string FriendlyVersionFromFirmwareVersion(const std::string& version, KwelDeviceType::teType family);
// The same followed by "-" and the revision when the revision is not 0.
std::string FriendlyVersionFromFirmwareVersion(const std::string& version, uint16_t revision,
                                               KwelDeviceType::teType family);
// Only G.hn versions carry a build date; empty for every other family.
std::string BuildDateFromFirmwareVersion(const std::string& version, KwelDeviceType::teType family);
