/*
 * Runs one HTTP/1.0 GET from URL to status code. The URL is split and the socket connected, then a
 * single poll loop sends the request and passes received bytes to an exchange object, which
 * separates the head from the body and streams the body to the sink. The phase drives the loop: it
 * decides whether writability is awaited and whether a close by the server means success or
 * failure. Errors, limits, the stop flag and idleness all leave the loop before the done phase,
 * which makes the result 0.
 */
#include "update/HttpGet.h"

#include "log/debug.h"
#include "platform/CFileDescriptor.h"
#include "update/CHttpHeadReader.h"
#include "update/HttpConnect.h"
#include "update/HttpSocket.h"
#include "update/HttpUrl.h"
#include "util/OsTime.h"
#include "util/TextEscape.h"

#include <poll.h>
#include <sys/socket.h>

namespace {

// A successful exchange ends in kDone, reached only from kBody when the server closes the
// connection.
enum Phase { kSending, kStatusLine, kHeaders, kBody, kDone };

// Keeps references to the sink and the limits, so both must outlive the exchange.
class CExchange {
public:
    CExchange(const HttpBodySink& sink, const HttpGetLimits& limits)
        : m_sink(sink), m_limits(limits), m_head(limits.maxHeader, "httpget") {}

    Phase phase = kSending;

    int Status() const { return m_head.Status(); }

    void RequestSent() {
        phase = kStatusLine;
        m_head.StartTakingLines();
    }

    // Takes received bytes: the status line and headers until their end, then the body
    // straight to the sink. False when the exchange must end.
    bool Consume(const char* data, size_t size) {
        if (phase == kBody)
            return Deliver(data, size);
        const CHttpHeadReader::Result result = m_head.Feed(data, size);
        if (result == CHttpHeadReader::kTooLarge) {
            debug("[httpget] error: response header larger than %llu bytes\n",
                  static_cast<unsigned long long>(m_limits.maxHeader));
            return false;
        }
        // The phase moves on only from kStatusLine, so a request still being sent keeps kSending
        // and its remaining bytes still go out.
        if (m_head.HasStatus() && phase == kStatusLine)
            phase = kHeaders;
        if (result != CHttpHeadReader::kComplete)
            return true;
        phase = kBody;
        // The read that completes the head may already hold the start of the body; those bytes
        // must reach the sink before later chunks. If there are none, the sink is called with size
        // 0.
        const std::string rest = m_head.TakeRest();
        return Deliver(rest.data(), rest.size());
    }

private:
    bool Deliver(const char* data, size_t size) {
        m_bodyBytes += size;
        // The total is tested before the sink is called, so a crossing chunk is dropped whole:
        // with a bound of 100 and 90 bytes delivered, a chunk of 20 makes 110 and the sink keeps
        // just the 90.
        if (m_bodyBytes > m_limits.maxBody) {
            debug("[httpget] error: response body larger than %llu bytes\n",
                  static_cast<unsigned long long>(m_limits.maxBody));
            return false;
        }
        m_sink(data, size);
        return true;
    }

