// The hub's two posts: the statistics upload after a data collection, with the rolling
// of the statistics and history files, and the encrypted support mail. Both run on the
// event loop; each post lives in its request object until its completion has run.
#include "glue/CNetworkGlue.h"

#include "log/debug.h"
#include "messages/CSupportInfoSendStatus.h"
#include "messages/CXmlMessage.h"
#include "update/CHttpPost.h"
#include "update/CPublicKey.h"
#include "update/CSupportMailBody.h"
#include "update/UploadBodies.h"
#include "util/TextEscape.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>
#include <unistd.h>

namespace {

std::string MultipartContentType(const char* boundary) {
    return std::string("multipart/form-data; boundary=") + boundary;
}

} // namespace

// --- statistics upload ----------------------------------------------------------------

void CNetworkGlue::HandleCollectedData() {
    debug("[glue] data collection done, restarting collection and idle timers\n");
    m_collecting = false;
    StartCollectionTimer();
    StartIdleTimer();
    if (!SubmitIntervalPassed())
        return;
    if (m_config.dataCollection.allowed()) {
        debug("[glue] data collection submit interval reached, uploading data\n");
        PostCollectedData();
    } else {
        debug("[glue] data collection submit interval reached, but upload not allowed\n");
    }
    m_config.dataCollection.last_submit_now();
    // The body is already in memory: the files roll over without waiting for the answer.
    RollOverCollectedData();
}

bool CNetworkGlue::SubmitIntervalPassed() const {
    CConfig::TimePoint now =
        m_options.utcNow ? m_options.utcNow() : boost::posix_time::second_clock::universal_time();
    const CConfig::DataCollection& collection = m_config.dataCollection;
    return now > collection.last_submit() + collection.submit_interval();
}

void CNetworkGlue::PostCollectedData() {
    const CConfig::DataCollection& collection = m_config.dataCollection;
    std::string body =
        BuildStatisticsUploadBody(collection.uuid(), collection.debug(), collection.collect_filename_curr());
    CHttpPost::Start(
        m_loop, collection.submit_url(), MultipartContentType(kStatisticsBoundary), std::move(body),
        [this](const boost::system::error_code& error, const std::string& answer) {
            HandlePostCollectedDataStreamOpen(error, answer);
        },
        m_options.postTimeout);
}

void CNetworkGlue::RollOverCollectedData() {
    const CConfig::DataCollection& collection = m_config.dataCollection;
    RollOverFile(collection.collect_filename_curr(), collection.collect_filename_prev());
    RollOverFile(collection.history_filename_curr(), collection.history_filename_prev());
}

void CNetworkGlue::HandlePostCollectedDataStreamOpen(const boost::system::error_code& error,
                                                     const std::string& answer) {
    // A failed upload is dropped: the next one comes a submit interval later.
    if (error)
        return;
    HandlePostCollectedDataStreamRead(answer);
}

void CNetworkGlue::HandlePostCollectedDataStreamRead(const std::string& answer) {
    debug("[glue] data collection submit completed, server answer: \"%s\"\n",
          util::EscapeForLog(FirstWord(answer)).c_str());
}

// --- support mail ------------------------------------------------------------------------

void CNetworkGlue::SupportInfoSend(const std::string& from, const std::string& body,
                                   const std::string& destination) {
    debug("[glue] posting support mail\n");
    std::shared_ptr<CSupportMailBody> mail = SupportMail(from, body, destination);
    if (mail->ArchiveSize() > m_options.supportSendCap) {
        debug("[glue] posting support mail failed: the archive of %llu bytes is larger than %llu\n",
              static_cast<unsigned long long>(mail->ArchiveSize()),
              static_cast<unsigned long long>(m_options.supportSendCap));
        SendSupportInfoSendStatus(false);
        return;
    }
    if (!mail->Begin()) {
        // Nothing is posted: an empty part could only earn a misleading answer.
        debug("[glue] posting support mail failed: encryption failed\n");
        SendSupportInfoSendStatus(false);
        return;
    }
    // The archive is read and encrypted block by block on the loop as the socket takes it.
    std::string url =
        m_options.supportUrl.empty() ? m_config.supportDocument.submit_url() : m_options.supportUrl;
    CHttpPost::Start(
        m_loop, url, MultipartContentType(kSupportBoundary), std::move(mail),
        [this](const boost::system::error_code& error, const std::string& answer) {
            HandlePostSupportInfoStreamOpen(error, answer);
        },
        m_options.postTimeout);
}

std::shared_ptr<CSupportMailBody> CNetworkGlue::SupportMail(const std::string& from, const std::string& body,
                                                            const std::string& destination) const {
    const std::string& zip = m_config.supportDocument.zip_filename();
    if (m_options.uploadKey)
        return std::make_shared<CSupportMailBody>(from, body, destination, zip, *m_options.uploadKey);
    // The mail takes its own reference to the key.
    CRSAPublicKey key;
    return std::make_shared<CSupportMailBody>(from, body, destination, zip, key);
}

void CNetworkGlue::HandlePostSupportInfoStreamOpen(const boost::system::error_code& error,
                                                   const std::string& answer) {
    // No answer, an error status or a broken connection.
    if (error) {
        debug("[glue] posting support mail failed: stream open failed\n");
        SendSupportInfoSendStatus(false);
        return;
    }
    HandlePostSupportInfoStreamRead(answer);
}

void CNetworkGlue::HandlePostSupportInfoStreamRead(const std::string& answer) {
    std::string word = FirstWord(answer);
    debug("[glue] posting support mail completed, server answer: \"%s\"\n", util::EscapeForLog(word).c_str());
    SendSupportInfoSendStatus(word == "OK");
}

void CNetworkGlue::SendSupportInfoSendStatus(bool ok) {
    auto status = ok ? boost::make_shared<CSupportInfoSendStatus>(CSupportInfoSendStatus::ok())
                     : boost::make_shared<CSupportInfoSendStatus>(CSupportInfoSendStatus::failed());
    SendToAll(CXmlMessage(status));
}

void CNetworkGlue::SupportInfoCleanup() {
    // unlink removes a planted link itself, never what it points to; failures are ignored.
    unlink(m_config.supportDocument.html_filename().c_str());
    unlink(m_config.supportDocument.zip_filename().c_str());
}
