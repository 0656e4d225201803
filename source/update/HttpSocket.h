#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Socket helpers shared by the two HTTP clients (the updater's GET and the device
// request client).

// recv(2); when the result is negative, `wouldBlock` tells EAGAIN from a real failure.
ssize_t sock_recv(int sock, void* buffer, size_t size, int flags, bool& wouldBlock);

// "HTTP/" + digits and dots + blanks or tabs + a decimal code followed by a blank, a
// tab or the end. Sets `status` only on success.
bool ParseHttpStatusLine(const std::string& line, int& status);
