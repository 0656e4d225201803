/*
 * Formats the texts the reports are built from and parses one of them back. Markup escaping runs
 * in two passes: bytes are first made well-formed UTF-8, then replaced one character at a time, so
 * the second pass can rely on complete sequences. Both time forms come from one formatter, and the
 * parser uses the same month table, so a written history time can be read back. The platform and
 * language texts are returned unescaped.
 */
#include "report/ReportText.h"

#include "util/TextEscape.h"
#include "util/md5.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <locale>
#include <openssl/evp.h>
#include <sstream>
#include <sys/utsname.h>

namespace ReportText {
namespace {

const char* const kReplacement = "\xEF\xBF\xBD"; // U+FFFD
const std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The length of the well-formed UTF-8 sequence at `at`, or 0 when none starts there.
size_t SequenceLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only begin overlong forms,
        // and 0xF5 upwards would exceed U+10FFFF.
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of the text is refused before
    // its second byte is read.
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

std::string TwoDigits(int value) {
    char text[4] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), 0};
    return text;
}

std::string FormatUtc(std::time_t time, bool monthName) {
    std::tm fields{};
    if (gmtime_r(&time, &fields) == nullptr)
        return std::string();
    std::ostringstream out;
    // The classic locale keeps digit grouping out of the year; another one could write 2,026.
    out.imbue(std::locale::classic());
    out << std::setfill('0') << std::setw(4) << fields.tm_year + 1900 << '-';
    if (monthName)
        out << kMonths[static_cast<size_t>(fields.tm_mon)];
    else
        out << TwoDigits(fields.tm_mon + 1);
    out << '-' << TwoDigits(fields.tm_mday) << ' ' << TwoDigits(fields.tm_hour) << ':'
        << TwoDigits(fields.tm_min) << ':' << TwoDigits(fields.tm_sec);
    return out.str();
}