    const HttpBodySink& m_sink;
    const HttpGetLimits& m_limits;
    CHttpHeadReader m_head;
    uint64_t m_bodyBytes = 0;
};

bool Stopped(const HttpGetLimits& limits) {
    return limits.stop && limits.stop->load();
}

int Exchange(const std::string& url, const std::string& userAgent, const HttpBodySink& sink, long timeout,
             const HttpGetLimits& limits) {
    CHttpUrl parts;
    if (!SplitHttpUrl(url, parts)) {
        debug("[httpget] error: malformed URL (%s)\n", util::EscapeForLog(url).c_str());
        return 0;
    }
    for (unsigned char c : userAgent)
        if (c < 0x20 || c == 0x7F)
            return 0; // would break the request's header block

    uint64_t lastActivity = util::osGetTickCount();
    const uint64_t idleLimit = static_cast<uint64_t>(timeout > 0 ? timeout : 0) * 1000;
    platform::CFileDescriptor sock(sock_http_connect(parts.host, parts.port, timeout, limits.stop));
    if (sock.Get() < 0)
        return 0;

    std::string unsent = "GET " + parts.path + (parts.query.empty() ? "" : "?" + parts.query) +
                         " HTTP/1.0\r\n" + "Host: " + parts.host + "\r\n" + "User-Agent: " + userAgent +
                         "\r\n" + "\r\n";
    CExchange exchange(sink, limits);
    char chunk[kHttpChunkSize];

    // The limit covers idle time, not the whole transfer: a slow body may take far longer than the
    // time-out as long as something keeps arriving. A time-out of 0 or less gives a limit of 0, so
    // the loop is not entered and the result is 0.
    while (exchange.phase != kDone && util::osGetTickCount() - lastActivity < idleLimit) {
        if (Stopped(limits)) {
            debug("[httpget] stopped\n");
            break;
        }
        short revents = 0;
        // Writability is asked for only while request bytes remain. An idle connection is nearly
        // always writable, so asking later would make the wait return at once, spin the loop and
        // keep renewing lastActivity.
        int ready = sock_wait_slice(sock.Get(), POLLIN | (exchange.phase == kSending ? POLLOUT : 0), revents);
        if (ready < 0) {
            debug("[httpget] error: select() failed\n");
            break;
        }
        if (ready == 0)
            continue;
        lastActivity = util::osGetTickCount();

        if (exchange.phase == kSending && (revents & POLLOUT)) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE, which would end the process by default.
            ssize_t sent = send(sock.Get(), unsent.data(), unsent.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                debug("[httpget] error: send() failed (%d)\n", static_cast<int>(sent));
                break;
            }
            // send may take only part of the request; the rest stays in unsent for the next
            // writable pass.
            unsent.erase(0, static_cast<size_t>(sent));
            // Lines that arrived while the request was being sent are taken now.
            if (unsent.empty()) {
                exchange.RequestSent();
                if (!exchange.Consume(nullptr, 0))
                    break;
            }
        }
        // A hang-up or error reads as readable, so that recv reports it.
        if (!(revents & (POLLIN | POLLHUP | POLLERR)))
            continue;

        // A bounded number of chunks per pass, so that the stop flag and the clock are
        // looked at again soon however fast the server sends.
        ssize_t got = 0;
        bool wouldBlock = false;
        bool failed = false;
        // One pass reads at most 32 chunks of 32768 bytes, which is 1 MiB.
        for (int i = 0; i < kHttpChunksPerPass && !failed; ++i) {
            got = sock_recv(sock.Get(), chunk, sizeof(chunk), 0, wouldBlock);
            if (got <= 0)
                break;
            failed = !exchange.Consume(chunk, static_cast<size_t>(got));
        }
        if (failed)
            break;
        // A positive count means the chunk allowance ran out with data possibly still waiting;
        // wouldBlock means the socket is drained for now. Both go back to the wait. What is left
        // below is a real error or, with 0, the server's close.
        if (got > 0 || (got < 0 && wouldBlock))
            continue;
        if (got < 0) {
            debug("[httpget] error: recv() failed (%d)\n", static_cast<int>(got));
            break;
        }
        // The close marks the end of the body, so it counts as success only once the head is
        // complete.
        if (exchange.phase == kBody) {
            exchange.phase = kDone;
        } else {
            debug("[httpget] error: unexpected close\n");
            break;
        }
    }
    // A result of 0 does not mean the sink saw nothing: part of the body may have been delivered
    // before the exchange broke off.
    return exchange.phase == kDone ? exchange.Status() : 0;
}

} // namespace

int HttpGet(const std::string& url, const std::string& userAgent, const HttpBodySink& sink, long timeout,
            const HttpGetLimits& limits) {
    return Exchange(url, userAgent, sink, timeout, limits);
}
