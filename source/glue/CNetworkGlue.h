#pragma once

#include "glue/CAdmissionRate.h"
#include "glue/CConfig.h"
#include "glue/CNetworkGlueOptions.h"
#include "glue/CNotify.h"
#include "glue/CRefreshWindow.h"
#include "network/INetworkEventSink.h"
#include "update/IAutoUpdateEventSink.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class CXmlMessage;
struct CNetworkRanks;
class CSupportMailBody;

// The hub of the service: serves GUI clients on the loopback port with "MSGSOCK"
// frames, hands their requests to the configuration, the network layer and the updater,
// sends every event to all clients, and runs the timers that create and drop the network
// layer and drive the data collection. All its state lives on the event loop's thread;
// other threads reach it only through Notify and FirmwareUpdateStatus.
class CNetworkGlue : public INetworkEventSink, public IAutoUpdateEventSink {
public:
    using Buffer = std::shared_ptr<const std::string>;
    using Frame = std::pair<Buffer, Buffer>; // header, body; shared by all clients' writes

    static const char* const hdrtag;
    static const size_t hdrsize = 15; // tag and eight hexadecimal digits of body length

    // Loads the configuration, removes a stale trigger file and opens the listening
    // socket; throws when the socket cannot be bound.
    CNetworkGlue(bool logging, const std::string& interfaces,
                 CNetworkGlueOptions options = CNetworkGlueOptions());
    ~CNetworkGlue() override;
    CNetworkGlue(const CNetworkGlue&) = delete;
    CNetworkGlue& operator=(const CNetworkGlue&) = delete;

    // Runs the event loop on the calling thread until Stop; then drops the network
    // layer and the updater. It throws nothing: an error that escapes a handler of the
    // loop is logged and ends the run in the same order (see Failed).
    void Run();
    // True when the run ended because of such an error rather than Stop.
    bool Failed() const { return m_failed; }
    // Any thread.
    void Stop();
    // Stops the event loop once the descriptor (a signal's wake-up pipe) turns readable.
    void StopWhenReadable(int fd);

    // The frame of a message; any thread.
    static Frame CreateMsg(const CXmlMessage& message);
    // Reads the body of a frame into the message; false for a malformed body.
    static bool LoadMsg(const std::string& body, CXmlMessage& message);
    // Reads a frame header; false unless it is good and announces 1 to maxBody bytes.
    static bool ParseHeader(const char* header, size_t maxBody, size_t& length);

    // Starts writing the frame to every client. Event loop only.
    void SendMsg(const Frame& frame);

    void Notify(const INetworkEvent& event) override;

    void UpdateAvailable() override;
    void UpdateDownloadedSetup() override;
    void UpdateDownloadedOther() override;
    void UpdateCheckFoundNothing() override;
    void UpdateCheckFailed() override;
    void UpdateDownloadFailed() override;
    void FirmwareUpdateAvailable() override;
    void FirmwareUpdateStatus(bool finished,
                              const std::list<std::pair<CMACAddress, std::string>>& devices) override;

    // For observers on the event loop's thread (tests, diagnostics).
    uint16_t Port() const { return m_port; }
    boost::asio::io_context& EventLoop() { return m_loop; }
    size_t ClientCount() const { return m_clients->size(); }
    bool HasNetworkLayer() const { return m_network != nullptr; }
    bool Collecting() const { return m_collecting; }
    CConfig& Config() { return m_config; }

private:
    struct Client;
    using ClientPtr = std::shared_ptr<Client>;
    using ClientList = std::list<ClientPtr>;
    using Timer = boost::asio::steady_timer;

    void SendMsg(const Frame& frame, const ClientPtr& client);
    void SendToAll(const CXmlMessage& message);
    void SendFromAnyThread(const CXmlMessage& message);
    void SendTreeFromAnyThread(const CXmlMessage& update);
    // The last tree of the current layer, kept for clients admitted in a refresh window
    // unless a later one was handed over (`number` from m_treeNumber); any thread.
    void KeepTree(const Frame& frame, uint64_t number);
    void ForgetTree();
    std::optional<Frame> LastTree() const;
    void DropNetworkLayer();
    void WriteNext(const ClientPtr& client);
    void HandleSend(const std::weak_ptr<Client>& client, const Frame& frame,
                    const boost::system::error_code& error, size_t bytes);
    void StartRead(const ClientPtr& client, const std::shared_ptr<std::string>& buffer);
    void HandleReadHdr(const ClientPtr& client, const std::shared_ptr<std::string>& buffer,
                       const boost::system::error_code& error, size_t bytes);
    void HandleReadBody(const ClientPtr& client, const std::shared_ptr<std::string>& buffer,
                        const boost::system::error_code& error, size_t bytes);
    void EndRead(const ClientPtr& client, const char* format);

