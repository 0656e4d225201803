#pragma once

#include "ipdevices/CIPNetwork.h"

#include <atomic>
#include <cstdint>
#include <string>

// Limits on what one device request may hold in memory.
struct HttpResponseCaps {
    uint64_t header; // status line and header block
    uint64_t body;

    // From the settings: "http_header_cap" (64 KiB) and "http_response_cap" (16 MiB).
    static HttpResponseCaps FromSettings();
};

// Overall limit of one device request unless the caller gives another.
constexpr unsigned long kHttpRequestDeadlineMs = 60000;

// Whether a device request may go to `address` (network order): never to "this network"
// (0.0.0.0/8), loopback (127.0.0.0/8), multicast (224.0.0.0/4) or the limited broadcast
// (255.255.255.255). Given the host interface on which the device was found, that
// interface's directed broadcast address is refused too.
bool IsHttpDestinationAllowed(unsigned long address, const CIPNetwork* hostInterface = nullptr);

// The request methods a device request may use: "GET", "POST" and "PUT".
bool IsHttpMethodAllowed(const std::string& method);
// A request path a device request may use: it starts with "/" and holds no blank or
// control character.
bool IsHttpPathAllowed(const std::string& path);

// One HTTP/1.0 request to a device at an IPv4 address (network order, as CIPAddress holds
// it) and port, on the caller's thread. `headers` are extra lines, each "Name: value" and
// ending in "\r\n", with no other line break or control character. True when a status
// line, the header block and the body up to the server's close were received, whatever
// the status code. `status` is written only when a status line was parsed; `response`
// only on success. The request gives up when nothing happened for `idleLimitMs` (0: no
// idle limit), when `*cancel` is set (checked every 100 ms), or when `deadlineMs` have
// passed since the start (0: no deadline). Only GET, POST and PUT are sent, to a path
// that starts with "/" and holds no blank or control character, and only to a
// destination that IsHttpDestinationAllowed accepts; anything else fails unsent.
bool HttpRequest(unsigned long address, unsigned short port, const std::string& method,
                 const std::string& path, const std::string& host, const std::string& headers,
                 const std::string& body, int& status, std::string& response, unsigned long idleLimitMs,
                 const std::atomic<bool>* cancel, unsigned long deadlineMs = kHttpRequestDeadlineMs);

// The same with explicit size caps and, for a caller that knows it, the host interface
// on which the device was found (its directed broadcast address is then refused too).
bool HttpRequest(unsigned long address, unsigned short port, const std::string& method,
                 const std::string& path, const std::string& host, const std::string& headers,
                 const std::string& body, int& status, std::string& response, unsigned long idleLimitMs,
                 const std::atomic<bool>* cancel, unsigned long deadlineMs, const HttpResponseCaps& caps,
                 const CIPNetwork* hostInterface = nullptr);

// A non-blocking TCP socket with a connect to the address and port under way; -1 on
// failure (logged). The caller owns the descriptor.
int sock_nb_tcp_connect(unsigned long address, unsigned short port);
