#pragma once

#include "packet/CMACAddress.h"

#include <cstddef>
#include <ctime>
#include <string>

// Text helpers shared by the statistics snapshot, the adapter history and the support
// document: times in their two written forms, adapter ids, the host's platform texts, and
// device text made safe for XML and HTML.
namespace ReportText {

// The text with every byte sequence that is not well-formed UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF included) replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);

// Device text for XML or HTML element content and attribute values: valid UTF-8, markup
// characters as entities, tab, line feed and carriage return as character references (a
// value stays on its line), and the characters XML 1.0 does not allow as U+FFFD.
std::string EscapeMarkup(const std::string& text);

// RFC 4648 base64 with "=" padding and no line breaks.
std::string Base64(const void* data, size_t size);
std::string Base64(const std::string& bytes);

// UTC "%Y-%m-%d %H:%M:%S", as snapshots write it (2026-12-15 14:22:36).
std::string SnapshotTime(std::time_t time);
// UTC "%Y-%b-%d %H:%M:%S" with the English month, as the history and the support page
// write it (2026-Dec-15 14:22:36).
std::string HistoryTime(std::time_t time);
// Reads the history form at the start of `text` (blanks before it skipped, anything after
// it ignored); false, with `time` unchanged, unless a valid date and time stand there.
bool ParseHistoryTime(const std::string& text, std::time_t& time);

// The adapter id of the statistics: the MD5 digest of the MAC text ("00:11:22:33:44:55")
// followed by the installation id, as 32 lower-case hexadecimal digits.
std::string AdapterId(const CMACAddress& mac, const std::string& installationId);

// Kernel name, release and machine (uname) and the distribution's PRETTY_NAME from an
// os-release file, on one line separated by blanks.
std::string OperatingSystemText(const std::string& osReleasePath = "/etc/os-release");
// "LANG=" and the value of the LANG environment variable (nothing when it is not set).
std::string LanguageText();

// A number in fixed notation with two decimals (86.25), whatever the locale.
std::string FixedTwo(double value);

} // namespace ReportText