// Reads `count` decimal digits at `at`; false when any is missing.
bool Digits(const std::string& text, size_t& at, size_t count, int& value) {
    // On failure `at` and `value` keep what was read so far, so a caller has to give up the parse.
    // No sign is accepted, so the value is never negative.
    value = 0;
    for (size_t i = 0; i < count; ++i, ++at) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9')
            return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

bool Expect(const std::string& text, size_t& at, char c) {
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

// The value of one os-release assignment: quoted values lose their quotes and, in double
// quotes, their backslash escapes.
std::string OsReleaseValue(const std::string& value) {
    // Unquoted values pass through whole. A quoted one ends at the matching quote, and text behind
    // that is dropped; without a closing quote the rest of the line counts.
    if (value.empty() || (value[0] != '"' && value[0] != '\''))
        return value;
    const char quote = value[0];
    std::string out;
    for (size_t i = 1; i < value.size() && value[i] != quote; ++i) {
        // Skipping the backslash takes the next character literally, so an escaped quote does not
        // end the value. A backslash that is the last character stays.
        if (quote == '"' && value[i] == '\\' && i + 1 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}

std::string PrettyName(const std::string& path) {
    static const std::streamsize cMaxLine = 4096;
    static const int cMaxLines = 256;
    std::ifstream in(path);
    std::string line;
    // Overlong lines are passed over but count towards the 256. The first match wins, and a file
    // that cannot be opened ends the loop at once with an empty result.
    for (int n = 0; n < cMaxLines && std::getline(in, line); ++n) {
        if (line.size() > static_cast<size_t>(cMaxLine))
            continue;
        static const std::string key = "PRETTY_NAME=";
        if (line.compare(0, key.size(), key) == 0)
            return OsReleaseValue(line.substr(key.size()));
    }
    return std::string();
}

} // namespace

std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = SequenceLength(text, at);
        if (length == 0) {
            out += kReplacement;
            // Stepping a single byte, not the length the lead byte promised, finds the next valid
            // character early. The surrogate ED A0 80 therefore gives three U+FFFD.
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

std::string EscapeMarkup(const std::string& text) {
    const std::string valid = ValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (size_t at = 0; at < valid.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(valid[at]);
        // The order of the tests counts: tab, line feed and carriage return have to be caught
        // before the general control test, which would turn them into U+FFFD.
        if (const char* entity = util::XmlEntity(c)) {
            out += entity;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            // As references, so that attribute values keep them.
            out += "&#" + std::to_string(c) + ";";
        } else if (c < 0x20) {
            out += kReplacement;
        } else if (c == 0xEF && at + 2 < valid.size() && valid[at + 1] == '\xBF' &&
                   (valid[at + 2] == '\xBE' || valid[at + 2] == '\xBF')) {
            out += kReplacement; // U+FFFE and U+FFFF are no XML characters
            at += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Base64(const void* data, size_t size) {
    static const size_t cChunk = 3 * 4096; // whole groups of three, so chunks join seamlessly
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    // The extra byte takes the terminating NUL that EVP_EncodeBlock writes behind its output and
    // leaves out of the returned length.
    unsigned char encoded[cChunk / 3 * 4 + 1];
    for (size_t at = 0; at < size; at += cChunk) {
        // Only the last chunk can have a size that is no multiple of three and so get padding: 4
        // bytes give 8 characters, the last two being "=".
        const size_t n = std::min(cChunk, size - at);
        const int written = EVP_EncodeBlock(encoded, bytes + at, static_cast<int>(n));
        out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(written));
    }
    return out;
}

std::string Base64(const std::string& bytes) {
    return Base64(bytes.data(), bytes.size());
}

std::string SnapshotTime(std::time_t time) {
    return FormatUtc(time, false);
}

std::string HistoryTime(std::time_t time) {
    return FormatUtc(time, true);
}

bool ParseHistoryTime(const std::string& text, std::time_t& time) {
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos)
        return false;
    std::tm fields{};
    int year = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(text, at, 4, year) || !Expect(text, at, '-') || at + 3 > text.size())
        return false;
    const std::string month = text.substr(at, 3);
    at += 3;
    int monthIndex = -1;
    // The match is exact, so "DEC" or "dec" leaves the index at -1 and the parse fails.
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (month == kMonths[i])
            monthIndex = static_cast<int>(i);
    if (monthIndex < 0 || !Expect(text, at, '-') || !Digits(text, at, 2, day) || !Expect(text, at, ' ') ||
        !Digits(text, at, 2, hour) || !Expect(text, at, ':') || !Digits(text, at, 2, minute) ||
        !Expect(text, at, ':') || !Digits(text, at, 2, second))
        return false;
    // Digits yields no negative numbers, so only the day needs a lower bound. A leap second, 60,
    // is refused.
    if (day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    fields.tm_year = year - 1900;
    fields.tm_mon = monthIndex;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const std::time_t parsed = timegm(&fields);
    // timegm moves 31 Feb to March: only a day that exists in its month comes back equal.
    std::tm check{};
    if (gmtime_r(&parsed, &check) == nullptr || check.tm_mday != day || check.tm_mon != monthIndex)
        return false;
    time = parsed;
    return true;
}

std::string AdapterId(const CMACAddress& mac, const std::string& installationId) {
    // The texts are joined without a separator. Another MAC notation or installation id would give
    // the same adapter a different id.
    return util::md5(mac.ToString(":") + installationId).to_string();
}

std::string OperatingSystemText(const std::string& osReleasePath) {
    std::string text;
    struct utsname names {};
    if (uname(&names) == 0)
        text = std::string(names.sysname) + " " + names.release + " " + names.machine;
    // When uname fails, the distribution's name stands alone without a leading blank; when both
    // are missing, the text is empty.
    const std::string pretty = PrettyName(osReleasePath);
    if (!pretty.empty())
        text += (text.empty() ? "" : " ") + pretty;
    return text;
}

std::string LanguageText() {
    const char* lang = std::getenv("LANG");
    return std::string("LANG=") + (lang ? lang : "");
}

std::string FixedTwo(double value) {
    std::ostringstream out;
    // Without this, a global locale could write 86,25 or group the thousands.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(2) << value;
    return out.str();
}

} // namespace ReportText
