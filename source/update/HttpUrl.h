#pragma once

#include <string>

// The parts of an absolute "http://host[:port]/path?query" URL.
struct CHttpUrl {
    std::string host;  // without brackets for an IPv6 literal
    std::string port;  // empty when the URL names none
    std::string path;  // "/" when the URL names none
    std::string query; // without the "?"
};

// Splits an http URL. False for another scheme, user information, an empty host, a port
// that is not 1..65535, or any blank or control character (which could end a request line).
bool SplitHttpUrl(const std::string& url, CHttpUrl& out);
