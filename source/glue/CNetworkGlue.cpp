#include "glue/CNetworkGlue.h"

#include "glue/CFileAccess.h"
#include "glue/CServiceLayers.h"
#include "log/CLogFile.h"
#include "log/debug.h"
#include "messages/CFirmwareUpdateIndication.h"
#include "messages/CFirmwareUpdateStatus.h"
#include "messages/CLocalDevice.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CNetworkUpdateEvent.h"
#include "messages/CUpdateIndication.h"
#include "messages/CXmlMessage.h"
#include "messages/XmlMessageBody.h"
#include "network/CNetworkRanks.h"
#include "platform/CConsoleUser.h"
#include "platform/CPeerUid.h"
#include "platform/CTcpSocket.h"
#include "report/CDataCollectionEvent.h"
#include "util/CSettings.h"
#include "util/OsTime.h"
#include "util/TextEscape.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>
#include <vector>

using boost::asio::ip::tcp;

const char* const CNetworkGlue::hdrtag = "MSGSOCK";

// One connected GUI client: its socket and the frames that wait to be written to it.
struct CNetworkGlue::Client {
    Client(tcp::socket&& s, int descriptor, uint32_t user)
        : socket(std::move(s)), fd(descriptor), uid(user) {}
    tcp::socket socket;
    int fd;
    uint32_t uid;            // of the local user at the far end
    std::deque<Frame> queue; // the front frame is being written
    size_t backlog = 0;      // bytes queued and not yet written
    bool writing = false;
    bool dropped = false;
};

namespace {

template <class Message>
CXmlMessage Owned(Message&& message) {
    return CXmlMessage(boost::make_shared<std::decay_t<Message>>(std::forward<Message>(message)));
}

// What an exception says, made safe for one log line.
std::string Describe(const std::exception& e) {
    return util::EscapeForLog(e.what());
}

// The indications a client gets when it connects while they are pending, and all
// clients when they come up.
CXmlMessage UpdatesDownloadedIndication(IUpdater* updater) {
    return Owned(CUpdateIndication(CUpdateIndication::downloaded_setup(),
                                   updater ? updater->UpdatesDownloadedCommandLine() : "",
                                   updater ? updater->UpdatesDownloadedWorkdir() : ""));
}

CXmlMessage FirmwareAvailableIndication(IUpdater* updater) {
    return Owned(CFirmwareUpdateIndication(updater ? updater->FirmwareUpdatesAvailableDevices()
                                                   : IUpdater::FirmwareDevices()));
}

size_t FrameSize(const CNetworkGlue::Frame& frame) {
    return frame.first->size() + frame.second->size();
}

// The device list of a network update for the updater: the layer's own list, shared; a
// copy only for an update that cannot share it. Null for other events.
IUpdater::LocalDevices LocalDevicesOf(const INetworkEvent& event) {
    if (const auto* shareable = dynamic_cast<const CNetworkUpdateEvent*>(&event))
        if (IUpdater::LocalDevices shared = shareable->SharedLocalDevices())
            return shared;
    auto update = event.GetXmlMessage().getMessage<CNetworkUpdate>();
    if (!update)
        return nullptr;
    return std::make_shared<const std::list<CLocalDevice>>(update->getLocalDeviceList());
}

CAdmissionRate AdmissionRateOf(const CNetworkGlueOptions& options) {
    const util::CSettings& settings = util::CSettings::Get();
    const uint64_t admissions = options.admissionRate ? *options.admissionRate : settings.GuiAdmissionRate();
    const uint64_t window = options.admissionWindow ? static_cast<uint64_t>(options.admissionWindow->count())
                                                    : settings.GuiAdmissionWindowMs();
    return CAdmissionRate(admissions, window, util::osGetTickCount);
}

CRefreshWindow RefreshWindowOf(const CNetworkGlueOptions& options) {
    const uint64_t window = options.refreshWindow ? static_cast<uint64_t>(options.refreshWindow->count())
                                                  : util::CSettings::Get().GuiRefreshWindowMs();
    return CRefreshWindow(window, util::osGetTickCount);
}

// Arms `timer` for the monotonic millisecond `due` unless it is armed already; at expiry
// the timer is let go, then `work` runs.
template <class Work>
void ArmAt(boost::asio::io_context& loop, std::unique_ptr<boost::asio::steady_timer>& timer, uint64_t due,
           Work work) {
    if (timer)
        return;
    const uint64_t now = util::osGetTickCount();
    timer = std::make_unique<boost::asio::steady_timer>(loop,
                                                        std::chrono::milliseconds(due > now ? due - now : 0));
    timer->async_wait([&timer, work](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted)
            return;
        timer.reset();
        work();
    });
}

} // namespace

