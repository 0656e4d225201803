/*
 * Sends one POST through a chain of callbacks: StartPost builds the request object, Run fills it
 * and starts the lookup, CheckLookup polls until the addresses are there, then connect, write,
 * OnWritten and OnRead follow. Each pending callback captures a shared pointer to the request,
 * which keeps it alive between steps. One deadline, fixed at construction, bounds all steps. An
 * outcome is reported either by Fail or by the end of OnRead.
 */
#include "update/CHttpPost.h"

#include "log/debug.h"
#include "update/CHostLookup.h"
#include "update/HttpUrl.h"
#include "util/CSettings.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstring>
#include <netdb.h>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The name lookup runs on a thread of its own (CHostLookup), never on the event loop's
// resolver, whose thread the loop would join when it is destroyed. The loop looks at the
// lookup after 1 ms, then at doubling intervals up to this one.
const auto kLongestLookupPause = std::chrono::milliseconds(100);

std::vector<tcp::endpoint> Endpoints(const addrinfo* addresses) {
    std::vector<tcp::endpoint> endpoints;
    for (const addrinfo* entry = addresses; entry; entry = entry->ai_next) {
        tcp::endpoint endpoint;
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) ||
            entry->ai_addrlen > endpoint.capacity())
            continue;
        // The copied socket address already contains the port, because the lookup was given it as
        // the service.
        std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
        endpoint.resize(entry->ai_addrlen);
        endpoints.push_back(endpoint);
    }
    return endpoints;
}

// A Beast body over an IHttpBodySource: each piece is asked for when the socket has taken
// the one before.
struct SourceBody {
    using value_type = std::shared_ptr<IHttpBodySource>;

    // The size becomes the Content-Length header through prepare_payload and is asked again for
    // each piece, so it must not change during the post.
    static std::uint64_t size(const value_type& source) { return source->Size(); }

    class writer {
    public:
        using const_buffers_type = asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& source) : m_source(source) {}

        void init(beast::error_code& error) { error = {}; }

        // Every piece is returned with true, meaning more may follow, so the end is recognised
        // only by an empty piece. With a size of 10, pieces of 6 and 4 and then an empty one
        // succeed; 6 and 5 fail because 5 exceeds the 4 bytes left, and 6 followed by an empty
        // piece fails because 6 is not 10.
        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& error) {
            error = {};
            if (!m_source->Next(m_piece) || m_piece.size() > m_source->Size() - m_sent ||
                (m_piece.empty() && m_sent != m_source->Size())) {
                error = boost::system::errc::make_error_code(boost::system::errc::io_error);
                return boost::none;
            }
            if (m_piece.empty())
                return boost::none;
            m_sent += m_piece.size();
            return std::make_pair(const_buffers_type(m_piece.data(), m_piece.size()), true);
        }

    private:
        value_type m_source;
        // The buffer returned by get points into this string, so it must stay unchanged until the
        // next get.
        std::string m_piece;
        std::uint64_t m_sent = 0;
    };
};

template <class Body>
class CPostRequest : public std::enable_shared_from_this<CPostRequest<Body>> {
public:
    CPostRequest(asio::io_context& io, CHttpPost::Handler handler, Clock::duration timeout)
        : m_lookupTimer(io), m_stream(io), m_handler(std::move(handler)), m_deadline(Clock::now() + timeout) {
    }

    void Run(const CHttpUrl& url, const std::string& contentType, typename Body::value_type body) {
        m_request.method(http::verb::post);
        m_request.target(url.path + (url.query.empty() ? "" : "?" + url.query));
        m_request.version(11);
        // A colon in the host marks an IPv6 literal, which needs brackets in the Host header: ::1
        // with port 8080 becomes [::1]:8080. The lookup below gets the bare form.
        bool ipv6 = url.host.find(':') != std::string::npos;
        std::string host = ipv6 ? "[" + url.host + "]" : url.host;
        m_request.set(http::field::host, url.port.empty() ? host : host + ":" + url.port);
        m_request.set(http::field::content_type, contentType);
        m_request.keep_alive(false);
        m_request.body() = std::move(body);
        m_request.prepare_payload();

        const util::CSettings& settings = util::CSettings::Get();
        // header_limit takes 32 bits; without the clamp a setting of 4294967296 would wrap to 0.
        m_parser.header_limit(
            static_cast<std::uint32_t>(std::min<uint64_t>(settings.HttpHeaderCap(), UINT32_MAX)));
        m_parser.body_limit(settings.HttpResponseCap());

        // One deadline covers the lookup, the connection, the request and the answer.
        m_lookup = std::make_unique<CHostLookup>(url.host, url.port.empty() ? "80" : url.port);
        auto self = this->shared_from_this();
        // Posted rather than called, so that a refused lookup does not reach the handler from
        // inside Run.
        asio::post(m_lookupTimer.get_executor(), [self] { self->CheckLookup(std::chrono::milliseconds(1)); });
    }

