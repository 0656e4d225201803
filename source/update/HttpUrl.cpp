/*
 * Splits an http URL in one pass from left to right: scheme, authority, then path and query.
 * Results are gathered in a local object and copied out only at the end, so a refused URL leaves
 * the caller's object unchanged.
 */
#include "update/HttpUrl.h"

#include <cctype>
#include <strings.h>

bool SplitHttpUrl(const std::string& url, CHttpUrl& out) {
    const std::string scheme = "http://";
    if (url.size() < scheme.size() || strncasecmp(url.c_str(), scheme.c_str(), scheme.size()) != 0)
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    size_t start = scheme.size();
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.find('@') != std::string::npos)
        return false;

    CHttpUrl parts;
    std::string portText;
    // Brackets keep the colons of an IPv6 literal apart from the port colon: "[::1]:8080" gives
    // host "::1" and port "8080".
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        parts.host = authority.substr(1, close - 1);
        std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            return false;
        portText = rest.empty() ? "" : rest.substr(1);
    } else {
        // An IPv6 address without brackets is refused further on: "fe80::1" leaves ":1" as the
        // port text, which is not all digits.
        size_t colon = authority.find(':');
        parts.host = authority.substr(0, colon);
        portText = colon == std::string::npos ? "" : authority.substr(colon + 1);
    }
    // Five digits at most keep the number at 99999 or below, so the sum cannot overflow before the
    // range test.
    if (parts.host.empty() || portText.size() > 5)
        return false;
    unsigned long port = 0;
    for (char c : portText) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!portText.empty() && (port == 0 || port > 65535))
        return false;
    parts.port = portText;

    if (end != std::string::npos) {
        // A fragment is cut off: "/a?b=1#c" becomes path "/a" and query "b=1".
        size_t fragment = url.find('#', end);
        std::string rest =
            url.substr(end, fragment == std::string::npos ? std::string::npos : fragment - end);
        size_t question = rest.find('?');
        parts.path = rest.substr(0, question);
        if (question != std::string::npos)
            parts.query = rest.substr(question + 1);
    }
    if (parts.path.empty())
        parts.path = "/";
    out = parts;
    return true;
}