CNetworkGlue::CNetworkGlue(bool logging, const std::string& interfaces, CNetworkGlueOptions options)
    : m_options(std::move(options)), m_config(logging),
      m_notify(m_options.triggerFile.empty() ? util::CSettings::Get().TriggerFile() : m_options.triggerFile),
      m_interfaces(interfaces), m_ranks(std::make_shared<CNetworkRanks>()), m_acceptor(m_loop),
      m_admissions(AdmissionRateOf(m_options)), m_refreshWindow(RefreshWindowOf(m_options)),
      m_clients(std::make_shared<ClientList>()) {
    tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), m_options.port);
    // Programs the service starts (installers, firmware tools) inherit none of its
    // sockets: the listening socket and every accepted one are close-on-exec from the
    // call that makes them.
    int fd = platform::CTcpSocket::OpenV4();
    if (fd < 0)
        throw boost::system::system_error(errno, boost::system::system_category(), "socket");
    boost::system::error_code error;
    m_acceptor.assign(tcp::v4(), fd, error);
    if (error) {
        close(fd);
        throw boost::system::system_error(error, "assign");
    }
    m_acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(boost::asio::socket_base::max_listen_connections);
    m_port = m_acceptor.local_endpoint().port();
    CLogLimits limits = util::CSettings::Get().LogLimits();
    limits.rotateSize = m_options.logRotateSize.value_or(limits.rotateSize);
    m_options.logRotateSize = limits.rotateSize; // the timer's rotation uses the same size
    set_debug_limits(limits);
    if (m_config.logfile.enabled())
        CLogFile::Open(m_config.logfile.curr(), m_config.logfile.prev());
}

CNetworkGlue::~CNetworkGlue() {
    // Closing the sockets here, while the list is intact; the read handlers still queued
    // in the event loop hold list hooks that find the list gone and do nothing.
    for (const ClientPtr& client : *m_clients) {
        boost::system::error_code ignored;
        client->socket.close(ignored);
    }
    m_clients.reset();
}

// --- start, stop, accept --------------------------------------------------------------

void CNetworkGlue::Run() {
    if (m_stopped)
        return;
    try {
        if (m_options.makeUpdater)
            m_updater = m_options.makeUpdater(m_loop, m_config.autoUpdates, m_config.dataCollection, *this);
        else
            m_updater = MakeServiceUpdater(m_loop, m_config.autoUpdates, m_config.dataCollection, *this);
        StartAccept();
        StartCollectionTimer();
    } catch (const std::exception& e) {
        debug("[glue] cannot start serving: %s\n", Describe(e).c_str());
        m_failed = true;
    }
    if (!m_failed)
        RunLoop();
    DropNetworkLayer();
    m_updater.reset();
    m_stopped = true;
}

void CNetworkGlue::RunLoop() {
    // The handlers deal with the errors they expect. Anything else that escapes one leaves
    // the hub in a state nobody planned for: the run ends, and the teardown that follows
    // is the orderly one.
    try {
        m_loop.run();
    } catch (const std::exception& e) {
        debug("[glue] error on the event loop, shutting down: %s\n", Describe(e).c_str());
        m_failed = true;
    } catch (...) {
        debug("[glue] unknown error on the event loop, shutting down\n");
        m_failed = true;
    }
}

void CNetworkGlue::Stop() {
    m_loop.stop();
}

void CNetworkGlue::StopWhenReadable(int fd) {
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return;
    m_stopSignal = std::make_unique<boost::asio::posix::stream_descriptor>(m_loop, own);
    m_stopSignal->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                             [this](const boost::system::error_code& error) {
                                 if (!error)
                                     Stop();
                             });
}

void CNetworkGlue::StartNetworkLayer() {
    debug("[glue] starting the network layer\n");
    // The trees of a layer gone are never kept again.
    ++m_treeNumber;
    ForgetTree();
    if (m_options.makeNetwork)
        m_network = m_options.makeNetwork(*this, m_interfaces, m_ranks);
    else
        m_network = MakeServiceNetwork(*this, m_interfaces, m_ranks);
}