    // The handler is moved to a local so that whatever it captured is released on return, not when
    // the request dies.
    void Fail(const beast::error_code& error) {
        auto handler = std::move(m_handler);
        if (handler)
            handler(error, std::string());
    }

private:
    void CheckLookup(std::chrono::milliseconds pause) {
        CHostLookup::Status status = m_lookup->Wait(0);
        if (status == CHostLookup::Status::Pending) {
            Clock::time_point now = Clock::now();
            if (now >= m_deadline)
                return Fail(beast::error::timeout);
            // The pause doubles from 1 to 64 ms and then stays at 100; cutting it at the deadline
            // makes the last look fall there instead of up to 100 ms later.
            m_lookupTimer.expires_at(std::min(now + pause, m_deadline));
            auto self = this->shared_from_this();
            auto next = std::min<std::chrono::milliseconds>(pause * 2, kLongestLookupPause);
            m_lookupTimer.async_wait([self, next](const beast::error_code& error) {
                if (!error)
                    self->CheckLookup(next);
            });
            return;
        }
        std::vector<tcp::endpoint> endpoints;
        if (status == CHostLookup::Status::Done)
            endpoints = Endpoints(m_lookup->Addresses());
        // The endpoints are copies, so the lookup and the address list it owns can go now.
        m_lookup.reset();
        if (status == CHostLookup::Status::Busy)
            return Fail(asio::error::try_again);
        if (endpoints.empty())
            return Fail(asio::error::host_not_found);
        // This absolute expiry is set once and stays in force for the connect, write and read that
        // follow, so a slow peer cannot extend it by small progress.
        m_stream.expires_at(m_deadline);
        auto self = this->shared_from_this();
        m_stream.async_connect(endpoints, [self](const beast::error_code& error, const tcp::endpoint&) {
            if (error)
                return self->Fail(error);
            http::async_write(self->m_stream, self->m_request,
                              [self](const beast::error_code& error, size_t) { self->OnWritten(error); });
        });
    }

    void OnWritten(const beast::error_code& error) {
        if (error)
            return Fail(error);
        auto self = this->shared_from_this();
        http::async_read(m_stream, m_buffer, m_parser,
                         [self](const beast::error_code& error, size_t) { self->OnRead(error); });
    }

    void OnRead(const beast::error_code& error) {
        beast::error_code ignored;
        // The connection is shut down on success and failure alike; an error from this no longer
        // matters, as the outcome is already in error and m_parser.
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        if (error)
            return Fail(error);
        const auto& response = m_parser.get();
        if (response.result_int() < 200 || response.result_int() > 299)
            return Fail(http::make_error_code(http::error::bad_status));
        // The answer is the parser's own string, so a handler that needs it after returning must
        // copy it.
        auto handler = std::move(m_handler);
        if (handler)
            handler(beast::error_code(), response.body());
    }

    std::unique_ptr<CHostLookup> m_lookup;
    asio::steady_timer m_lookupTimer;
    beast::tcp_stream m_stream;
    http::request<Body> m_request;
    http::response_parser<http::string_body> m_parser;
    beast::flat_buffer m_buffer;
    CHttpPost::Handler m_handler;
    Clock::time_point m_deadline;
};

template <class Body>
void StartPost(asio::io_context& io, const std::string& url, const std::string& contentType,
               typename Body::value_type body, CHttpPost::Handler handler, Clock::duration timeout) {
    auto request = std::make_shared<CPostRequest<Body>>(io, std::move(handler), timeout);
    CHttpUrl parts;
    if (!SplitHttpUrl(url, parts)) {
        // Run was not called here, so the failure is posted directly; the lambda's pointer keeps
        // the request alive until then.
        asio::post(io, [request] { request->Fail(beast::error_code(http::error::bad_target)); });
        return;
    }
    request->Run(parts, contentType, std::move(body));
}

} // namespace

void CHttpPost::Start(asio::io_context& io, const std::string& url, const std::string& contentType,
                      std::string body, Handler handler, std::chrono::steady_clock::duration timeout) {
    StartPost<http::string_body>(io, url, contentType, std::move(body), std::move(handler), timeout);
}

void CHttpPost::Start(asio::io_context& io, const std::string& url, const std::string& contentType,
                      std::shared_ptr<IHttpBodySource> body, Handler handler,
                      std::chrono::steady_clock::duration timeout) {
    StartPost<SourceBody>(io, url, contentType, std::move(body), std::move(handler), timeout);
}
