#pragma once

#include "packet/CMACAddress.h"
#include "platform/CConsoleUser.h"
#include "platform/CWakePipe.h"
#include "update/CAptUpdate.h"
#include "update/CProductsSeen.h"
#include "update/CUpdateCache.h"
#include "update/IAutoUpdateSettings.h"
#include "util/CCriticalSection.h"

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CLocalDevice;
class IAutoUpdateEventSink;
namespace platform {
class CChildProcess;
}

// What the updater takes from its surroundings besides the configuration. The defaults
// are the service's own; tests shorten the waits and replace the clock and the console.
struct CAutoUpdatesOptions {
    std::chrono::milliseconds checkPeriod{60000}; // the idle state's check timer
    std::chrono::milliseconds delayedInit{60000}; // before an installer left by the last run goes
    std::chrono::seconds newItemDelay{60};        // a new product or device waits this long
    std::chrono::milliseconds stagePause{1000};   // before each firmware stage
    // The product file is written at most this often.
    std::chrono::milliseconds productSavePeriod{60000};
    // A firmware tool or the installer running longer is ended. Shutdown waits this long
    // at most for a tool that writes an adapter; it ends a check command at once and
    // leaves the installer running in its own session.
    std::chrono::milliseconds toolTimeLimit{std::chrono::minutes(30)};
    std::chrono::milliseconds installerTimeLimit{std::chrono::minutes(30)};
    std::function<boost::posix_time::ptime()> utcNow;     // empty: the system clock, whole seconds
    std::function<std::optional<uint32_t>()> consoleUser; // empty: the platform's lookup
    // The console user's active login session, for the installer's environment; empty:
    // the platform's lookup (logind).
    std::function<std::optional<platform::CConsoleUser::Session>(uint32_t)> consoleSession;
    // The graphical-session variables ("NAME=value") that the console user's systemd user
    // manager holds, for the installer's environment; none, with the reason in the text,
    // when it could not be asked or gave no answer. Called off the event loop. Empty: the
    // platform's query (the user's bus, as that user, 1 s at most).
    std::function<std::optional<std::vector<std::string>>(uint32_t, std::string&)> userManagerEnvironment;
    std::string installRoot;              // empty: the settings' install root
    std::optional<CAptUpdateOptions> apt; // empty: from the settings
};

// The service's updater. It decides when the signed package repository is consulted,
// runs the check, the package download, the firmware check and the firmware installation
// each on a worker thread of its own (never two at once), and reports every outcome to
// the hub. Every public operation is called on the hub's event loop, and every decision
// is taken there: the workers only compute and post their completion onto the loop.
//
// States: 0 off, 1 idle (the check timer ticks), 2 checking, 3 updates available,
// 4 downloading, 5 installer ready, 6 firmware check, 7 firmware available, 8 firmware
// updating.
class CAutoUpdates {
public:
    using FirmwareList = std::list<std::pair<CMACAddress, std::string>>;
    using FirmwareDevices = std::list<std::pair<CMACAddress, bool>>;
    struct FirmwareTool;
    struct FirmwareUpdates;

    enum State {
        eOff,
        eIdle,
        eChecking,
        eUpdatesAvailable,
        eDownloading,
        eInstallerReady,
        eFirmwareCheck,
        eFirmwareAvailable,
        eFirmwareUpdating
    };

    // Takes the hub's event loop, its update and data-collection settings and the hub as
    // event sink; all outlive the updater.
    template <class AutoUpdatesConfig, class DataCollectionConfig>
    CAutoUpdates(boost::asio::io_context& loop, AutoUpdatesConfig& updates, DataCollectionConfig& collection,
                 IAutoUpdateEventSink& sink, CAutoUpdatesOptions options = CAutoUpdatesOptions())
        : CAutoUpdates(loop,
                       std::make_unique<TAutoUpdateSettings<AutoUpdatesConfig, DataCollectionConfig>>(
                           updates, collection),
                       sink, std::move(options)) {}
    CAutoUpdates(boost::asio::io_context& loop, std::unique_ptr<IAutoUpdateSettings> settings,
                 IAutoUpdateEventSink& sink, CAutoUpdatesOptions options = CAutoUpdatesOptions());
    // Stops the running work and waits for it: a transfer ends within 100 ms, a firmware
    // check command is ended, a firmware tool that writes an adapter is waited for up to
    // its time limit. A running installer is left running.
    ~CAutoUpdates();
    CAutoUpdates(const CAutoUpdates&) = delete;
    CAutoUpdates& operator=(const CAutoUpdates&) = delete;

    // Operations of the hub; each acts only in the states that expect it.
    void ConfigChanged();
    void NetworkUpdate(std::shared_ptr<const std::list<CLocalDevice>> devices);
    void CheckNow();
    void Download();
    void Execute();
    void Executed();
    void Skip();
    void FirmwareExecute(const FirmwareList& devices);
    void FirmwareSkip();