void CNetworkGlue::TryStartNetworkLayer() {
    try {
        StartNetworkLayer();
    } catch (const std::exception& e) {
        debug("[glue] cannot start the network layer: %s\n", Describe(e).c_str());
        DropNetworkLayer();
    }
}

void CNetworkGlue::StartAccept() {
    debug_outside("[glue] waiting for next client\n"); // after each connection, refused ones too
    m_acceptor.async_wait(tcp::acceptor::wait_read,
                          [this](const boost::system::error_code& error) { HandleAccept(error); });
}

void CNetworkGlue::HandleAccept(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted)
        return;
    int fd = error ? -1 : platform::CTcpSocket::Accept(m_acceptor.native_handle());
    if (fd < 0 && !error && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)) {
        StartAccept(); // the connection went away before we took it
        return;
    }
    if (fd < 0) {
        // Out of descriptors and the like: try again shortly instead of spinning.
        m_acceptRetry = std::make_unique<Timer>(m_loop, std::chrono::milliseconds(100));
        m_acceptRetry->async_wait([this](const boost::system::error_code& e) {
            if (!e)
                StartAccept();
        });
        return;
    }
    ServeAccepted(fd);
    StartAccept();
}

void CNetworkGlue::ServeAccepted(int fd) {
    auto socket = std::make_shared<tcp::socket>(m_loop);
    boost::system::error_code error;
    socket->assign(tcp::v4(), fd, error);
    if (error) {
        close(fd);
        return;
    }
    try {
        // Who is at the far end is settled first: a connection that is refused makes the
        // network layer do nothing and receives nothing.
        std::optional<uint32_t> uid = AllowedPeer(*socket, fd);
        if (!uid)
            return;
        if (!WithinUserCap(*uid, fd) || !WithinAdmissionRate(*uid)) {
            socket->close(error);
            return;
        }
        AdmitClient(socket, fd, *uid);
    } catch (const std::exception& e) {
        // The client leaves; the hub goes on accepting others.
        debug_outside("[glue] cannot serve the client on socket %d: %s\n", fd, Describe(e).c_str());
        socket->close(error);
    }
}

std::optional<uint32_t> CNetworkGlue::PeerUid(tcp::socket& socket) const {
    boost::system::error_code error;
    tcp::endpoint peer = socket.remote_endpoint(error);
    tcp::endpoint local = error ? tcp::endpoint() : socket.local_endpoint(error);
    if (error || !peer.address().is_v4())
        return std::nullopt;
    const platform::CPeerUid::Connection connection{peer.address().to_v4().to_uint(), peer.port(),
                                                    local.address().to_v4().to_uint(), local.port()};
    if (m_options.peerUid)
        return m_options.peerUid(connection);
    return platform::CPeerUid::Lookup(connection, platform::CPeerUid::SystemSources());
}

std::optional<uint32_t> CNetworkGlue::AllowedPeer(tcp::socket& socket, int fd) {
    std::optional<uint32_t> uid = PeerUid(socket);
    bool allowed = false;
    if (uid) {
        std::optional<uint32_t> console =
            m_options.consoleUser ? m_options.consoleUser() : platform::CConsoleUser::Query();
        std::vector<uint64_t> extra =
            m_options.extraUids ? *m_options.extraUids : util::CSettings::Get().ExtraGuiUids();
        allowed = *uid == 0 || (console && *console == *uid) ||
                  std::find(extra.begin(), extra.end(), *uid) != extra.end();
    }
    if (allowed)
        return uid;
    if (uid)
        debug_outside("[glue] refused client on socket %d of user %u\n", fd, static_cast<unsigned>(*uid));
    else
        debug_outside("[glue] refused client on socket %d of an unknown user\n", fd);
    boost::system::error_code error;
    socket.close(error);
    return std::nullopt;
}

bool CNetworkGlue::WithinUserCap(uint32_t uid, int fd) const {
    // Every client costs each admission a frame and the layer a refresh: one user's
    // programs hold a bounded number. Root, the service's own administrator, is never
    // turned away.
    if (uid == 0)
        return true;
    const auto held = static_cast<uint64_t>(std::count_if(
        m_clients->begin(), m_clients->end(), [uid](const ClientPtr& client) { return client->uid == uid; }));
    const uint64_t cap =
        m_options.clientCapPerUid ? *m_options.clientCapPerUid : util::CSettings::Get().GuiClientCapPerUid();
    if (held < cap)
        return true;
    debug_outside("[glue] refused client on socket %d of user %u: it holds %lu connections already\n", fd,
                  static_cast<unsigned>(uid), static_cast<unsigned long>(held));
    return false;
}

