#pragma once

#include "util/CSettings.h"

#include <cstdint>
#include <map>
#include <string>

// What a support-document generation needs to know: where to write, and which files of
// the service to gather.
class CSupportInfoGenerateParams {
public:
    CSupportInfoGenerateParams() = default;
    CSupportInfoGenerateParams(const CSupportInfoGenerateParams&) = default;
    ~CSupportInfoGenerateParams() = default;

    std::string htmlFile;
    std::string zipFile;
    std::string installationId;
    std::string statisticsPrevious;
    std::string statisticsCurrent;
    std::string historyPrevious;
    std::string historyCurrent;
    std::string logPrevious;
    std::string logCurrent;
    // Firmware work directory name -> path of its "update.log".
    std::map<std::string, std::string> firmwareLogs;
    // Of each log file the archive takes at most this many of its newest bytes.
    uint64_t logTail = util::CSettings::Get().SupportLogTail();
};
