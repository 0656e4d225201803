#pragma once

#include <set>
#include <string>

// Readers of an adapter's manufacturing text: a vendor word, a blank, the device name and
// an optional tail " [entry;entry;...]" whose entries start with their key ("MT" the
// product entry, "X" a combination device).

// The first tail entry that begins with `key`: whole when `keepKey`, else without the key.
// Empty without a tail or such an entry. Keys match as prefixes ("X" also matches "XS").
std::string GetMftStrExtendedInfo(const std::string& text, const std::string& key, bool keepKey);

// The device name: the text without a leading vendor word and blank, up to the tail. An
// empty vendor word removes nothing.
std::string GetMftStrDeviceName(const std::string& text, const std::string& vendor);
// The same with the first of `vendors` (in ascending order) that the text begins with.
std::string GetMftStrDeviceName(const std::string& text, const std::set<std::string>& vendors);
