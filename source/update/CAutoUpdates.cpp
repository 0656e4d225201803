// The updater's state machine: states, timers, the hub's operations, the completions of
// the worker threads, and the product and device bookkeeping.
#include "update/CAutoUpdates.h"

#include "log/debug.h"
#include "messages/CLocalDevice.h"
#include "platform/FileWrite.h"
#include "update/CManualLookup.h"
#include "update/CUpdateFiles.h"
#include "update/IAutoUpdateEventSink.h"
#include "util/TextEscape.h"
#include "util/md5.h"

#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <system_error>

namespace fs = boost::filesystem;

namespace {

// What the network may make the updater remember: adapter addresses come from devices on
// the LAN, so the set stops growing here (the products bound themselves).
const size_t kMaxDevicesSeen = 65536;

} // namespace

// Declaration order in the class matters here: m_cache is built from m_settings->apt(), so
// m_settings must come first and must not be null, and m_weakSelf copies m_self. The products are
// loaded before a timer is armed, so the first check can already draw on them.
CAutoUpdates::CAutoUpdates(boost::asio::io_context& loop, std::unique_ptr<IAutoUpdateSettings> settings,
                           IAutoUpdateEventSink& sink, CAutoUpdatesOptions options)
    : m_loop(loop), m_settings(std::move(settings)), m_sink(sink), m_options(std::move(options)),
      m_cache(m_settings->apt().cacheDirectory), m_self(std::make_shared<CAutoUpdates*>(this)),
      m_weakSelf(m_self) {
    // A cache that others could write is made afresh; one that cannot be is checked again,
    // and refused, before anything in it is run or installed.
    CacheTrustedFor("", false);
    m_cache.Create(); // one level; an existing directory is fine
    LoadProducts();
    boost::system::error_code ec;
    // symlink_status does not follow links, so a link standing in for the install directory counts
    // as no directory, and the error code keeps a missing path from throwing. Either case goes
    // straight to idle.
    if (fs::is_directory(fs::symlink_status(GetInstallDir(), ec))) {
        debug("[autoupdates] install directory present, starting delayed init timer\n");
        // m_state stays eOff during this wait, and DelayedInit relies on that to tell whether
        // something else has taken over in the meantime.
        StartTimer(m_timer, m_options.delayedInit, &CAutoUpdates::DelayedInit);
    } else {
        EnterIdleState();
    }
}

CAutoUpdates::~CAutoUpdates() {
    if (m_productsUnsaved)
        SaveProducts(); // what waited for its turn is not lost
    // Dropping the handle before the joins means a completion posted by a worker that ends
    // meanwhile finds nothing to lock and is discarded. Destroy the updater on the loop's thread:
    // a handler running elsewhere could have locked the handle already, and that keeps only the
    // pointer alive, not the updater.
    m_self.reset();
    m_timer.reset();
    {
        // The flag changes under the lock so that a worker that has just tested it and is about to
        // wait on m_stopped cannot miss the notification. m_stopWake covers a worker that waits on
        // a tool instead.
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stop = true;
    }
    m_stopped.notify_all();
    m_stopWake.Wake();
    if (m_worker.joinable())
        m_worker.join();
    if (m_sessionQuery.joinable())
        m_sessionQuery.join(); // bounded by the query's limit
    LeaveInstaller();
    m_firmware.reset();
}

// --- helpers ------------------------------------------------------------------------------

boost::posix_time::ptime CAutoUpdates::UtcNow() const {
    return m_options.utcNow ? m_options.utcNow() : boost::posix_time::second_clock::universal_time();
}

// Called from worker threads, hence the copy of the constant m_weakSelf: m_self is reset by the
// destructor while a worker may still run, and reading it here would be a data race.
void CAutoUpdates::Complete(std::function<void(CAutoUpdates&)> completion) {
    std::weak_ptr<CAutoUpdates*> self = m_weakSelf;
    boost::asio::post(m_loop, [self, completion = std::move(completion)] {
        if (auto updater = self.lock())
            completion(**updater);
    });
}