    bool UpdatesAvailable() const { return m_state == eUpdatesAvailable; }
    bool UpdatesDownloaded() const { return m_state == eInstallerReady; }
    bool FirmwareUpdatesAvailable() const { return m_state == eFirmwareAvailable; }
    std::string UpdatesDownloadedCommandLine() const;
    std::string UpdatesDownloadedWorkdir() const;
    FirmwareDevices FirmwareUpdatesAvailableDevices() const;
    std::string GetManualForProduct(const std::string& product, const std::string& language) const;
    // Tool directory name -> path of its "update.log", for the tools that have one as a
    // regular file.
    std::map<std::string, std::string> GetFirmwareUpdateLogfiles() const;

    // For observers on the event loop's thread (tests, diagnostics).
    int GetState() const { return m_state; }
    int GetCheckReason() const { return m_checkReason; }
    std::set<std::string> ProductsSeen() const { return m_productsSeen.Names(); }

    // The update cache and the places in it.
    std::string GetTempDir() const { return m_cache.GetTempDir(); }
    std::string GetInstallDir() const { return m_cache.GetInstallDir(); }
    std::string GetFirmwareDir() const { return m_cache.GetFirmwareDir(); }
    std::string GetManualDir() const { return m_cache.GetManualDir(); }
    std::string GetProductListFile() const { return m_cache.GetProductListFile(); }
    std::string GetPackageInfoFile(const std::string& package) const {
        return m_cache.GetPackageInfoFile(package);
    }

    // The text of directory/name from its first non-blank character on; empty when the
    // file cannot be read or holds only white space.
    static std::string ReadCommandLineFile(const std::string& directory, const std::string& name);
    // "vorlix Network Service VERSION (REASON;CONSENT;MD5-OF-INSTALLATION-ID)".
    std::string UserAgent() const;
    // Stage 0: remotes that are not a CCo; 1: remote CCos; 2: local adapters.
    bool IncludeDeviceInFwUpdateStage(const CMACAddress& mac, int stage) const;

private:
    struct InstallerRun;
    using AptPtr = std::shared_ptr<CAptUpdate>;
    using FirmwarePtr = std::shared_ptr<FirmwareUpdates>;

    // State machine (CAutoUpdates.cpp).
    void EnterIdleState();
    void StartCheckTimer();
    void StartTimer(std::shared_ptr<boost::asio::steady_timer>& timer, std::chrono::milliseconds period,
                    void (CAutoUpdates::*handler)(bool));
    void DelayedInit(bool cancelled);
    void HandleCheckTimer(bool cancelled);
    void StartForcedCheck();
    void CheckForUpdatesDone(bool fetched, AptPtr apt);
    void DownloadUpdatesDone(bool ok, bool installer);
    void DownloadFailed();
    void CheckForFirmwareUpdatesDone(FirmwarePtr firmware);
    void ApplyFirmwareUpdatesDone(FirmwarePtr firmware);
    void Cleanup();
    void RemoveInstallerFiles();
    void LoadProducts();
    void NoteProduct(const std::string& product, boost::posix_time::ptime now, bool& newProduct);
    void ProductsChanged();
    void HandleSaveTimer(bool cancelled);
    void SaveProducts();
    boost::posix_time::ptime UtcNow() const;
    // Runs `work` on the worker thread; the previous worker, which has posted its
    // completion, is joined first.
    void StartWorker(std::function<void()> work);
    // Posts `completion` onto the event loop; it runs only while this updater exists.
    void Complete(std::function<void(CAutoUpdates&)> completion);

    // Software (CAutoUpdatesSoftware.cpp).
    void StartCheckThread();
    void StartDownloadThread();
    void CheckForUpdatesThread(const std::set<std::string>& products, const std::string& userAgent,
                               const CAptConfig& config, boost::posix_time::ptime checkTime);
    void DownloadUpdatesThread(const AptPtr& apt, const std::string& userAgent);
    void ExecuteSetupCommandLine(const std::string& commandLine, const std::string& workdir);
    struct InstallerSession;
    void StartInstaller(uint32_t user, const std::string& commandLine, const std::string& workdir,
                        const InstallerSession& session);
    void WatchInstaller();
    void LeaveInstaller();
    CAptUpdateOptions AptOptions(boost::posix_time::ptime checkTime) const;
    // Whether the cache may be used to run or install what lies at `relative` (a folder of
    // the cache; empty: the cache folder itself). One that may not is made afresh: what was
    // in it is gone then, and a cache that could not be made afresh may not be used at all.
    enum CacheTrust { eCacheTrusted, eCacheRenewed, eCacheUntrusted };
    CacheTrust CacheTrustedFor(const std::string& relative, bool withContents);

