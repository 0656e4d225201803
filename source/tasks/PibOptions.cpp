/*
 * Reads and changes named options in a parameter block by comparing and overwriting the byte
 * ranges of an option table. Get and Set first take out the image that the patch offsets refer to,
 * then look for rows that fit the chip and firmware and whose bytes already show "0" or "1". Set
 * patches a copy of the image and then puts it back with new checksums; without a plain row it
 * tries the meta options. A patch is applied only after its row has matched, so ranges with
 * unexpected contents are left alone.
 */
#include "tasks/PibOptions.h"

#include "log/debug.h"
#include "mme/CThunderNvmChain2.h"
#include "mme/ChipFamilies.h"
#include "tasks/ParameterBlockLayout.h"
#include "tasks/PibOptionTable.h"
#include "util/TextEscape.h"

#include <algorithm>

namespace PibOptions {

namespace {

using HomePlugAvTasks::ParameterBlockLayout::cChecksum;
using HomePlugAvTasks::ParameterBlockLayout::cPantherPibImage;
using HomePlugAvTasks::ParameterBlockLayout::cPantherPibType;

const size_t cMaxLoggedValue = 64;

enum class Match { eZero, eOne, eUndecided };

// Meant for decided matches only: eUndecided would also read as "0".
const char* Text(Match match) {
    return match == Match::eOne ? "1" : "0";
}

// The bytes the patch offsets refer to: the whole Thunder block, image 1 of a Panther
// chain of exactly two images whose image 1 has type 15; nothing else.
util::CSecureBytes GetPib(CKwelDevice::teType type, const util::CSecureBytes& block) {
    if (type == CKwelDevice::eTypeThunder)
        return block;
    // An empty result stands for a block of the wrong family or shape. No range with bytes in it
    // fits an empty image, so rows with such ranges stay undecided.
    if (type != CKwelDevice::eTypePanther)
        return util::CSecureBytes();
    const auto chain = HomePlugAvTools::ThunderNvmChain2(block);
    if (chain.GetImageCount() != 2 || chain.GetImageType(cPantherPibImage) != cPantherPibType)
        return util::CSecureBytes();
    return chain.GetImageData(cPantherPibImage);
}

// The row fits the family, its chip and a firmware version at least the prefix's.
bool CompareType(CKwelDevice::teType type, const std::string& firmware, const Option& row) {
    if (type != row.type)
        return false;
    if (type == CKwelDevice::eTypePanther)
        return Panther::ChipType(firmware) == Panther::ChipType(row.prefix) &&
               Panther::VersionValueString(firmware) >= Panther::VersionValueString(row.prefix);
    if (type == CKwelDevice::eTypeThunder)
        return Thunder::ChipType(firmware) == Thunder::ChipType(row.prefix) &&
               Thunder::VersionValueString(firmware) >= Thunder::VersionValueString(row.prefix);
    // Other families have no chip and version comparison here, so they match no row, not even one
    // of their own type.
    return false;
}

bool RangeHolds(const util::CSecureBytes& image, const Patch& patch, const Bytes& bytes) {
    // The first test keeps the subtraction from wrapping around. In a 100-byte image, offset 98
    // leaves 2 bytes, too few for a length of 4. The comparison below reads as many bytes as the
    // string has, which for a known patch is the length checked here.
    if (image.size() < patch.offset || image.size() - patch.offset < patch.length)
        return false;
    return std::equal(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(patch.offset));
}

// "0" when every patch holds its "0" bytes, else "1" when every one holds its "1" bytes.
Match CompareOption(const util::CSecureBytes& image, const Option& row) {
    // A row without patches would otherwise read as "0", since none of its zero patches fails.
    if (!row.IsKnown() || row.patches.empty())
        return Match::eUndecided;
    size_t zeros = 0;
    size_t ones = 0;
    for (const Patch& patch : row.patches) {
        // A constant patch counts on both sides. Together with a second patch that holds its "1"
        // bytes it gives zeros = 1 and ones = 2 of 2, so the row reads as "1".
        zeros += RangeHolds(image, patch, patch.bytes0) ? 1 : 0;
        ones += RangeHolds(image, patch, patch.bytes1) ? 1 : 0;
    }
    if (zeros == row.patches.size())
        return Match::eZero;
    if (ones == row.patches.size())
        return Match::eOne;
    return Match::eUndecided;
}

bool CompareMappedValues(const OptionMap& result, const MetaOption::Values& options) {
    for (const auto& option : options) {
        const auto it = result.find(option.first);
        // A plain option that has no value in the result rules the whole combination out.
        if (it == result.end() || it->second.first != option.second)
            return false;
    }
    return true;
}

// The first row of the option that fits the device and whose bytes show either value.
const Option* FindRow(const Table& table, CKwelDevice::teType type, const std::string& firmware,
                      const util::CSecureBytes& image, const std::string& option) {
    for (const Option& row : table.options)
        if (row.name == option && CompareType(type, firmware, row) &&
            CompareOption(image, row) != Match::eUndecided)
            return &row;
    return nullptr;
}

void Apply(util::CSecureBytes& image, const Option& row, const std::string& value) {
    for (const Patch& patch : row.patches) {
        // No range check is needed here, because FindRow has already found each range of this row
        // inside the same image. Any value other than "1" writes the "0" bytes.
        const Bytes& bytes = value == "1" ? patch.bytes1 : patch.bytes0;
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(patch.offset));
    }
}

// Puts the patched image back into the block with valid checksums.
bool UpdatePib(CKwelDevice::teType type, util::CSecureBytes& block, const util::CSecureBytes& image) {
    if (type == CKwelDevice::eTypePanther) {
        HomePlugAvTools::CThunderNvmChain2<util::CSecureBytes> chain(block);
        if (chain.GetImageCount() != 2 || chain.GetImageType(cPantherPibImage) != cPantherPibType)
            return false;
        return chain.SetImageData(cPantherPibImage, image);
    }
    // Sealing writes four bytes at offset 8, so an image needs at least 12.
    if (type != CKwelDevice::eTypeThunder || image.size() < cChecksum + 4)
        return false;
    block = image;
    HomePlugAvTasks::ParameterBlockLayout::SealThunderBlock(block);
    return true;
}

std::string LogValue(const std::string& value) {
    // Cut before escaping, so that no escape sequence is split in the middle.
    return util::EscapeForLog(value.substr(0, cMaxLoggedValue));
}

bool SetMetaOption(const Table& table, CKwelDevice::teType type, const std::string& firmware,
                   util::CSecureBytes& block, const util::CSecureBytes& image, const std::string& option,
                   const std::string& value) {
    for (const MetaOption& meta : table.metaOptions) {
        const auto wanted = meta.values.find(value);
        if (meta.name != option || wanted == meta.values.end())
            continue;
        debug("[network] set metaoption requested %s=%s\n", meta.name.c_str(), wanted->first.c_str());
        // All or nothing: the plain options go into a copy, and block is written only when each of
        // them has found its row. With two wanted and one found, applied is 1 and the copy is
        // dropped.
        util::CSecureBytes patched = image;
        int applied = 0;
        for (const auto& plain : wanted->second) {
            // Searched in the patched copy, so a row is matched against what the options before it
            // have changed.
            const Option* row = FindRow(table, type, firmware, patched, plain.first);
            if (!row) {
                debug("[network] could not apply %s=%s\n", plain.first.c_str(), plain.second.c_str());
                continue;
            }
            debug("[network] set pib option %s<%s>=%s\n", row->name.c_str(), row->profile.c_str(),
                  plain.second.c_str());
            Apply(patched, *row, plain.second);
            ++applied;
        }
        if (applied == static_cast<int>(wanted->second.size())) {
            debug("[network] set metaoption succeeded, all %d pib options where applied\n", applied);
            return UpdatePib(type, block, patched);
        }
        debug("[network] set metaoption failed, only %d out of %d pib options where found\n", applied,
              static_cast<int>(wanted->second.size()));
    }
    return false;
}

} // namespace