bool CNetworkGlue::WithinAdmissionRate(uint32_t uid) {
    // Each admission sends every client a frame and asks for a refresh: a user's programs
    // that connect and close in a loop are held to a rate. Root never is.
    if (m_admissions.Admit(uid))
        return true;
    FlushAdmissionLogLater();
    return false;
}

void CNetworkGlue::FlushAdmissionLogLater() {
    // A count of refusals held back is written at its window's end, whether or not
    // further connections come.
    if (std::optional<uint64_t> due = m_admissions.NextFlush())
        ArmAt(m_loop, m_admissionLogTimer, *due, [this] {
            m_admissions.Flush();
            FlushAdmissionLogLater();
        });
}

void CNetworkGlue::AdmitClient(const std::shared_ptr<tcp::socket>& socket, int fd, uint32_t uid) {
    debug_outside("[glue] new client accepted on socket %d\n", fd);
    if (!m_network) {
        StartNetworkLayer();
        m_refreshWindow.Ran(); // a new layer looks at the network afresh
    } else {
        AskRefresh();
    }
    // A refresh held for its window's end would leave this client without a tree until
    // then: it gets the last one the layer sent at once, the others nothing more.
    const bool refreshHeld = m_refreshWindow.HeldUntil().has_value();

    auto client = std::make_shared<Client>(std::move(*socket), fd, uid);
    m_clients->push_back(client);
    // The read chain carries a second handle whose release removes the client from the
    // list; when the hub is gone, the release does nothing.
    std::weak_ptr<ClientList> list = m_clients;
    auto entry = std::prev(m_clients->end());
    ClientPtr reader(entry->get(), [list, entry](Client*) {
        if (auto clients = list.lock())
            clients->erase(entry);
    });

    // Every client gets the configuration at each admission; the admission rate per user
    // bounds that.
    SendToAll(m_config);
    SendPendingIndication();
    if (refreshHeld)
        if (const std::optional<Frame> tree = LastTree())
            SendMsg(*tree, client);
    StartRead(reader, std::make_shared<std::string>());
}

void CNetworkGlue::AskRefresh() {
    // Admissions and requests of all clients share one refresh per window: a lone GUI is
    // served at once, a loop of asks costs the network no more than one refresh a window.
    if (m_refreshWindow.Ask())
        RunRefresh();
    else
        RefreshWhenDue();
}

void CNetworkGlue::RefreshWhenDue() {
    if (std::optional<uint64_t> due = m_refreshWindow.HeldUntil())
        ArmAt(m_loop, m_refreshTimer, *due, [this] {
            if (m_refreshWindow.TakeDue())
                RunRefresh();
            RefreshWhenDue();
        });
}

void CNetworkGlue::RunRefresh() {
    // A layer dropped meanwhile has nothing to refresh; the next one starts afresh.
    if (m_network)
        m_network->RefreshNetwork();
}

void CNetworkGlue::SendPendingIndication() {
    if (!m_updater)
        return;
    if (m_updater->UpdatesAvailable())
        SendToAll(Owned(CUpdateIndication(CUpdateIndication::available())));
    else if (m_updater->UpdatesDownloaded())
        SendToAll(UpdatesDownloadedIndication(m_updater.get()));
    else if (m_updater->FirmwareUpdatesAvailable())
        SendToAll(FirmwareAvailableIndication(m_updater.get()));
}

// --- timers -----------------------------------------------------------------------------

void CNetworkGlue::StartIdleTimer() {
    // Every client that leaves restarts it.
    debug_outside("[glue] %s idle timer\n", m_idleTimer ? "restarting" : "starting");
    // A new object for every arming; dropping the old one cancels its wait.
    m_idleTimer = std::make_shared<Timer>(m_loop, m_options.idleTime);
    m_idleTimer->async_wait([this](const boost::system::error_code& error) { HandleIdleTimer(error); });
}

