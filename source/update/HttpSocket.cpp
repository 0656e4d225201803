/*
 * Wraps the socket calls that need care with non-blocking descriptors, and parses the HTTP status
 * line. A connect is only started here; the caller waits for writability in slices and then asks
 * the socket for the outcome.
 */
#include "update/HttpSocket.h"

#include "log/debug.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace {

const int kSliceMs = 100;

} // namespace

int sock_nb_connect(const sockaddr* address, socklen_t length, int protocol, const char* tag) {
    int sock = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (sock < 0) {
        debug("[%s] error: socket() failed\n", tag);
        return -1;
    }
    // On a non-blocking socket EINPROGRESS is the normal answer: the connect goes on in the
    // background.
    if (connect(sock, address, length) != 0 && errno != EINPROGRESS) {
        debug("[%s] error: connect() failed\n", tag);
        close(sock);
        return -1;
    }
    return sock;
}

int sock_wait_slice(int sock, short events, short& revents) {
    pollfd entry{sock, events, 0};
    int ready = poll(&entry, 1, kSliceMs);
    // A signal that interrupts the wait counts as an empty slice, so callers simply go round
    // again; revents is left untouched then.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    revents = entry.revents;
    return ready > 0 ? 1 : 0;
}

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
        // Stops the value growing before it can overflow an int: the largest result is 214748363 *
        // 10 + 9 = 2147483639. Further digits are skipped but still consumed.
        if (code < INT_MAX / 10)
            code = code * 10 + (line[pos] - '0');
        ++pos;
    }
    // For "HTTP/1.1 200 OK" the digits run from index 9 to 12 and a blank follows, so 200 is
    // accepted; "200x" is refused.
    if (pos == digits || (pos < line.size() && line[pos] != ' ' && line[pos] != '\t'))
        return false;
    status = static_cast<int>(code);
    return true;
}