// Call this on the event loop, and only once the previous worker has posted its completion.
// Otherwise the join blocks the loop for as long as that work takes.
void CAutoUpdates::StartWorker(std::function<void()> work) {
    if (m_worker.joinable())
        m_worker.join(); // it has posted its completion and is ending
    try {
        m_worker = std::thread(std::move(work));
    } catch (const std::system_error& e) {
        // No work runs, so none will complete: back to idle rather than waiting forever.
        debug("[autoupdates] cannot start a worker thread: %s\n", e.what());
        m_apt.reset();
        EnterIdleState();
    }
}

void CAutoUpdates::StartTimer(std::shared_ptr<boost::asio::steady_timer>& timer,
                              std::chrono::milliseconds period, void (CAutoUpdates::*handler)(bool)) {
    // A new timer object each time: dropping the old one cancels its wait.
    timer = std::make_shared<boost::asio::steady_timer>(m_loop, period);
    // The handler holds neither the timer nor a strong handle, so a handler may replace or reset
    // its own timer, and a pending wait does not prolong the updater's life.
    std::weak_ptr<CAutoUpdates*> self = m_self;
    timer->async_wait([self, handler](const boost::system::error_code& error) {
        if (auto updater = self.lock())
            ((**updater).*handler)(error == boost::asio::error::operation_aborted);
    });
}

// Build this on the event loop, because m_checkReason and the settings are read without a lock;
// the worker functions take the finished string as a parameter. An interval check without consent
// yields "(2;0;" followed by the hash of the installation id.
std::string CAutoUpdates::UserAgent() const {
    return std::string("vorlix Network Service ") + ServiceVersion() + " (" + std::to_string(m_checkReason) +
           ";" + (m_settings->allowed() ? "1;" : "0;") + util::md5(m_settings->uuid()).to_string() + ")";
}

// --- states and timers -------------------------------------------------------------------

void CAutoUpdates::EnterIdleState() {
    // The setting is read afresh on each entry, so this is also how a changed configuration takes
    // effect. When the updater is already idle the running timer is left alone; restarting it on
    // each ConfigChanged could postpone the tick again and again.
    const bool disabled = m_settings->disabled();
    debug("[autoupdates] automatic updates %s\n", disabled ? "disabled" : "enabled");
    if (disabled) {
        m_state = eOff;
        m_timer.reset();
    } else if (m_state != eIdle) {
        m_state = eIdle;
        StartCheckTimer();
    }
    m_checkReason = 0;
}

void CAutoUpdates::StartCheckTimer() {
    StartTimer(m_timer, m_options.checkPeriod, &CAutoUpdates::HandleCheckTimer);
}

void CAutoUpdates::DelayedInit(bool cancelled) {
    // The state test is needed beside the cancelled flag: a timer that expired just before it was
    // replaced has its handler queued already, and that handler arrives without the abort code.
    if (cancelled || m_state != eOff)
        return;
    RemoveInstallerFiles();
    EnterIdleState();
}

void CAutoUpdates::HandleCheckTimer(bool cancelled) {
    if (cancelled || m_state != eIdle)
        return;
    const boost::posix_time::ptime now = UtcNow();
    // Both delays count from the latest new item, so a burst of arrivals leads to one check. With
    // the default 60 s and a clock of whole seconds, a product noted at 12:00:00 qualifies from
    // 12:01:01 on and is picked up by the next tick after that.
    const boost::posix_time::seconds delay(m_options.newItemDelay.count());
    if (now > m_settings->last_check() + m_settings->check_interval()) {
        debug("[autoupdates] update check interval reached, starting check thread\n");
        // The state is set before the thread is started, because a failed start calls
        // EnterIdleState. Setting it afterwards would overwrite eIdle and leave the updater in
        // eChecking with no worker and no timer.
        m_state = eChecking;
        m_checkReason = 2;
        StartCheckThread();
    } else if (m_newProduct && now > m_newProductTime + delay) {
        debug("[autoupdates] new product(s) seen, starting check thread\n");
        m_state = eChecking;
        m_checkReason = 3;
        StartCheckThread();
    } else if (m_newDevice && now > m_newDeviceTime + delay) {
        debug("[autoupdates] new device(s) seen, starting check firmware thread\n");
        // m_checkReason stays 0 here. If CheckNow sets it to 1 while this check runs,
        // CheckForFirmwareUpdatesDone sees that and starts the full check.
        m_state = eFirmwareCheck;
        StartFirmwareCheckThread();
    } else {
        // The timer fires once, so it must be armed again here. The branches above leave that to
        // EnterIdleState when their work is over.
        StartCheckTimer();
    }
}