void CNetworkGlue::HandleIdleTimer(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted)
        return;
    debug("[glue] idle timer expired\n");
    bool collectionFarAway =
        !m_collectionTimer || m_collectionTimer->expiry() - Timer::clock_type::now() > m_options.idleMargin;
    if (m_clients->empty() && !m_collecting && collectionFarAway) {
        debug("[glue] shutting down the network layer\n");
        DropNetworkLayer();
        debug("[glue] network layer shut down\n");
    }
}

void CNetworkGlue::DropNetworkLayer() {
    // Destroying the layer joins its threads: what they sent before still waits on the event
    // loop under an older number, and is not kept as the current layer's tree.
    m_network.reset();
    ++m_treeNumber;
    ForgetTree();
}

void CNetworkGlue::StartCollectionTimer() {
    debug("[glue] %s data collection timer\n", m_collectionTimer ? "restarting" : "starting");
    CConfig::Duration duration = m_collectionTimer ? m_config.dataCollection.collect_interval()
                                                   : m_config.dataCollection.first_collect();
    m_collectionTimer =
        std::make_shared<Timer>(m_loop, std::chrono::microseconds(duration.total_microseconds()));
    m_collectionTimer->async_wait(
        [this](const boost::system::error_code& error) { HandleCollectionTimer(error); });
}

void CNetworkGlue::HandleCollectionTimer(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted)
        return;
    if (m_network) {
        debug("[glue] data collection timer expired, collecting data\n");
        m_collecting = true;
        m_network->DataCollection();
    } else {
        debug("[glue] data collection timer expired, starting the network layer\n");
        // A layer that cannot start now is tried again at the retry.
        TryStartNetworkLayer();
        m_collectionTimer = std::make_shared<Timer>(m_loop, m_options.startRetry);
        m_collectionTimer->async_wait(
            [this](const boost::system::error_code& e) { HandleCollectionTimer(e); });
    }
    RotateLogIfLarge();
}

void CNetworkGlue::RotateLogIfLarge() {
    if (!m_config.logfile.enabled())
        return;
    boost::system::error_code error;
    const std::string& current = m_config.logfile.curr();
    if (!boost::filesystem::is_regular_file(boost::filesystem::symlink_status(current, error)) || error)
        return;
    uintmax_t size = boost::filesystem::file_size(current, error);
    if (!error && size > *m_options.logRotateSize)
        CLogFile::Rotate(current, m_config.logfile.prev());
}

// --- frames ---------------------------------------------------------------------------

CNetworkGlue::Frame CNetworkGlue::CreateMsg(const CXmlMessage& message) {
    auto body = std::make_shared<std::string>(SaveXmlMessageBody(message));
    char header[32];
    std::snprintf(header, sizeof header, "%s%08lx", hdrtag, static_cast<unsigned long>(body->size()));
    return Frame(std::make_shared<std::string>(header), body);
}

bool CNetworkGlue::LoadMsg(const std::string& body, CXmlMessage& message) {
    return LoadXmlMessageBody(body, message);
}

bool CNetworkGlue::ParseHeader(const char* header, size_t maxBody, size_t& length) {
    const size_t tagsize = std::strlen(hdrtag);
    if (std::memcmp(header, hdrtag, tagsize) != 0)
        return false;
    // Exactly the eight digits, either case; a sign or a "0x" prefix stops the parse early.
    const char* end = header + hdrsize;
    size_t value = 0;
    auto parsed = std::from_chars(header + tagsize, end, value, 16);
    if (parsed.ec != std::errc() || parsed.ptr != end || value == 0 || value > maxBody)
        return false;
    length = value;
    return true;
}

void CNetworkGlue::StartRead(const ClientPtr& client, const std::shared_ptr<std::string>& buffer) {
    buffer->resize(hdrsize);
    boost::asio::async_read(client->socket, boost::asio::buffer(&(*buffer)[0], hdrsize),
                            [this, client, buffer](const boost::system::error_code& error, size_t bytes) {
                                HandleReadHdr(client, buffer, error, bytes);
                            });
}

void CNetworkGlue::EndRead(const ClientPtr& client, const char* format) {
    debug_outside(format, client->fd);
    StartIdleTimer();
    // Returning without a new read lets the chain's handle go, which removes the client.
}

