#pragma once

#include "ipdevices/CFaqDevice.h"
#include "ipdevices/CIPDeviceMonitor.h"
#include "mme/ThunderDiagnosticMessages.h"
#include "monitor/CKwelLocalDevice.h"
#include "packet/CMACAddress.h"
#include "report/StatisticsSnapshot.h"

#include <ctime>
#include <list>
#include <map>
#include <ostream>
#include <set>
#include <string>

// The human-readable half of a support document: one HTML 4.01 page with the host system,
// a section per local adapter with its remote adapters and a data-rate matrix, the
// adapter history, the network probe answers and the link statistics. Text from devices
// and files is escaped for HTML and made valid UTF-8.
namespace SupportHtmlPage {

// What one adapter answered to the network probe.
struct ProbeAnswer {
    unsigned char assocState = 0; // 0 unassociated, 1 associated, 2 authenticated
    unsigned char snid = 0;
    std::list<HomePlugAvMMEs::ThunderDiagnosticNetworkProbe::NetworkInfo> networks;
};

// Everything the page shows, gathered by the support-document task.
struct Data {
    std::time_t now = 0;
    std::string platform; // as for a snapshot
    std::string location;
    std::string language;
    std::list<CKwelLocalDevice> localDevices;
    std::map<CMACAddress, CFaqDevice> faqDevices; // by powerline MAC
    std::map<CMACAddress, CIPDeviceMonitor::DeviceApiInfo> deviceApiRecords;
    std::set<CMACAddress> gateways;
    std::string historyPrevious; // file names; a file that cannot be opened is skipped
    std::string historyCurrent;
    std::map<CMACAddress, ProbeAnswer> probeAnswers;
    bool linkStatisticsRequested = false; // at least one link statistics request was made
    std::map<CMACAddress, StatisticsSnapshot::LinkStatistics> linkStatistics; // the ones that succeeded
};

void WriteHTMLInfo(std::ostream& out, const Data& data);

// Writes the page to a support file (mode 0600, never through a link); throws
// std::runtime_error when the file cannot be created or written.
void WriteHTMLInfoFile(const std::string& path, const Data& data);

} // namespace SupportHtmlPage