// --- operations of the hub ----------------------------------------------------------------

void CAutoUpdates::ConfigChanged() {
    // In the other states work or an offer is pending, and forcing idle would orphan it. The new
    // setting is then read when that ends, in CheckForUpdatesDone or EnterIdleState.
    if (m_state == eOff || m_state == eIdle)
        EnterIdleState();
}

void CAutoUpdates::CheckNow() {
    switch (m_state) {
    case eOff:
    case eIdle:
    case eUpdatesAvailable:
    case eInstallerReady:
    case eFirmwareAvailable:
        StartForcedCheck();
        break;
    case eChecking:
    case eDownloading:
    case eFirmwareCheck:
        debug("[autoupdates] update check forced, but check or download already running\n");
        // The running work is not restarted, but it now counts as forced: its completion downloads
        // without asking, reports failures, and goes ahead even if updates are disabled.
        m_checkReason = 1;
        break;
    default:
        debug("[autoupdates] warning: ignoring forced check\n");
        break;
    }
}

void CAutoUpdates::StartForcedCheck() {
    debug("[autoupdates] update check forced, starting check thread\n");
    Cleanup();
    // The check timer of the idle state must not tick into the check.
    m_timer.reset();
    m_state = eChecking;
    m_checkReason = 1;
    StartCheckThread();
}

void CAutoUpdates::Download() {
    if (m_state != eUpdatesAvailable)
        return;
    debug("[autoupdates] user has chosen to download updates, starting download thread\n");
    m_state = eDownloading;
    StartDownloadThread();
}

void CAutoUpdates::Execute() {
    if (m_state != eInstallerReady)
        return;
    debug("[autoupdates] user has chosen to execute updates, running install/commandline.txt\n");
    // The cache is checked again at the moment of use, since time has passed since the download.
    // The command line is read only after this check, so its text comes from the directory that
    // was just checked.
    if (CacheTrustedFor("install", true) != eCacheTrusted) {
        // The installer went with the cache, or may not be run: the user hears of it.
        debug("[autoupdates] installer not started, tell the user\n");
        Cleanup();
        m_sink.UpdateDownloadFailed();
        EnterIdleState();
        return;
    }
    ExecuteSetupCommandLine(ReadCommandLineFile(GetInstallDir(), "commandline.txt"),
                            UpdatesDownloadedWorkdir());
    EnterIdleState();
}

void CAutoUpdates::Executed() {
    if (m_state != eInstallerReady)
        return;
    debug("[autoupdates] frontend has executed updates, we have nothing to do\n");
    // Unlike Skip, this removes nothing, so the installer's files stay where they are. If they are
    // still there at the next start, the constructor's delayed init deals with them.
    EnterIdleState();
}

void CAutoUpdates::Skip() {
    if (m_state != eUpdatesAvailable && m_state != eInstallerReady)
        return;
    debug("[autoupdates] user has chosen to skip updates, cleaning up\n");
    Cleanup();
    EnterIdleState();
}

void CAutoUpdates::FirmwareExecute(const FirmwareList& devices) {
    if (m_state != eFirmwareAvailable || !m_firmware)
        return;
    debug("[autoupdates] user has chosen to apply firmware updates, starting firmware update thread\n");
    if (CacheTrustedFor("firmware", true) != eCacheTrusted) {
        FirmwareInstallationNotRun();
        return;
    }
    m_state = eFirmwareUpdating;
    // The worker gets its own reference and its own copy of the device list, so neither depends on
    // the caller or on m_firmware being kept. Capturing this is sound because the destructor joins
    // m_worker before the members go.
    FirmwarePtr firmware = m_firmware;
    StartWorker([this, firmware, devices] { ApplyFirmwareUpdatesThread(firmware, devices); });
}