    void HandleMessage(const CXmlMessage& message);
    bool HandleNetworkRequest(const CXmlMessage& message);
    bool HandleUpdateRequest(const CXmlMessage& message);
    void SupportInfoSend(const std::string& from, const std::string& body, const std::string& destination);
    void SupportInfoCleanup();
    CSupportInfoGenerateParams SupportInfoParams();
    void HandleCollectedData();
    void WriteCollectedData(const INetworkEvent& event);

    // Statistics upload and support mail (CNetworkGlueUploads.cpp).
    bool SubmitIntervalPassed() const;
    void PostCollectedData();
    void RollOverCollectedData();
    void HandlePostCollectedDataStreamOpen(const boost::system::error_code& error, const std::string& answer);
    void HandlePostCollectedDataStreamRead(const std::string& answer);
    std::shared_ptr<CSupportMailBody> SupportMail(const std::string& from, const std::string& body,
                                                  const std::string& destination) const;
    void HandlePostSupportInfoStreamOpen(const boost::system::error_code& error, const std::string& answer);
    void HandlePostSupportInfoStreamRead(const std::string& answer);
    void SendSupportInfoSendStatus(bool ok);

    void StartNetworkLayer();
    void TryStartNetworkLayer();
    void RunLoop();
    void StartAccept();
    void HandleAccept(const boost::system::error_code& error);
    void ServeAccepted(int fd);
    std::optional<uint32_t> PeerUid(boost::asio::ip::tcp::socket& socket) const;
    std::optional<uint32_t> AllowedPeer(boost::asio::ip::tcp::socket& socket, int fd);
    bool WithinUserCap(uint32_t uid, int fd) const;
    void AdmitClient(const std::shared_ptr<boost::asio::ip::tcp::socket>& socket, int fd, uint32_t uid);
    bool WithinAdmissionRate(uint32_t uid);
    void FlushAdmissionLogLater();
    void AskRefresh();
    void RefreshWhenDue();
    void RunRefresh();
    void SendPendingIndication();
    void StartIdleTimer();
    void HandleIdleTimer(const boost::system::error_code& error);
    void StartCollectionTimer();
    void HandleCollectionTimer(const boost::system::error_code& error);
    void RotateLogIfLarge();
    template <class Work>
    void OnEventLoop(Work&& work);

    CNetworkGlueOptions m_options;
    CConfig m_config;
    CNotify m_notify;
    std::string m_interfaces;
    bool m_stopped = false;
    bool m_failed = false;
    bool m_collecting = false;
    // The standing of what the network's tables listed, kept for every layer made.
    std::shared_ptr<CNetworkRanks> m_ranks;
    std::unique_ptr<INetworkLayer> m_network;
    // Counts the network layers made and dropped and the trees they handed over: a tree is
    // kept only while it is the last one handed over and its layer is the current one.
    std::atomic<uint64_t> m_treeNumber{0};
    // The last NetworkUpdate that the current layer sent, for clients admitted while a
    // refresh waits for its window's end; forgotten with that layer, and while the next is
    // built.
    mutable std::mutex m_treeLock;
    std::optional<Frame> m_lastTree; // under m_treeLock
    std::shared_ptr<IUpdater> m_updater;
    boost::asio::io_context m_loop;
    boost::asio::ip::tcp::acceptor m_acceptor;
    uint16_t m_port = 0;
    std::unique_ptr<boost::asio::posix::stream_descriptor> m_stopSignal;
    std::unique_ptr<Timer> m_acceptRetry;
    CAdmissionRate m_admissions;
    std::unique_ptr<Timer> m_admissionLogTimer; // armed while a count of refusals waits for its line
    CRefreshWindow m_refreshWindow;
    std::unique_ptr<Timer> m_refreshTimer; // armed while a refresh waits for its window's end
    std::shared_ptr<Timer> m_idleTimer;
    std::shared_ptr<Timer> m_collectionTimer;
    std::shared_ptr<ClientList> m_clients;
};
