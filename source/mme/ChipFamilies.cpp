/*
 * Recognizes firmware version texts by their prefix and turns the numbers behind it into
 * comparable lists, chip names and short display versions. Turbo, Thunder and Panther share one
 * number scanner, which delivers each number as a value and as written. Turbo and Thunder also
 * share the rule that builds the short version, while Panther has its own and Spirit cuts the text
 * at a blank and an underscore. The functions at the end choose the rule by device family.
 */
#include "mme/ChipFamilies.h"

#include <limits>

namespace {

struct Prefix {
    const char* text;
    const char* chip;
};

const char cTurboPrefix[] = "INT5500CS MAC-";

// Each text here is 12 characters long, and Thunder::ChipTypePrefixLen relies on it by returning a
// fixed 12. The chip name can differ from the prefix: QCA7450 is reported as INT7400.
const Prefix cThunderPrefixes[] = {
    {"INT6000-MAC-", "INT6000"},
    {"INT7400-MAC-", "INT7400"},
    {"QCA7450-MAC-", "INT7400"},
};

// Tested in this order, each chip in its "FW-" and its "MAC-" form.
const Prefix cPantherPrefixes[] = {
    {"FW-QCA7000-", "QCA7000"},  {"MAC-QCA7000-", "QCA7000"}, {"FW-QCA7420-", "QCA7420"},
    {"MAC-QCA7420-", "QCA7420"}, {"FW-QCA7500-", "QCA7500"},  {"MAC-QCA7500-", "QCA7500"},
    {"FW-QCA7520-", "QCA7500"},  {"MAC-QCA7520-", "QCA7500"}, {"FW-QCA7550-", "QCA7500"},
    {"MAC-QCA7550-", "QCA7500"},
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

template <size_t N>
const Prefix* FindPrefix(const Prefix (&prefixes)[N], const std::string& version) {
    // The first match wins. The result points into the static table, so it stays valid after the
    // call.
    for (const Prefix& prefix : prefixes)
        if (StartsWith(version, prefix.text))
            return &prefix;
    return nullptr;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Walks the text and calls `take` with each digit run.
template <class Take>
void WalkNumbers(const char* text, bool skipLetters, Take take) {
    // Separators only divide runs and leave no empty entries: "1--2" gives 1 and 2, and "1.2_3"
    // stops at '_' after 1 and 2.
    const char* p = text;
    while (*p != '\0') {
        if (IsDigit(*p)) {
            const char* start = p;
            uint64_t value = 0;
            bool saturated = false;
            for (; IsDigit(*p); ++p) {
                const unsigned digit = static_cast<unsigned>(*p - '0');
                // Tests before multiplying, so value never wraps: with value 1844674407370955161 a
                // digit 5 still fits and gives the 64-bit maximum, while a digit 6 saturates. The
                // flag keeps later digits from being added, yet the loop goes on so that the whole
                // run is consumed and reported as written.
                if (saturated || value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                    saturated = true;
                else
                    value = value * 10 + digit;
            }
            take(saturated ? std::numeric_limits<uint64_t>::max() : value, std::string(start, p));
        } else if (*p == '-' || *p == '.' || (skipLetters && IsLetter(*p))) {
            ++p;
        } else {
            break;
        }
    }
}

// The version text after a prefix of `length` characters; null when there is none.
const char* After(const std::string& version, size_t length) {
    // A length of 0 means that no prefix matched, which callers turn into an empty list.
    return length == 0 ? nullptr : version.c_str() + length;
}

// Steps shared by the Thunder and Turbo rules on numbers n and their written forms w.
std::string ThunderStyleVersion(const std::vector<uint64_t>& n, const std::vector<std::string>& w) {
    if (n.size() <= 2)
        return std::string();
    // The third number must repeat the first two: 4, 3, 4312 passes because 4312 / 1000 is 4 and
    // its hundreds digit is 3. Its tens digit gives the third part, "4.3.1", and the units digit
    // is dropped. A mismatch gives an empty result.
    if (n[2] / 1000 != n[0] || (n[2] / 100) % 10 != n[1])
        return std::string();
    std::string result = w[0] + "." + w[1] + "." + std::to_string((n[2] / 10) % 10);
    if (n.size() > 5 && n[3] < 100)
        result += "." + w[3];
    return result;
}

} // namespace

namespace Intern {

VersionNumbers VersionValueString(const char* text, bool skipLetters) {
    VersionNumbers numbers;
    WalkNumbers(text, skipLetters, [&](uint64_t value, const std::string&) { numbers.push_back(value); });
    return numbers;
}

VersionComponents VersionComponentList(const char* text, bool skipLetters) {
    VersionComponents components;
    WalkNumbers(text, skipLetters,
                [&](uint64_t value, const std::string& digits) { components.emplace_back(value, digits); });
    return components;
}

} // namespace Intern

namespace Turbo {

VersionNumbers VersionValueString(const std::string& version) {
    if (!StartsWith(version, cTurboPrefix))
        return VersionNumbers();
    // sizeof counts the terminating zero, hence the -1. This works only while cTurboPrefix is an
    // array, not a pointer.
    return Intern::VersionValueString(version.c_str() + sizeof cTurboPrefix - 1, false);
}

std::string FriendlyVersionFromFirmwareVersion(const std::string& version) {
    const VersionNumbers numbers = VersionValueString(version);
    // The written forms are rebuilt from the values, so leading zeros are lost: a fourth number
    // "00" appears as "0", whereas Thunder keeps "00".
    std::vector<std::string> written;
    for (uint64_t number : numbers)
        written.push_back(std::to_string(number));
    return ThunderStyleVersion(numbers, written);
}

} // namespace Turbo

namespace Thunder {

size_t ChipTypePrefixLen(const std::string& version) {
    return FindPrefix(cThunderPrefixes, version) == nullptr ? 0 : 12;
}

std::string ChipType(const std::string& version) {
    const Prefix* prefix = FindPrefix(cThunderPrefixes, version);
    return prefix == nullptr ? std::string() : prefix->chip;
}

VersionNumbers VersionValueString(const std::string& version) {
    const char* rest = After(version, ChipTypePrefixLen(version));
    return rest == nullptr ? VersionNumbers() : Intern::VersionValueString(rest, false);
}

VersionComponents VersionComponentList(const std::string& version) {
    const char* rest = After(version, ChipTypePrefixLen(version));
    return rest == nullptr ? VersionComponents() : Intern::VersionComponentList(rest, false);
}

std::string FriendlyVersionFromFirmwareVersion(const std::string& version) {
    std::vector<uint64_t> numbers;
    std::vector<std::string> written;
    for (const auto& component : VersionComponentList(version)) {
        numbers.push_back(component.first);
        written.push_back(component.second);
    }
    return ThunderStyleVersion(numbers, written);
}

} // namespace Thunder

namespace Panther {

size_t ChipTypePrefixLen(const std::string& version) {
    const Prefix* prefix = FindPrefix(cPantherPrefixes, version);
    // Measured for each entry, because the "FW-" prefixes have 11 characters and the "MAC-"
    // prefixes 12.
    return prefix == nullptr ? 0 : std::char_traits<char>::length(prefix->text);
}

std::string ChipType(const std::string& version) {
    const Prefix* prefix = FindPrefix(cPantherPrefixes, version);
    return prefix == nullptr ? std::string() : prefix->chip;
}

VersionNumbers VersionValueString(const std::string& version) {
    const char* rest = After(version, ChipTypePrefixLen(version));
    // Letters are skipped here but end the list in VersionComponentList, so the two can differ in
    // length: "1.2.3.RC4.5" gives five values there but only three components.
    return rest == nullptr ? VersionNumbers() : Intern::VersionValueString(rest, true);
}

VersionComponents VersionComponentList(const std::string& version) {
    const char* rest = After(version, ChipTypePrefixLen(version));
    return rest == nullptr ? VersionComponents() : Intern::VersionComponentList(rest, false);
}

std::string FriendlyVersionFromFirmwareVersion(const std::string& version) {
    const VersionComponents c = VersionComponentList(version);
    if (c.size() <= 5 || c[4].first >= 100)
        return std::string();
    return c[0].second + "." + c[1].second + "." + c[2].second + "." + c[4].second;
}

} // namespace Panther

namespace Spirit {

std::string FriendlyVersionFromFirmwareVersion(const std::string& version) {
    const size_t blank = version.find(' ');
    if (blank == std::string::npos)
        return version;
    // The search starts behind the blank, so an earlier underscore is ignored. For "ABC 1.2_x9"
    // the blank is at 3 and the underscore at 7, giving 3 characters, "1.2";
    // BuildDateFromFirmwareVersion returns "x9".
    const size_t underscore = version.find('_', blank + 1);
    return version.substr(blank + 1,
                          underscore == std::string::npos ? std::string::npos : underscore - blank - 1);
}

std::string BuildDateFromFirmwareVersion(const std::string& version) {
    const size_t blank = version.find(' ');
    if (blank == std::string::npos)
        return std::string();
    const size_t underscore = version.find('_', blank + 1);
    return underscore == std::string::npos ? std::string() : version.substr(underscore + 1);
}

} // namespace Spirit

// For Turbo, Thunder and Panther an empty result means that the text did not fit the family's
// rule; the original text is not substituted.
std::string FriendlyVersionFromFirmwareVersion(const std::string& version, KwelDeviceType::teType family) {
    switch (family) {
    case KwelDeviceType::eTypeTurbo:
        return Turbo::FriendlyVersionFromFirmwareVersion(version);
    case KwelDeviceType::eTypeThunder:
        return Thunder::FriendlyVersionFromFirmwareVersion(version);
    case KwelDeviceType::eTypePanther:
        return Panther::FriendlyVersionFromFirmwareVersion(version);
    case KwelDeviceType::eTypeSpirit:
        return Spirit::FriendlyVersionFromFirmwareVersion(version);
    default:
        return version;
    }
}

std::string FriendlyVersionFromFirmwareVersion(const std::string& version, uint16_t revision,
                                               KwelDeviceType::teType family) {
    std::string result = FriendlyVersionFromFirmwareVersion(version, family);
    if (revision != 0)
        result += "-" + std::to_string(revision);
    return result;
}

std::string BuildDateFromFirmwareVersion(const std::string& version, KwelDeviceType::teType family) {
    return family == KwelDeviceType::eTypeSpirit ? Spirit::BuildDateFromFirmwareVersion(version)
                                                 : std::string();
}