void CAutoUpdates::FirmwareSkip() {
    if (m_state != eFirmwareAvailable)
        return;
    debug("[autoupdates] user has chosen to ignore firmware updates\n");
    m_firmware.reset();
    EnterIdleState();
    // Without this the next tick of the check timer would find the same device still marked new
    // and start another firmware check. Its address stays in m_devicesSeen, so it does not count
    // as new again during this run.
    m_newDevice = false;
}

// --- completions of the worker threads ---------------------------------------------------

void CAutoUpdates::CheckForUpdatesDone(bool fetched, AptPtr apt) {
    debug("[autoupdates] update check thread finished, remember last check timestamp\n");
    // The time is stored for failed checks too, so an unreachable repository is asked again after
    // a full interval and not at the next tick.
    m_settings->last_check_now();
    m_newProduct = false;
    m_apt = std::move(apt);
    // Updates may have been disabled while the thread ran. A forced check is exempt, so a user can
    // check by hand with automatic updates off.
    if (m_settings->disabled() && m_checkReason != 1) {
        debug("[autoupdates] automatic updates are disabled, ignoring result\n");
        m_apt.reset();
        EnterIdleState();
    } else if (m_apt) {
        if (m_checkReason == 1 || m_settings->silent_download()) {
            debug("[autoupdates] updates available, starting download thread\n");
            m_state = eDownloading;
            StartDownloadThread();
        } else {
            debug("[autoupdates] updates available, tell the user\n");
            // The state changes before the sink is told, so a Download or Skip made from inside
            // the callback is accepted, and UpdatesAvailable already answers true.
            m_state = eUpdatesAvailable;
            m_sink.UpdateAvailable();
        }
    } else if (m_checkReason == 1 && fetched) {
        debug("[autoupdates] no updates available, but check was forced, starting check firmware thread\n");
        // m_state is left at eChecking on purpose: CheckForFirmwareUpdatesDone uses it to tell the
        // end of a forced check, which reports that nothing was found, from a check started for a
        // new device, which ends silently.
        StartFirmwareCheckThread();
    } else {
        debug("[autoupdates] no updates available\n");
        // A forced check gets here only when the fetch failed, as a successful one took the branch
        // above. Automatic checks end without an event and wait for the next interval.
        if (m_checkReason == 1)
            m_sink.UpdateCheckFailed();
        EnterIdleState();
    }
}

void CAutoUpdates::DownloadUpdatesDone(bool ok, bool installer) {
    debug("[autoupdates] update download thread finished\n");
    if (!ok) {
        DownloadFailed();
    } else if (installer) {
        debug("[autoupdates] we have downloaded an installer, tell the user\n");
        m_state = eInstallerReady;
        m_sink.UpdateDownloadedSetup();
    } else {
        debug("[autoupdates] we have downloaded other stuff, starting check firmware thread\n");
        Cleanup();
        // m_state remains eDownloading, so that a forced run without firmware updates ends with
        // UpdateDownloadedOther.
        StartFirmwareCheckThread();
    }
}

void CAutoUpdates::DownloadFailed() {
    debug("[autoupdates] update download failed, tell the user\n");
    Cleanup();
    // Someone is waiting for the result if the check was forced or the download was chosen by
    // hand. A silent download after an interval check, reason 2, fails without an event.
    if (m_checkReason == 1 || !m_settings->silent_download())
        m_sink.UpdateDownloadFailed();
    EnterIdleState();
}

