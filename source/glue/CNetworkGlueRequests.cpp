// The hub's request dispatch: each message a client sends becomes one call of the
// configuration, the network layer, the updater or the hub's own support functions.
#include "glue/CNetworkGlue.h"

#include "log/debug.h"
#include "messages/CAddRemoteAdapter.h"
#include "messages/CAddRemoteAdapterCancel.h"
#include "messages/CConfigChange.h"
#include "messages/CCrashTest.h"
#include "messages/CDisableLEDs.h"
#include "messages/CDisableStandby.h"
#include "messages/CDisableTraffic.h"
#include "messages/CFirmwareUpdateResponse.h"
#include "messages/CGetManual.h"
#include "messages/CGetManualResponse.h"
#include "messages/CIdentifyDevice.h"
#include "messages/CRefreshNetwork.h"
#include "messages/CRemoveAdapter.h"
#include "messages/CResetAdapterToFactoryDefaults.h"
#include "messages/CSetAdapterName.h"
#include "messages/CSetIpConfig.h"
#include "messages/CSetNetworkPassword.h"
#include "messages/CSetVDSLCompatibility.h"
#include "messages/CSupportInfoCleanup.h"
#include "messages/CSupportInfoGenerate.h"
#include "messages/CSupportInfoSend.h"
#include "messages/CUpdateCheck.h"
#include "messages/CUpdateResponse.h"
#include "messages/CUseEncryptionPassword.h"
#include "messages/CUseEncryptionPasswords.h"
#include "messages/CXmlMessage.h"

#include <boost/make_shared.hpp>
#include <cstdlib>

// Takes one message from a client and tries it against the known request types in turn; the first
// match decides and the rest are not looked at. The two helpers return true for a type they
// recognise, which ends the chain with an empty branch, and false to let the next test run. A
// message that matches nothing falls out at the bottom without an answer. The code uses the hub's
// members without a lock, so it must run on the event loop's thread.
void CNetworkGlue::HandleMessage(const CXmlMessage& message) {
    if (auto config = message.getMessage<CConfigChange>()) {
        bool reboot = false;
        // Must come before ConfigChanged below: the updater factory takes sections of this
        // configuration by reference, so the new values have to be in place when the updater is
        // told.
        m_config.update(*config, reboot);
        if (reboot)
            m_notify.AskForReboot();
        if (m_updater)
            m_updater->ConfigChanged();
    } else if (auto manual = message.getMessage<CGetManual>()) {
        // Without an updater the file name stays empty, but the answer is still sent, so a client
        // is not left waiting.
        std::string file =
            m_updater ? m_updater->GetManualForProduct(manual->getProduct(), manual->getLanguage()) : "";
        // The answer goes to every client, not just the one that asked; it names the product so
        // that a receiver can match it to a request.
        SendToAll(CXmlMessage(boost::make_shared<CGetManualResponse>(manual->getProduct(), file)));
    } else if (HandleNetworkRequest(message) || HandleUpdateRequest(message)) {
    } else if (auto send = message.getMessage<CSupportInfoSend>()) {
        SupportInfoSend(send->getFrom(), send->getBody(), send->getDestination());
    } else if (message.getMessage<CSupportInfoCleanup>()) {
        SupportInfoCleanup();
    } else if (message.getMessage<CCrashTest>()) {
        // The debug flag is read from the data collection settings at each request, so a
        // configuration change applies to the next one.
        if (!m_config.dataCollection.debug()) {
            debug_outside("[glue] crash test request received, but debug mode not enabled, ignoring\n");
        } else {
            // Ends the process at once, without touching anything on the way out.
            std::_Exit(EXIT_FAILURE);
        }
    }
}

