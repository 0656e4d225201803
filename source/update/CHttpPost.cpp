#include "update/CHttpPost.h"

#include "daemon/debug.h"
#include "update/HttpUrl.h"
#include "util/CSettings.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class CPostRequest : public std::enable_shared_from_this<CPostRequest> {
public:
    CPostRequest(asio::io_context& io, CHttpPost::Handler handler,
                 std::chrono::steady_clock::duration timeout)
        : m_resolver(io), m_stream(io), m_handler(std::move(handler)), m_timeout(timeout) {}

    void Run(const CHttpUrl& url, const std::string& contentType, std::string body) {
        m_request.method(http::verb::post);
        m_request.target(url.path + (url.query.empty() ? "" : "?" + url.query));
        m_request.version(11);
        bool ipv6 = url.host.find(':') != std::string::npos;
        std::string host = ipv6 ? "[" + url.host + "]" : url.host;
        m_request.set(http::field::host, url.port.empty() ? host : host + ":" + url.port);
        m_request.set(http::field::content_type, contentType);
        m_request.keep_alive(false);
        m_request.body() = std::move(body);
        m_request.prepare_payload();

        const util::CSettings& settings = util::CSettings::Get();
        m_parser.header_limit(
            static_cast<std::uint32_t>(std::min<uint64_t>(settings.HttpHeaderCap(), UINT32_MAX)));
        m_parser.body_limit(settings.HttpResponseCap());

        m_stream.expires_after(m_timeout);
        auto self = shared_from_this();
        m_resolver.async_resolve(url.host, url.port.empty() ? "80" : url.port,
                                 [self](const beast::error_code& error, tcp::resolver::results_type results) {
                                     self->OnResolved(error, results);
                                 });
    }

    void Fail(const beast::error_code& error) {
        auto handler = std::move(m_handler);
        if (handler)
            handler(error, std::string());
    }

private:
    void OnResolved(const beast::error_code& error, const tcp::resolver::results_type& results) {
        if (error)
            return Fail(error);
        auto self = shared_from_this();
        m_stream.async_connect(results, [self](const beast::error_code& error, const tcp::endpoint&) {
            if (error)
                return self->Fail(error);
            http::async_write(self->m_stream, self->m_request,
                              [self](const beast::error_code& error, size_t) { self->OnWritten(error); });
        });
    }

    void OnWritten(const beast::error_code& error) {
        if (error)
            return Fail(error);
        auto self = shared_from_this();
        http::async_read(m_stream, m_buffer, m_parser,
                         [self](const beast::error_code& error, size_t) { self->OnRead(error); });
    }

    void OnRead(const beast::error_code& error) {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        if (error)
            return Fail(error);
        const auto& response = m_parser.get();
        if (response.result_int() < 200 || response.result_int() > 299)
            return Fail(http::make_error_code(http::error::bad_status));
        auto handler = std::move(m_handler);
        if (handler)
            handler(beast::error_code(), response.body());
    }

    tcp::resolver m_resolver;
    beast::tcp_stream m_stream;
    http::request<http::string_body> m_request;
    http::response_parser<http::string_body> m_parser;
    beast::flat_buffer m_buffer;
    CHttpPost::Handler m_handler;
    std::chrono::steady_clock::duration m_timeout;
};

} // namespace

void CHttpPost::Start(asio::io_context& io, const std::string& url, const std::string& contentType,
                      std::string body, Handler handler, std::chrono::steady_clock::duration timeout) {
    auto request = std::make_shared<CPostRequest>(io, std::move(handler), timeout);
    CHttpUrl parts;
    if (!SplitHttpUrl(url, parts)) {
        asio::post(io, [request] { request->Fail(beast::error_code(http::error::bad_target)); });
        return;
    }
    request->Run(parts, contentType, std::move(body));
}