void CNetworkGlue::HandleReadHdr(const ClientPtr& client, const std::shared_ptr<std::string>& buffer,
                                 const boost::system::error_code& error, size_t) {
    if (error)
        return EndRead(client, "[glue] client disconnected on socket %d\n");
    size_t length = 0;
    if (!ParseHeader(buffer->data(), m_options.maxBody, length))
        return EndRead(client, "[glue] received bad msg header from client %d, disconnecting\n");
    buffer->resize(length);
    boost::asio::async_read(client->socket, boost::asio::buffer(&(*buffer)[0], length),
                            [this, client, buffer](const boost::system::error_code& e, size_t bytes) {
                                HandleReadBody(client, buffer, e, bytes);
                            });
}

void CNetworkGlue::HandleReadBody(const ClientPtr& client, const std::shared_ptr<std::string>& buffer,
                                  const boost::system::error_code& error, size_t) {
    if (error)
        return EndRead(client, "[glue] client disconnected on socket %d\n");
    CXmlMessage message;
    if (!LoadMsg(*buffer, message))
        return EndRead(client, "[glue] received bad msg body from client %d, disconnecting\n");
    debug_outside("[glue] received msg from client %d\n", client->fd);
    try {
        HandleMessage(message);
    } catch (const std::exception&) {
        return EndRead(client, "[glue] received bad msg body from client %d, disconnecting\n");
    }
    StartRead(client, buffer);
}

void CNetworkGlue::SendToAll(const CXmlMessage& message) {
    SendMsg(CreateMsg(message));
}

void CNetworkGlue::SendMsg(const Frame& frame) {
    // Copy: a dropped client leaves the list while we walk it.
    std::vector<ClientPtr> clients(m_clients->begin(), m_clients->end());
    for (const ClientPtr& client : clients)
        SendMsg(frame, client);
}

void CNetworkGlue::SendMsg(const Frame& frame, const ClientPtr& client) {
    if (client->dropped)
        return;
    debug_outside("[glue] sending %lu+%lu bytes to client %d\n",
                  static_cast<unsigned long>(frame.first->size()),
                  static_cast<unsigned long>(frame.second->size()), client->fd);
    if (client->backlog + FrameSize(frame) > m_options.maxBacklog) {
        // Nobody waits on a client that does not read: it is dropped, its read chain ends.
        debug_outside("[glue] client %d is too far behind, disconnecting\n", client->fd);
        client->dropped = true;
        client->queue.clear();
        client->backlog = 0;
        boost::system::error_code ignored;
        client->socket.shutdown(tcp::socket::shutdown_both, ignored);
        client->socket.close(ignored);
        return;
    }
    client->queue.push_back(frame);
    client->backlog += FrameSize(frame);
    if (!client->writing)
        WriteNext(client);
}

void CNetworkGlue::WriteNext(const ClientPtr& client) {
    client->writing = true;
    const Frame& frame = client->queue.front();
    std::array<boost::asio::const_buffer, 2> parts{boost::asio::buffer(*frame.first),
                                                   boost::asio::buffer(*frame.second)};
    std::weak_ptr<Client> weak = client;
    boost::asio::async_write(client->socket, parts,
                             [this, weak, frame](const boost::system::error_code& error, size_t bytes) {
                                 HandleSend(weak, frame, error, bytes);
                             });
}

void CNetworkGlue::HandleSend(const std::weak_ptr<Client>& weak, const Frame&,
                              const boost::system::error_code& error, size_t) {
    // A write error is not acted upon: the client's read chain notices the dead peer.
    ClientPtr client = weak.lock();
    if (!client || client->dropped)
        return;
    client->backlog -= FrameSize(client->queue.front());
    client->queue.pop_front();
    client->writing = false;
    if (error)
        client->queue.clear(), client->backlog = 0;
    else if (!client->queue.empty())
        WriteNext(client);
}

// --- events ------------------------------------------------------------------------------

template <class Work>
void CNetworkGlue::OnEventLoop(Work&& work) {
    // At once when called from the event loop itself, else queued in order.
    boost::asio::dispatch(m_loop, std::forward<Work>(work));
}

