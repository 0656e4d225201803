#pragma once

#include <atomic>
#include <string>

struct sockaddr;

// Resolves the host and connects a non-blocking stream socket to the first address that
// accepts within `timeout` seconds; the socket descriptor, or -1. The port text may be
// empty ("http"). The name lookup gets `timeout` seconds too; a set stop flag ends the
// lookup and every wait within 100 ms.
int sock_http_connect(const std::string& host, const std::string& port, long timeout,
                      const std::atomic<bool>* stop = nullptr);

// "a.b.c.d:port", "ipv6-text:port", or "[unknown]".
std::string sockaddr_to_string(const sockaddr* address);