void CAutoUpdates::CheckForFirmwareUpdatesDone(FirmwarePtr firmware) {
    m_firmware = std::move(firmware);
    // Both conditions hold only when CheckNow arrived during a check started for a new device. The
    // firmware result is dropped because the forced check runs the firmware check again if it
    // finds no packages.
    if (m_state == eFirmwareCheck && m_checkReason == 1) {
        debug("[autoupdates] update check forced, ignoring firmware updates and starting check thread\n");
        m_firmware.reset();
        m_state = eChecking;
        StartCheckThread();
    } else if (m_firmware) {
        debug("[autoupdates] firmware updates available\n");
        m_state = eFirmwareAvailable;
        m_sink.FirmwareUpdateAvailable();
    } else {
        debug("[autoupdates] no firmware update available\n");
        if (m_state == eDownloading && m_checkReason == 1)
            m_sink.UpdateDownloadedOther();
        else if (m_state == eChecking)
            m_sink.UpdateCheckFoundNothing();
        EnterIdleState();
        m_newDevice = false;
    }
}

void CAutoUpdates::ApplyFirmwareUpdatesDone(FirmwarePtr firmware) {
    m_firmware = std::move(firmware);
    // A non-null result means some devices still need an update, so the offer stays open for
    // another FirmwareExecute or FirmwareSkip. m_newDevice is cleared only once nothing is left.
    if (m_firmware) {
        debug("[autoupdates] still some firmware updates available\n");
        m_state = eFirmwareAvailable;
    } else {
        EnterIdleState();
        m_newDevice = false;
    }
}

// --- queries ------------------------------------------------------------------------------

std::string CAutoUpdates::UpdatesDownloadedCommandLine() const {
    return ReadCommandLineFile(GetInstallDir(), "commandline.txt");
}

std::string CAutoUpdates::UpdatesDownloadedWorkdir() const {
    // The cache directory may be configured as a relative path, which would mean something else to
    // a process with another current directory.
    return fs::absolute(GetInstallDir()).string();
}

CAutoUpdates::FirmwareDevices CAutoUpdates::FirmwareUpdatesAvailableDevices() const {
    return m_firmware ? m_firmware->deviceaddrs() : FirmwareDevices();
}

std::string CAutoUpdates::GetManualForProduct(const std::string& product, const std::string& language) const {
    return CManualLookup(GetManualDir()).GetManualForProduct(product, language);
}

// --- products and devices -----------------------------------------------------------------

void CAutoUpdates::NetworkUpdate(std::shared_ptr<const std::list<CLocalDevice>> devices) {
    if (!devices)
        return;
    const boost::posix_time::ptime now = UtcNow();
    bool newDevice = false;
    bool newProduct = false;
    auto note = [&](const CDevice& device) {
        // The size is tested first, so once the set is full no address is inserted and none counts
        // as new.
        if (m_devicesSeen.size() < kMaxDevicesSeen && m_devicesSeen.insert(device.macAddress).second)
            newDevice = true;
        if (!device.product.empty())
            NoteProduct(device.product, now, newProduct);
        if (device.hasDeviceApi)
            NoteProduct("zrv-deviceapi", now, newProduct);
    };
    {
        // Both sets describe just the latest snapshot and are cleared and refilled under one lock.
        // A reader on another thread could otherwise meet them half filled and take a local
        // adapter for a plain remote of stage 0.
        util::CCriticalSectionLocker lock(m_setsLock);
        m_localAdapters.clear();
        m_ccoAddresses.clear();
        for (const CLocalDevice& local : *devices) {
            m_localAdapters.insert(local.macAddress);
            // An adapter that does not know its CCo reports the null address, which is
            // no device: it would pull count-only tools into the CCo stage.
            if (local.ccoAddress != CMACAddress::Null())
                m_ccoAddresses.insert(local.ccoAddress);
        }
    }
    for (const CLocalDevice& local : *devices) {
        note(local);
        for (const CRemoteDevice& remote : local.remotes)
            note(remote);
    }
    if (newDevice) {
        m_newDevice = true;
        m_newDeviceTime = now;
    }
    // Collected over the whole snapshot, so many new names cause one ProductsChanged call and
    // share one time stamp.
    if (newProduct) {
        m_newProduct = true;
        m_newProductTime = now;
        ProductsChanged();
    }
}