void CNetworkGlue::Notify(const INetworkEvent& event) {
    // The caller is a thread of the network layer: an event that cannot be handed over is
    // dropped here rather than thrown into that thread.
    try {
        if (event.GetType() == INetworkEvent::eDataCollection) {
            WriteCollectedData(event);
            OnEventLoop([this] { HandleCollectedData(); });
            return;
        }
        if (event.GetType() != INetworkEvent::eNetworkUpdate) {
            SendFromAnyThread(event.GetXmlMessage());
            return;
        }
        SendTreeFromAnyThread(event.GetXmlMessage());
        IUpdater::LocalDevices devices = LocalDevicesOf(event);
        if (!devices)
            return;
        // The updater is looked up when the call runs on the loop, not held by the queued
        // call: a call still queued when the loop ends keeps nothing alive past the hub.
        OnEventLoop([this, devices] {
            if (m_updater)
                m_updater->NetworkUpdate(devices);
        });
    } catch (const std::exception& e) {
        debug("[glue] event of type %d dropped: %s\n", static_cast<int>(event.GetType()),
              Describe(e).c_str());
    }
}

void CNetworkGlue::SendFromAnyThread(const CXmlMessage& message) {
    // The frame is built on the calling thread; only the sending needs the event loop.
    Frame frame = CreateMsg(message);
    OnEventLoop([this, frame] { SendMsg(frame); });
}

void CNetworkGlue::SendTreeFromAnyThread(const CXmlMessage& update) {
    // The caller is a thread of the current layer. The tree kept goes before the next is
    // built, and a tree still on its way to the event loop is not kept once this one is
    // numbered, so that the hub never keeps two trees of a large network for this; a client
    // admitted meanwhile gets the new one as it goes out.
    const uint64_t number = ++m_treeNumber;
    ForgetTree();
    Frame frame = CreateMsg(update);
    OnEventLoop([this, frame, number] {
        KeepTree(frame, number);
        SendMsg(frame);
    });
}

void CNetworkGlue::KeepTree(const Frame& frame, uint64_t number) {
    std::lock_guard<std::mutex> lock(m_treeLock);
    if (number == m_treeNumber.load())
        m_lastTree = frame;
}

void CNetworkGlue::ForgetTree() {
    std::lock_guard<std::mutex> lock(m_treeLock);
    m_lastTree.reset();
}

std::optional<CNetworkGlue::Frame> CNetworkGlue::LastTree() const {
    std::lock_guard<std::mutex> lock(m_treeLock);
    return m_lastTree;
}

void CNetworkGlue::WriteCollectedData(const INetworkEvent& event) {
    const auto* collection = dynamic_cast<const CDataCollectionEvent*>(&event);
    if (!collection)
        return;
    std::ostringstream statistics, history;
    collection->WriteCollectedData(statistics, m_config.dataCollection.uuid(),
                                   m_config.dataCollection.vendor());
    collection->WriteSupportHistory(history);
    CFileAccess::Append(m_config.dataCollection.collect_filename_curr(), statistics.str());
    CFileAccess::Append(m_config.dataCollection.history_filename_curr(), history.str());
}

// --- update notifications ------------------------------------------------------------------

void CNetworkGlue::UpdateAvailable() {
    SendToAll(Owned(CUpdateIndication(CUpdateIndication::available())));
    if (m_clients->empty())
        m_notify.UpdatesAvailable();
}

void CNetworkGlue::UpdateDownloadedSetup() {
    SendToAll(UpdatesDownloadedIndication(m_updater.get()));
    if (m_clients->empty())
        m_notify.UpdatesDownloaded();
}

void CNetworkGlue::UpdateDownloadedOther() {
    SendToAll(Owned(CUpdateIndication(CUpdateIndication::downloaded_other())));
}

void CNetworkGlue::UpdateCheckFoundNothing() {
    SendToAll(Owned(CUpdateIndication(CUpdateIndication::none())));
}

void CNetworkGlue::UpdateCheckFailed() {
    SendToAll(Owned(CUpdateIndication(CUpdateIndication::check_failed())));
}

void CNetworkGlue::UpdateDownloadFailed() {
    SendToAll(Owned(CUpdateIndication(CUpdateIndication::download_failed())));
}

void CNetworkGlue::FirmwareUpdateAvailable() {
    SendToAll(FirmwareAvailableIndication(m_updater.get()));
    if (m_clients->empty())
        m_notify.FirmwareAvailable();
}

void CNetworkGlue::FirmwareUpdateStatus(bool finished,
                                        const std::list<std::pair<CMACAddress, std::string>>& devices) {
    // Called on the firmware thread, which must not receive our errors.
    try {
        SendFromAnyThread(Owned(CFirmwareUpdateStatus(finished, devices)));
    } catch (const std::exception& e) {
        debug("[glue] firmware status dropped: %s\n", Describe(e).c_str());
    }
}
