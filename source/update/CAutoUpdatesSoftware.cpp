// The updater's software side: the check and download threads, the cache clean-up and
// the run of a downloaded installer as the user at the console.
#include "log/debug.h"
#include "platform/CChildEnvironment.h"
#include "platform/CChildProcess.h"
#include "platform/CConsoleUser.h"
#include "platform/CUserManager.h"
#include "update/CAutoUpdates.h"
#include "update/CInstalledComponents.h"
#include "update/CUpdateFiles.h"
#include "update/UpdateSelection.h"
#include "util/TextEscape.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/filesystem/path.hpp>
#include <pwd.h>
#include <system_error>
#include <vector>

namespace {

std::string Esc(const std::string& text) {
    return util::EscapeForLog(text);
}

std::string UserName(std::optional<uint32_t> uid) {
    if (!uid)
        return "";
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(*uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::to_string(*uid);
    return found->pw_name;
}

std::string Names(const std::vector<std::string>& variables) {
    std::string names;
    for (const std::string& variable : variables)
        names += (names.empty() ? "" : " ") + variable.substr(0, variable.find('='));
    return names.empty() ? "none" : names;
}

} // namespace

// An installer from its start on: its session is asked for first, then it runs, watched
// from the event loop until it ends.
struct CAutoUpdates::InstallerRun {
    std::unique_ptr<platform::CChildProcess> child;              // null while its session is asked for
    std::unique_ptr<boost::asio::posix::stream_descriptor> news; // the child's wake-up descriptor