OptionMap Get(CKwelDevice::teType type, const std::string& firmware, const util::CSecureBytes& block,
              const Table& table) {
    OptionMap result;
    const util::CSecureBytes image = GetPib(type, block);
    for (const Option& row : table.options) {
        // Once a row has given the option a value, later rows of that name are skipped; an
        // undecided row leaves the name open for the next one.
        if (!CompareType(type, firmware, row) || result.count(row.name))
            continue;
        const Match match = CompareOption(image, row);
        if (match == Match::eUndecided)
            continue;
        debug("[network] expose pib option %s<%s>=%s\n", row.name.c_str(), row.profile.c_str(), Text(match));
        result[row.name] = std::make_pair(std::string(Text(match)), std::string());
    }
    // Has to follow the plain rows, since a meta value is exposed only when the result holds all
    // the plain values it names.
    for (const MetaOption& meta : table.metaOptions) {
        for (const auto& value : meta.values) {
            if (!CompareMappedValues(result, value.second))
                continue;
            debug("[network] expose metaoption %s=%s\n", meta.name.c_str(), value.first.c_str());
            // The names of all values in map order, separated by spaces: values "b" and "a" give
            // "a b".
            std::string list;
            for (const auto& name : meta.values)
                list += (list.empty() ? "" : " ") + name.first;
            result[meta.name] = std::make_pair(value.first, list);
            // A meta option gets one value at most, the first in map order that fits.
            break;
        }
    }
    return result;
}

bool Set(CKwelDevice::teType type, const std::string& firmware, util::CSecureBytes& block,
         const std::string& option, const std::string& value, const Table& table) {
    util::CSecureBytes image = GetPib(type, block);
    // A plain option takes precedence over a meta option of the same name.
    if (const Option* row = FindRow(table, type, firmware, image, option)) {
        debug("[network] set pib option %s<%s>=%s\n", row->name.c_str(), row->profile.c_str(),
              LogValue(value).c_str());
        Apply(image, *row, value);
        return UpdatePib(type, block, image);
    }
    return SetMetaOption(table, type, firmware, block, image, option, value);
}

} // namespace PibOptions
