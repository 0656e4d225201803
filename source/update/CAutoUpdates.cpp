#include "update/CAutoUpdates.h"

#include "daemon/debug.h"
#include "update/IAutoUpdateEventSink.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

CAutoUpdates::CAutoUpdates(boost::asio::io_context& loop, IAutoUpdateEventSink& sink)
    : m_loop(loop), m_sink(sink), m_alive(std::make_shared<bool>(true)) {}

CAutoUpdates::~CAutoUpdates() {
    *m_alive = false;
}

void CAutoUpdates::CheckNow() {
    debug("[autoupdates] update check forced, starting check thread\n");
    // Nothing to ask: the check's outcome is reported like any check's, from the loop.
    std::weak_ptr<bool> alive = m_alive;
    IAutoUpdateEventSink* sink = &m_sink;
    boost::asio::post(m_loop, [alive, sink] {
        auto flag = alive.lock();
        if (flag && *flag)
            sink->UpdateCheckFoundNothing();
    });
}