void CAutoUpdates::NoteProduct(const std::string& product, boost::posix_time::ptime now, bool& newProduct) {
    // Added and replaced names count as new and lead to a check; known and refused ones do not.
    // Refusals and replacements are logged once per run, as their number is up to the network.
    switch (m_productsSeen.Note(product, now)) {
    case CProductsSeen::eRefused:
        if (!m_refusedProductLogged)
            debug("[autoupdates] product name refused, further ones are not logged: %s\n",
                  util::EscapeForLog(product, 64).c_str());
        m_refusedProductLogged = true;
        break;
    case CProductsSeen::eKnown:
        m_productsUnsaved = true; // its new time goes with the next write
        break;
    case CProductsSeen::eReplaced:
        if (!m_replacedProductLogged)
            debug("[autoupdates] product list full, the product seen longest ago gives way; further ones are "
                  "not logged\n");
        m_replacedProductLogged = true;
        newProduct = true;
        break;
    case CProductsSeen::eAdded:
        newProduct = true;
        break;
    }
}

bool CAutoUpdates::IncludeDeviceInFwUpdateStage(const CMACAddress& mac, int stage) const {
    util::CCriticalSectionLocker lock(m_setsLock);
    // Being local outweighs being a CCo, so stages 0 to 2 do not overlap: an adapter that is both
    // fails the tests of stages 0 and 1 and is taken in stage 2. An address in neither set belongs
    // to stage 0.
    const bool local = m_localAdapters.count(mac) != 0;
    const bool cco = m_ccoAddresses.count(mac) != 0;
    switch (stage) {
    case 0:
        return !local && !cco;
    case 1:
        return cco && !local;
    case 2:
        return local;
    default:
        return false;
    }
}

void CAutoUpdates::LoadProducts() {
    std::string text;
    // A list that cannot be read just means starting empty. Loaded names do not set m_newProduct,
    // so a restart alone triggers no product check; device addresses are not stored and count as
    // new again after each start.
    if (!CUpdateFiles::ReadRegularFile(GetProductListFile(), CUpdateFiles::kMaxListFileSize, text))
        return;
    const size_t skipped = m_productsSeen.Parse(text, UtcNow());
    for (const auto& product : m_productsSeen.Entries())
        debug("[autoupdates] load product: %s\n", util::EscapeForLog(product.first).c_str());
    if (skipped != 0)
        debug("[autoupdates] product list: %zu lines without a product skipped\n", skipped);
}

// A new name is written at once unless the last write was less than the save period ago;
// then a timer writes it when the period is over. Newer times of known names go with the
// next write.
void CAutoUpdates::ProductsChanged() {
    m_productsUnsaved = true;
    if (m_saveTimer)
        return; // a write is due anyway
    // With a 60 s period, a save at 100 s and a new name at 130 s arm the timer for 30 s. A
    // further name at 140 s finds it armed and returns, and the write at 160 s holds both.
    const auto due = m_lastSave + m_options.productSavePeriod;
    const auto now = std::chrono::steady_clock::now();
    // A default time point means nothing was saved yet. It needs its own test because the steady
    // clock may itself have started less than a period ago, which would delay the first write.
    if (m_lastSave == std::chrono::steady_clock::time_point() || now >= due)
        SaveProducts();
    else
        StartTimer(m_saveTimer, std::chrono::duration_cast<std::chrono::milliseconds>(due - now),
                   &CAutoUpdates::HandleSaveTimer);
}

void CAutoUpdates::HandleSaveTimer(bool cancelled) {
    if (cancelled)
        return;
    // The timer must be cleared here: ProductsChanged takes a non-null m_saveTimer as a write
    // still due and would put off later names until shutdown.
    m_saveTimer.reset();
    SaveProducts();
}

void CAutoUpdates::SaveProducts() {
    // Written beside and renamed over: a crash never leaves half a list, and nothing
    // planted at the path is opened. A list that cannot be written is tried again with the
    // next change and at the end.
    m_productsUnsaved = !platform::ReplaceWholeFile(GetProductListFile(), m_productsSeen.Format());
    // Set after a failed write as well, so a disk that refuses the file is not tried more often
    // than the save period allows.
    m_lastSave = std::chrono::steady_clock::now();
}