// Returns true when the message was a network request. With no layer it returns false even for
// such a request, which then passes through the remaining tests and is dropped.
bool CNetworkGlue::HandleNetworkRequest(const CXmlMessage& message) {
    // Requests reach the network layer only while clients are connected, and the layer
    // is never dropped while they are; a missing layer can only mean a stopping hub.
    if (!m_network)
        return false;
    INetworkLayer& network = *m_network;
    // A refresh does not go straight to the layer: AskRefresh applies the refresh window, so
    // several asks within one window end in a single run.
    if (message.getMessage<CRefreshNetwork>())
        AskRefresh();
    else if (auto m = message.getMessage<CAddRemoteAdapter>())
        network.AddRemoteAdapter(m->getMACAddress(), m->getSecurityID());
    else if (message.getMessage<CAddRemoteAdapterCancel>())
        network.AddRemoteAdapterCancel();
    else if (auto m = message.getMessage<CRemoveAdapter>())
        network.RemoveAdapter(m->getMACAddress());
    else if (auto m = message.getMessage<CResetAdapterToFactoryDefaults>())
        network.ResetAdapterToFactoryDefaults(m->getMACAddress());
    else if (auto m = message.getMessage<CUseEncryptionPassword>())
        network.UseEncryptionPassword(m->getMACAddress(), m->getPassword());
    else if (auto m = message.getMessage<CUseEncryptionPasswords>())
        network.UseEncryptionPasswords(m->getDeviceList());
    else if (auto m = message.getMessage<CSetAdapterName>())
        network.SetAdapterName(m->getMACAddress(), m->getName());
    else if (auto m = message.getMessage<CSetIpConfig>())
        network.SetIpConfig(m->getMACAddress(), m->getAddress(), m->getNetmask());
    else if (auto m = message.getMessage<CSetNetworkPassword>())
        network.SetNetworkPassword(m->getMACAddress(), m->getPassword());
    else if (auto m = message.getMessage<CDisableLEDs>())
        network.DisableLEDs(m->getMACAddress(), m->getState());
    else if (auto m = message.getMessage<CDisableStandby>())
        network.DisableStandby(m->getMACAddress(), m->getState());
    else if (auto m = message.getMessage<CDisableTraffic>())
        network.DisableTraffic(m->getMACAddress(), m->getState());
    else if (auto m = message.getMessage<CIdentifyDevice>())
        network.IdentifyDevice(m->getMACAddress());
    else if (auto m = message.getMessage<CSetVDSLCompatibility>())
        network.SetVDSLCompatibility(m->getMACAddress(), m->getMode(), m->getProfile());
    else if (message.getMessage<CSupportInfoGenerate>())
        network.SupportInfoGenerate(SupportInfoParams());
    else
        return false;
    // True means only that the type was recognised; no result of the layer's calls is checked
    // here.
    return true;
}

// Same contract as HandleNetworkRequest: false passes the message on to the support and crash
// tests in HandleMessage.
bool CNetworkGlue::HandleUpdateRequest(const CXmlMessage& message) {
    if (!m_updater)
        return false;
    IUpdater& updater = *m_updater;
    if (message.getMessage<CUpdateCheck>()) {
        updater.CheckNow();
    } else if (auto m = message.getMessage<CUpdateResponse>()) {
        const std::string& action = m->getAction();
        // The comparison is exact, and "execute" and "executed" are different actions. An unknown
        // word such as "Download" calls nothing, yet the message still counts as handled.
        if (action == "download")
            updater.Download();
        else if (action == "execute")
            updater.Execute();
        else if (action == "executed")
            updater.Executed();
        else if (action == "skip")
            updater.Skip();
    } else if (auto m = message.getMessage<CFirmwareUpdateResponse>()) {
        // An empty device list means the update was declined; a list of two devices starts it for
        // those two.
        if (m->getDeviceList().empty())
            updater.FirmwareSkip();
        else
            updater.FirmwareExecute(m->getDeviceList());
    } else {
        return false;
    }
    return true;
}

// Collects the file names and the installation id afresh for each request, so they follow the
// current configuration.
CSupportInfoGenerateParams CNetworkGlue::SupportInfoParams() {
    CSupportInfoGenerateParams params;
    params.htmlFile = m_config.supportDocument.html_filename();
    params.zipFile = m_config.supportDocument.zip_filename();
    params.installationId = m_config.dataCollection.uuid();
    // Statistics, history and log are each passed as a previous and a current file, so a report
    // can still cover the time before the last changeover.
    params.statisticsPrevious = m_config.dataCollection.collect_filename_prev();
    params.statisticsCurrent = m_config.dataCollection.collect_filename_curr();
    params.historyPrevious = m_config.dataCollection.history_filename_prev();
    params.historyCurrent = m_config.dataCollection.history_filename_curr();
    params.logPrevious = m_config.logfile.prev();
    params.logCurrent = m_config.logfile.curr();
    // Without an updater the firmware logs keep their default value and the rest of the parameters
    // are still returned.
    if (m_updater)
        params.firmwareLogs = m_updater->GetFirmwareUpdateLogfiles();
    return params;
}
