#pragma once

#include "packet/CMACAddress.h"

#include <list>
#include <string>
#include <utility>

// How the updater reports to the hub. All calls come on the hub's event loop except
// FirmwareUpdateStatus, which the firmware-installation thread makes for every progress
// line and once at the end.
class IAutoUpdateEventSink {
public:
    virtual void UpdateAvailable() = 0;
    virtual void UpdateDownloadedSetup() = 0;
    virtual void UpdateDownloadedOther() = 0;
    virtual void UpdateCheckFoundNothing() = 0;
    virtual void UpdateCheckFailed() = 0;
    virtual void UpdateDownloadFailed() = 0;
    virtual void FirmwareUpdateAvailable() = 0;
    virtual void FirmwareUpdateStatus(bool finished,
                                      const std::list<std::pair<CMACAddress, std::string>>& devices) = 0;

protected:
    ~IAutoUpdateEventSink() = default;
};
