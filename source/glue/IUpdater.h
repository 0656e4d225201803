/*
 * Separates the hub from the class that does the update work: calls go to an abstract interface,
 * and a template adapter hands them unchanged to the concrete updater it holds. Some calls are
 * commands without a result, while the queries return the updater's answer directly, by value, so
 * the caller owns what it gets. The adapter keeps no state besides the updater and adds no
 * locking, so any rule on order or threads comes from the wrapped class.
 */
#pragma once

#include "packet/CMACAddress.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

// An incomplete type is enough, because the device list is handled only through a shared_ptr.
class CLocalDevice;

// What the hub asks of the updater. The production updater is CAutoUpdates behind
// TUpdater; tests put a recording double in its place.
class IUpdater {
public:
    using FirmwareList = std::list<std::pair<CMACAddress, std::string>>;
    using FirmwareDevices = std::list<std::pair<CMACAddress, bool>>;
    // The device list of a network update, shared read-only with the event it came with.
    using LocalDevices = std::shared_ptr<const std::list<CLocalDevice>>;

    // The shared_ptr from MakeServiceUpdater already remembers the concrete type to destroy; the
    // virtual destructor also covers an owner that deletes through this base.
    virtual ~IUpdater() = default;
    virtual void ConfigChanged() = 0;
    virtual void CheckNow() = 0;
    virtual void Download() = 0;
    virtual void Execute() = 0;
    virtual void Executed() = 0;
    virtual void Skip() = 0;
    virtual void FirmwareExecute(const FirmwareList& devices) = 0;
    virtual void FirmwareSkip() = 0;
    virtual bool UpdatesAvailable() = 0;
    virtual bool UpdatesDownloaded() = 0;
    virtual bool FirmwareUpdatesAvailable() = 0;
    virtual std::string UpdatesDownloadedCommandLine() = 0;
    virtual std::string UpdatesDownloadedWorkdir() = 0;
    virtual FirmwareDevices FirmwareUpdatesAvailableDevices() = 0;
    virtual std::string GetManualForProduct(const std::string& product, const std::string& language) = 0;
    virtual std::map<std::string, std::string> GetFirmwareUpdateLogfiles() = 0;
    virtual void NetworkUpdate(LocalDevices devices) = 0;
};

// Serves a concrete updater class (constructed from the event loop, two configuration
// sections and the event sink) through IUpdater.
template <class Updater>
class TUpdater : public IUpdater {
public:
    // The parameter list is left to the concrete updater, so a mismatch in the arguments shows up
    // where the adapter is constructed.
    template <class... Args>
    explicit TUpdater(Args&&... args) : m_updater(std::forward<Args>(args)...) {}

    void ConfigChanged() override { m_updater.ConfigChanged(); }
    void CheckNow() override { m_updater.CheckNow(); }
    void Download() override { m_updater.Download(); }
    void Execute() override { m_updater.Execute(); }
    void Executed() override { m_updater.Executed(); }
    void Skip() override { m_updater.Skip(); }
    void FirmwareExecute(const FirmwareList& devices) override { m_updater.FirmwareExecute(devices); }
    void FirmwareSkip() override { m_updater.FirmwareSkip(); }
    bool UpdatesAvailable() override { return m_updater.UpdatesAvailable(); }
    bool UpdatesDownloaded() override { return m_updater.UpdatesDownloaded(); }
    bool FirmwareUpdatesAvailable() override { return m_updater.FirmwareUpdatesAvailable(); }
    std::string UpdatesDownloadedCommandLine() override { return m_updater.UpdatesDownloadedCommandLine(); }
    std::string UpdatesDownloadedWorkdir() override { return m_updater.UpdatesDownloadedWorkdir(); }
    FirmwareDevices FirmwareUpdatesAvailableDevices() override {
        return m_updater.FirmwareUpdatesAvailableDevices();
    }
    std::string GetManualForProduct(const std::string& product, const std::string& language) override {
        return m_updater.GetManualForProduct(product, language);
    }
    std::map<std::string, std::string> GetFirmwareUpdateLogfiles() override {
        return m_updater.GetFirmwareUpdateLogfiles();
    }
    // The pointer is moved on, so this hop neither copies the device list nor touches its
    // reference count.
    void NetworkUpdate(LocalDevices devices) override { m_updater.NetworkUpdate(std::move(devices)); }

private:
    // Held by value: the updater lives exactly as long as the adapter that the shared_ptr owns.
    Updater m_updater;
};
