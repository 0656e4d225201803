#include "update/HttpSocket.h"

#include <cerrno>
#include <climits>
#include <sys/socket.h>

ssize_t sock_recv(int sock, void* buffer, size_t size, int flags, bool& wouldBlock) {
    ssize_t count = recv(sock, buffer, size, flags);
    if (count < 0)
        wouldBlock = errno == EAGAIN || errno == EWOULDBLOCK;
    return count;
}

bool ParseHttpStatusLine(const std::string& line, int& status) {
    if (line.compare(0, 5, "HTTP/") != 0)
        return false;
    size_t pos = 5;
    while (pos < line.size() && ((line[pos] >= '0' && line[pos] <= '9') || line[pos] == '.'))
        ++pos;
    size_t blanks = pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos == blanks)
        return false;
    size_t digits = pos;
    long code = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
        if (code < INT_MAX / 10)
            code = code * 10 + (line[pos] - '0');
        ++pos;
    }
    if (pos == digits || (pos < line.size() && line[pos] != ' ' && line[pos] != '\t'))
        return false;
    status = static_cast<int>(code);
    return true;
}
