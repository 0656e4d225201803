#pragma once

#include "AptTestRepository.h"
#include "RepositoryServer.h"
#include "messages/CLocalDevice.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "update/CAutoUpdates.h"
#include "update/IAutoUpdateEventSink.h"

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace updatetest {

// The configuration the updater sees, owned by the test so that it can change it.
struct SettingsState {
    bool disabled = false;
    boost::posix_time::ptime lastCheck;
    bool silentDownload = true;
    bool allowed = false;
    std::string uuid = "{00000000-1111-4222-8333-444444444444}";
    CAptConfig apt;
    int saves = 0;
    std::function<boost::posix_time::ptime()> now;
};

class FakeSettings : public IAutoUpdateSettings {
public:
    explicit FakeSettings(SettingsState& state) : m_state(state) {}
    bool disabled() const override { return m_state.disabled; }
    TimePoint last_check() const override { return m_state.lastCheck; }
    void last_check_now() override {
        m_state.lastCheck = m_state.now();
        ++m_state.saves;
    }
    Duration check_interval() const override { return boost::posix_time::hours(720); }
    bool silent_download() const override { return m_state.silentDownload; }
    const CAptConfig& apt() const override { return m_state.apt; }
    bool allowed() const override { return m_state.allowed; }
    std::string uuid() const override { return m_state.uuid; }

private:
    SettingsState& m_state;
};

// Records the reports as the words the hub sends for them ("available", "none", ...;
// "firmware_available"; "firmware_running" and "firmware_complete" for the status calls,
// which also keep their device lists).
class RecordingSink : public IAutoUpdateEventSink {
public:
    using Devices = std::list<std::pair<CMACAddress, std::string>>;

    void UpdateAvailable() override { Add("available"); }
    void UpdateDownloadedSetup() override { Add("downloaded_setup"); }
    void UpdateDownloadedOther() override { Add("downloaded_other"); }
    void UpdateCheckFoundNothing() override { Add("none"); }
    void UpdateCheckFailed() override { Add("check_failed"); }
    void UpdateDownloadFailed() override { Add("download_failed"); }
    void FirmwareUpdateAvailable() override { Add("firmware_available"); }
    void FirmwareUpdateStatus(bool finished, const Devices& devices) override;

    std::vector<std::string> Reports() const;
    std::vector<Devices> Statuses() const;
    void Clear();

private:
    void Add(const std::string& report);

    mutable std::mutex m_lock;
    std::vector<std::string> m_reports;
    std::vector<Devices> m_statuses;
};

// An updater on an event loop of the test, against a signed test repository (built once
// for all tests) served by a CRepositoryServer, with a cache, installation root and UTC
// clock of the test's own and short timers. What a check finds is chosen by the test:
// - an installed component "suite" older than 2.0: package vx-setup, which brings an
//   installer (install/commandline.txt runs install/run.sh) and docs/suite.txt;
// - the product "AdapterX": vx-fw, a firmware tool that reports one device to update;
// - the product "AdapterM": vx-manuals, a manual index only;
// - the product "AdapterB": vx-broken, whose package the server refuses.
class UpdaterTest : public ::testing::Test {
public:
    using Devices = RecordingSink::Devices;
    static const char kInstallerOutput[]; // what run.sh writes, in OutputDir()

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Creates the updater; the cache and settings are arranged before.
    CAutoUpdates& Start();
    void Stop() { m_updater.reset(); }
    CAutoUpdates& Updater() { return *m_updater; }

    // Runs the event loop until the condition holds; false at the time limit.
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    bool RunUntilState(int state) {
        return RunUntil([&] { return m_updater->GetState() == state; });
    }
    bool RunUntilReports(size_t count) {
        return RunUntil([&] { return m_sink.Reports().size() >= count; });
    }
    void RunFor(std::chrono::milliseconds time);

    void Install(const std::string& component, const std::string& version);
    // A network update with one local adapter per product (MACs 00:B0:52:00:00:01 up).
    void SeeProducts(const std::vector<std::string>& products);
    // A firmware tool directory in the cache: the files (name -> content).
    void AddTool(const std::string& name, const std::map<std::string, std::string>& files);
    std::string Cache(const std::string& relative) const { return m_work.File("updates/" + relative); }
    // Beside the cache, writable by the installer.
    std::string OutputDir() const { return m_work.File("installer-output"); }
    void Advance(int seconds) { m_now += boost::posix_time::seconds(seconds); }

    SettingsState m_settings;
    CAutoUpdatesOptions m_options;
    RecordingSink m_sink;
    vxtest::CLogCapture m_log;
    vxtest::TempDir m_work;
    std::unique_ptr<CRepositoryServer> m_server;
    boost::posix_time::ptime m_now;

private:
    static std::string s_repository; // the repository files

    boost::asio::io_context m_loop;
    std::unique_ptr<CAutoUpdates> m_updater;
};

// A local device for network updates.
CLocalDevice Adapter(const std::string& mac, const std::string& product = "",
                     const std::string& cco = "00:00:00:00:00:00");

} // namespace updatetest
