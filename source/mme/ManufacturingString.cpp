/*
 * Splits a manufacturing text into its device name and its bracketed tail entries by searching for
 * " [" and the next ']'. Both readers work on the text alone and return an empty string when the
 * wanted part is absent.
 */
#include "mme/ManufacturingString.h"

namespace {

const char cTailStart[] = " [";

} // namespace

std::string GetMftStrExtendedInfo(const std::string& text, const std::string& key, bool keepKey) {
    const size_t open = text.find(cTailStart);
    if (open == std::string::npos)
        return std::string();
    const size_t close = text.find(']', open + 2);
    if (close == std::string::npos)
        return std::string();
    // For key "X" in "V N [MT1;X2]", the first pass reads "MT1" and the second "X2", which returns
    // "2". After the last entry the cursor passes `close` and the loop ends.
    for (size_t cursor = open + 2; cursor <= close;) {
        const size_t end = text.find_first_of(";]", cursor); // found: the ']' at `close` is ahead
        const std::string entry = text.substr(cursor, end - cursor);
        if (entry.size() >= key.size() && entry.compare(0, key.size(), key) == 0)
            return keepKey ? entry : entry.substr(key.size());
        cursor = end + 1;
    }
    return std::string();
}

std::string GetMftStrDeviceName(const std::string& text, const std::string& vendor) {
    std::set<std::string> vendors;
    if (!vendor.empty())
        vendors.insert(vendor);
    return GetMftStrDeviceName(text, vendors);
}

std::string GetMftStrDeviceName(const std::string& text, const std::set<std::string>& vendors) {
    const size_t open = text.find(cTailStart);
    const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open + 2);
    if (!text.empty() && text[0] == '[' && open == std::string::npos)
        return std::string();
    // A tail that is never closed counts as part of the name.
    const size_t end = close != std::string::npos ? open : text.size();
    size_t start = 0;
    for (const std::string& vendor : vendors) {
        if (vendor.empty())
            continue;
        // The blank must follow the vendor word directly, so "AB" is not removed from "ABC N".
        if (text.size() > vendor.size() && text[vendor.size()] == ' ' &&
            text.compare(0, vendor.size(), vendor) == 0) {
            start = vendor.size() + 1;
            break;
        }
    }
    // In "AB [X1]" with vendor "AB" the blank belongs to both the vendor and the tail: start is 3,
    // end is 2, and the name is empty.
    return end < start ? std::string() : text.substr(start, end - start);
}
