#pragma once

#include "monitor/CKwelDevice.h"
#include "tasks/PibOptionTable.h"
#include "util/CSecureBytes.h"

#include <map>
#include <string>
#include <utility>

// Reading and changing the parameter-block options of Thunder and Panther adapters with the
// option table. The block is what the parameter-block read delivers: the raw block of a
// Thunder adapter, the whole NVM chain file of a Panther adapter (image 1 is the block).
// No state is kept; both functions only read the table (the shipped one unless another is
// given, as tests do).
namespace PibOptions {

// Option name -> (value, value list). A plain option has "0" or "1" and an empty list; a
// meta option the name of its matching value and all its value names joined by blanks.
typedef std::map<std::string, std::pair<std::string, std::string>> OptionMap;

// The options the block shows for this family and firmware; empty when none fits.
OptionMap Get(CKwelDevice::teType type, const std::string& firmware, const util::CSecureBytes& block,
              const Table& table = ShippedTable());

// Sets a plain option ("1", any other value meaning "0") or a meta option (one of its value
// names) in the block and repairs its checksums. False, with the block unchanged, when no
// row fits the family, firmware and block, or the option or value is not in the table.
bool Set(CKwelDevice::teType type, const std::string& firmware, util::CSecureBytes& block,
         const std::string& option, const std::string& value, const Table& table = ShippedTable());

} // namespace PibOptions
