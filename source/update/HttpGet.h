#pragma once

#include "update/HttpBodySinks.h"
#include "util/CSettings.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Bounds of one HttpGet exchange.
struct HttpGetLimits {
    // Checked at least every 100 ms; when set the exchange ends with 0.
    const std::atomic<bool>* stop = nullptr;
    // Largest body handed to the sink: a longer one ends the exchange before the chunk that
    // crosses the bound reaches the sink.
    uint64_t maxBody = util::CSettings::Get().HttpResponseCap();
    // Largest status line and header block.
    uint64_t maxHeader = util::CSettings::Get().HttpHeaderCap();
};

// Blocking HTTP/1.0 GET of an absolute "http://" URL. Streams the body to the sink as it
// arrives and returns the status code once the server has closed the connection, or 0
// when the exchange did not complete (no connection, malformed or unexpected answer,
// `timeout` seconds without activity, a limit or the stop flag). The body is delivered
// for every status code.
int HttpGet(const std::string& url, const std::string& userAgent, const HttpBodySink& sink, long timeout,
            const HttpGetLimits& limits = HttpGetLimits());