    ~InstallerRun() {
        if (news)
            news->release(); // the descriptor belongs to the child object
    }
};

// What the installer's environment is made of: the variables that the user's systemd
// manager holds (none when it gave no answer, with the reason) and the logind session.
struct CAutoUpdates::InstallerSession {
    std::optional<std::vector<std::string>> manager;
    std::string failure;
    std::optional<platform::CConsoleUser::Session> logind;
};

CAptUpdateOptions CAutoUpdates::AptOptions(boost::posix_time::ptime checkTime) const {
    CAptUpdateOptions options = m_options.apt ? *m_options.apt : CAptUpdateOptions();
    options.stop = &m_stop;
    if (!options.utcNow)
        options.utcNow = [checkTime] { return checkTime; };
    return options;
}

// --- threads --------------------------------------------------------------------------------

void CAutoUpdates::StartCheckThread() {
    // What the thread needs is taken here, on the event loop, so that it reads nothing the
    // loop may change meanwhile.
    std::set<std::string> products = m_productsSeen.Names();
    std::string userAgent = UserAgent();
    CAptConfig config = m_settings->apt();
    const boost::posix_time::ptime checkTime = UtcNow();
    StartWorker([this, products, userAgent, config, checkTime] {
        CheckForUpdatesThread(products, userAgent, config, checkTime);
    });
}

void CAutoUpdates::StartDownloadThread() {
    // Packages are unpacked only into a cache of the service's own.
    if (CacheTrustedFor("", true) == eCacheUntrusted) {
        debug("[autoupdates] update cache cannot be used, download not started\n");
        DownloadFailed();
        return;
    }
    AptPtr apt = m_apt;
    std::string userAgent = UserAgent();
    StartWorker([this, apt, userAgent] { DownloadUpdatesThread(apt, userAgent); });
}

void CAutoUpdates::CheckForUpdatesThread(const std::set<std::string>& products, const std::string& userAgent,
                                         const CAptConfig& config, boost::posix_time::ptime checkTime) {
    debug("[autoupdates] getting package list from apt repository\n");
    auto apt = std::make_shared<CAptUpdate>(config, AptOptions(checkTime));
    const bool fetched = apt->update(userAgent);
    bool found = false;
    if (fetched) {
        const CInstalledComponents installed = m_options.installRoot.empty()
                                                   ? CInstalledComponents()
                                                   : CInstalledComponents(m_options.installRoot);
        found = SelectUpdatePackages(*apt, installed.components, m_cache, products);
    }
    if (found)
        apt->checkDependencies();
    else
        apt.reset();
    Complete([fetched, apt](CAutoUpdates& updater) { updater.CheckForUpdatesDone(fetched, apt); });
}

void CAutoUpdates::DownloadUpdatesThread(const AptPtr& apt, const std::string& userAgent) {
    bool ok = false;
    bool installer = false;
    if (apt) {
        for (const CPackageInfo& package : apt->getPackageList())
            if (package.selected)
                m_cache.RemovePackageFiles(package.package);
        debug("[autoupdates] downloading and extracting updates\n");
        ok = apt->download(userAgent);
        for (const CPackageInfo& package : apt->getPackageList()) {
            if (!package.selected)
                continue;
            for (const std::string& item : package.files)
                installer = installer || CUpdateCache::IsInstallerItem(item);
            m_cache.WritePackageList(package);
        }
    }
    Complete([ok, installer](CAutoUpdates& updater) { updater.DownloadUpdatesDone(ok, installer); });
}

// --- cache ----------------------------------------------------------------------------------

void CAutoUpdates::RemoveInstallerFiles() {
    // The files of an installer that still runs stay until it has ended.
    if (m_installer) {
        debug("[autoupdates] installer still running, install directory kept\n");
        return;
    }
    m_cache.RemoveInstallerFiles();
}

void CAutoUpdates::Cleanup() {
    RemoveInstallerFiles();
    m_apt.reset();
}

CAutoUpdates::CacheTrust CAutoUpdates::CacheTrustedFor(const std::string& relative, bool withContents) {
    std::string why;
    if (m_cache.IsTrusted(relative, withContents, why))
        return eCacheTrusted;
    debug("[autoupdates] update cache is not safe (%s), making it afresh\n", Esc(why).c_str());
    std::string failure;
    const bool renewed = m_cache.Renew(failure);
    if (!m_productsSeen.Entries().empty())
        SaveProducts(); // the product list went with it
    // What is left decides: a cache that others can still write stays unused.
    if (m_cache.IsTrusted(relative, withContents, why))
        return eCacheRenewed;
    debug("[autoupdates] update cache could not be made afresh (%s), nothing in it is run or installed\n",
          Esc(renewed ? why : failure + "; " + why).c_str());
    return eCacheUntrusted;
}

std::string CAutoUpdates::ReadCommandLineFile(const std::string& directory, const std::string& name) {
    std::string text;
    if (!CUpdateFiles::ReadRegularFile((boost::filesystem::path(directory) / name).string(),
                                       CUpdateFiles::kMaxListFileSize, text))
        return "";
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// --- installer --------------------------------------------------------------------------------

void CAutoUpdates::ExecuteSetupCommandLine(const std::string& commandLine, const std::string& workdir) {
    const std::optional<uint32_t> user =
        m_options.consoleUser ? m_options.consoleUser() : platform::CConsoleUser::Query();
    debug("[autoupdates] executing '%s' in '%s' for '%s'\n", Esc(commandLine).c_str(), Esc(workdir).c_str(),
          Esc(UserName(user)).c_str());
    // The installer belongs to the user's session: with nobody at the console it is not
    // run at all (rather than as the service's own user).
    if (!user) {
        debug("[autoupdates] no user at the console, installer not started\n");
        return;
    }
    if (m_installer) {
        debug("[autoupdates] installer still running, not started again\n");
        return;
    }
    // The user's systemd manager may take up to its limit to answer: the session is asked
    // for on a thread, and the installer starts on the event loop once it is known.
    auto manager = m_options.userManagerEnvironment;
    if (!manager)
        manager = [](uint32_t uid, std::string& failure) {
            return platform::CUserManager::SessionEnvironment(uid, failure);
        };
    auto logind = m_options.consoleSession;
    if (!logind)
        logind = platform::CConsoleUser::ActiveSession;
    if (m_sessionQuery.joinable())
        m_sessionQuery.join(); // it has handed its answer over and is ending
    m_installer = std::make_shared<InstallerRun>();
    try {
        m_sessionQuery = std::thread([this, uid = *user, manager, logind, commandLine, workdir] {
            InstallerSession session;
            session.manager = manager(uid, session.failure);
            session.logind = logind(uid);
            Complete([uid, commandLine, workdir, session](CAutoUpdates& updater) {
                updater.StartInstaller(uid, commandLine, workdir, session);
            });
        });
    } catch (const std::system_error& e) {
        debug("[autoupdates] installer not started: %s\n", e.what());
        m_installer.reset();
    }
}

void CAutoUpdates::StartInstaller(uint32_t user, const std::string& commandLine, const std::string& workdir,
                                  const InstallerSession& session) {
    if (!m_installer || m_installer->child)
        return;
    // Only the session variables with usable values count, whoever answered.
    const std::vector<std::string> manager = session.manager
                                                 ? platform::CUserManager::SessionVariables(*session.manager)
                                                 : std::vector<std::string>();
    if (session.manager)
        debug("[autoupdates] installer's session from the user's systemd manager: %s\n",
              Names(manager).c_str());
    else
        debug(
            "[autoupdates] installer's session from logind (no answer from the user's systemd manager: %s)\n",
            Esc(session.failure).c_str());
    platform::CChildProcess::Spec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"sh", "-c", commandLine};
    spec.environment = platform::CChildEnvironment::ForUser(user, session.logind, manager);
    spec.workdir = workdir;
    spec.user = user;
    spec.timeLimit = m_options.installerTimeLimit;
    // It may outlive the service, which leaves it running.
    spec.discardOutput = true;
    std::string error;
    m_installer->child = platform::CChildProcess::Start(spec, error);
    if (!m_installer->child) {
        debug("[autoupdates] installer not started: %s\n", Esc(error).c_str());
        m_installer.reset();
        return;
    }
    m_installer->news =
        std::make_unique<boost::asio::posix::stream_descriptor>(m_loop, m_installer->child->WakeFd());
    WatchInstaller();
}

void CAutoUpdates::WatchInstaller() {
    std::weak_ptr<CAutoUpdates*> self = m_self;
    m_installer->news->async_wait(
        boost::asio::posix::stream_descriptor::wait_read, [self](const boost::system::error_code& error) {
            auto updater = self.lock();
            if (!updater || error == boost::asio::error::operation_aborted)
                return;
            CAutoUpdates& me = **updater;
            if (!me.m_installer)
                return;
            me.m_installer->child->TakeOutput(); // drains the wake-up; the output is not kept
            auto result = me.m_installer->child->Finished();
            if (!result) {
                me.WatchInstaller();
                return;
            }
            debug("[autoupdates] installer ended with %s %d%s\n", result->exited ? "exit code" : "signal",
                  result->code, result->timedOut ? " (time limit reached)" : "");
            me.m_installer.reset();
        });
}

void CAutoUpdates::LeaveInstaller() {
    // The installer belongs to the user's session, not to the service: shutdown neither
    // waits for it nor ends it.
    if (m_installer && !m_installer->child)
        debug("[autoupdates] installer not started: the service is stopping\n");
    else if (m_installer && !m_installer->child->Finished())
        debug("[autoupdates] installer left running in its own session\n");
    m_installer.reset();
}