    // Firmware (CAutoUpdatesFirmware.cpp).
    void StartFirmwareCheckThread();
    void FirmwareCheckNotRun();
    void FirmwareInstallationNotRun();
    void CheckForFirmwareUpdatesThread();
    void ApplyFirmwareUpdatesThread(const FirmwarePtr& firmware, const FirmwareList& devices);
    // A tool that writes an adapter is not cut short by shutdown; a check command is.
    bool ExecuteFirmwareTool(const std::string& command, const std::string& directory,
                             const std::function<void(const char*, size_t)>& sink, bool writesAdapter);
    void StopFirmwareTool(platform::CChildProcess& child, bool writesAdapter) const;
    bool WriteDeviceList(const FirmwareList& devices, int stage) const;
    bool ToolHasDevicesInStage(const FirmwareTool& tool, int stage) const;
    bool PauseUnlessStopped(std::chrono::milliseconds pause);

    int m_state = eOff;
    int m_checkReason = 0; // 0 none, 1 forced, 2 interval reached, 3 new product seen
    boost::asio::io_context& m_loop;
    std::unique_ptr<IAutoUpdateSettings> m_settings;
    IAutoUpdateEventSink& m_sink;
    CAutoUpdatesOptions m_options;
    const CUpdateCache m_cache;
    AptPtr m_apt; // kept while packages are selected for download
    std::shared_ptr<boost::asio::steady_timer> m_timer;
    CProductsSeen m_productsSeen;
    bool m_productsUnsaved = false;                         // names or times not yet in the file
    std::shared_ptr<boost::asio::steady_timer> m_saveTimer; // armed while a save waits for its turn
    std::chrono::steady_clock::time_point m_lastSave;
    bool m_refusedProductLogged = false; // the network may send such names without end: logged once
    bool m_replacedProductLogged = false;
    std::set<CMACAddress> m_devicesSeen;
    mutable util::CCriticalSection m_setsLock; // over the two sets below
    std::set<CMACAddress> m_localAdapters;
    std::set<CMACAddress> m_ccoAddresses;
    bool m_newProduct = false;
    bool m_newDevice = false;
    boost::posix_time::ptime m_newProductTime;
    boost::posix_time::ptime m_newDeviceTime;
    FirmwarePtr m_firmware;

    std::atomic<bool> m_stop{false};
    std::mutex m_stopLock; // with m_stopped, wakes a worker that pauses
    std::condition_variable m_stopped;
    platform::CWakePipe m_stopWake;            // readable from the stop on, for a worker waiting on a tool
    std::shared_ptr<InstallerRun> m_installer; // from the installer's start on, its child once it runs
    std::thread m_sessionQuery;                // asks for the installer's session, off the event loop
    std::thread m_worker;
    // Completions and timer handlers hold it weakly: once the updater is gone they do nothing.
    // Workers copy only the weak handle, which never changes.
    std::shared_ptr<CAutoUpdates*> m_self;
    const std::weak_ptr<CAutoUpdates*> m_weakSelf;
};

// One firmware tool: a directory of the firmware folder with its check and update
// commands, and what its runs have reported.
struct CAutoUpdates::FirmwareTool {
    std::string directory;
    std::string checkCommand;
    std::string updateCommand;
    uint64_t total = 0; // the largest counts reported
    uint64_t done = 0;
    bool perDevice = false;      // a status line named a device's state
    bool privacyWarning = false; // the update command came from "commandline_migwpw.txt"
    FirmwareList devices;        // the tool's devices with their state texts
};

// The firmware tools of the last firmware check and their devices. The output of the
// tool that runs (the current one) is fed to stdoutSink on the thread that runs it.
struct CAutoUpdates::FirmwareUpdates {
    // A tool's device list never grows past this many entries, whatever it reports.
    static constexpr size_t kMaxDevicesPerTool = 1024;
    // A line longer than this is dropped.
    static constexpr size_t kMaxLineLength = 64 * 1024;

    std::list<FirmwareTool> tools;
    std::list<FirmwareTool>::iterator current = tools.end();
    std::string lineBuffer;
    bool discarding = false;                    // inside a line that was too long
    IAutoUpdateEventSink* statusSink = nullptr; // set while the installation runs its stages

    FirmwareUpdates() = default;
    FirmwareUpdates(const FirmwareUpdates&) = delete;
    FirmwareUpdates& operator=(const FirmwareUpdates&) = delete;

    unsigned devicecnt() const;
    FirmwareList devicestates() const;
    FirmwareDevices deviceaddrs() const;
    // Takes a block of the current tool's output; complete lines are handled at once.
    void stdoutSink(const char* bytes, size_t count);
    // Drops an unterminated last line.
    void clearLineBuffer();

private:
    void HandleLine(const std::string& line);
};
