#pragma once

#include "update/IHttpBodySource.h"

#include <boost/system/error_code.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace boost {
namespace asio {
class io_context;
}
} // namespace boost

// One asynchronous HTTP POST on an event loop: resolve, connect, send the body, read the
// whole answer. The request object lives as long as its pending completions.
class CHttpPost {
public:
    // Called once on the event loop. `error` is set when no acceptable answer came:
    // malformed URL, name resolution, connection, time-out, an answer above the size cap,
    // or a status other than 2xx (redirections are not followed). Otherwise `answer`
    // holds the whole answer body.
    using Handler = std::function<void(const boost::system::error_code& error, const std::string& answer)>;

    // Starts the post; the handler never runs before Start returns.
    static void Start(boost::asio::io_context& io, const std::string& url, const std::string& contentType,
                      std::string body, Handler handler,
                      std::chrono::steady_clock::duration timeout = std::chrono::seconds(60));
    // The same with a body made piece by piece on the event loop as the socket takes it; a
    // source that cannot complete its body, or whose pieces do not add up to its size,
    // fails the post.
    static void Start(boost::asio::io_context& io, const std::string& url, const std::string& contentType,
                      std::shared_ptr<IHttpBodySource> body, Handler handler,
                      std::chrono::steady_clock::duration timeout = std::chrono::seconds(60));
};
