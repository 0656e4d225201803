#pragma once

#include "update/CAptConfig.h"

#include <atomic>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/logic/tribool.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>

class CConfigChange;
class CXmlMessage;

// The service's configuration: "config.xml" in the working directory, read once at
// start-up and written back whole after every change. A file that cannot be read gives
// the defaults; one that cannot be written keeps the values in memory.
class CConfig {
public:
    using Duration = boost::posix_time::time_duration;
    using TimePoint = boost::posix_time::ptime;

    // The file and its property tree, shared by all sections.
    class Detail {
    public:
        explicit Detail(const std::string& filename);

        // The value at the path; throws when the key is missing or unreadable.
        template <typename T>
        T get(const std::string& path) const;
        // The value at the path, or the default when it is missing or unreadable.
        template <typename T>
        T get(const std::string& path, const T& fallback) const {
            try {
                return get<T>(path);
            } catch (const std::exception&) {
                return fallback;
            }
        }
        template <typename T>
        void put(const std::string& path, const T& value);
        // Writes the whole tree (temporary file, then rename); failures are ignored.
        void save() const;

        const std::string& filename() const { return m_filename; }

    private:
        std::string m_filename;
        boost::property_tree::ptree m_tree;
    };

    class DataCollection {
    public:
        explicit DataCollection(std::shared_ptr<Detail> detail);

        const std::string& uuid() const { return m_uuid; }
        bool allowed() const { return state() == 1; }
        boost::logic::tribool allowedState() const;
        void allowed(bool value);
        bool debug() const { return m_debug; }
        const std::string& vendor() const { return m_vendor; }
        std::string submit_url() const;
        const std::string& collect_filename_curr() const { return m_collectCurr; }
        const std::string& collect_filename_prev() const { return m_collectPrev; }
        const std::string& history_filename_curr() const { return m_historyCurr; }
        const std::string& history_filename_prev() const { return m_historyPrev; }
        Duration first_collect() const { return m_firstCollect; }
        Duration collect_interval() const { return m_collectInterval; }
        Duration submit_interval() const { return m_submitInterval; }
        TimePoint last_submit() const { return m_lastSubmit; }
        void last_submit_now();

    private:
        void load();
        static std::string uuid_random();
        int state() const { return m_allowed.load(); }

        std::shared_ptr<Detail> m_detail;
        std::string m_uuid;
        std::atomic<int> m_allowed{2}; // 0 false, 1 true, 2 undecided
        bool m_debug = false;
        std::string m_vendor = "vorlix";
        std::string m_submitHost;
        std::string m_submitUri = "kwelstats.php";
        std::string m_collectCurr = "kwelstats.xml";
        std::string m_collectPrev = "kwelstats.old.xml";
        std::string m_historyCurr = "kwelhistory.txt";
        std::string m_historyPrev = "kwelhistory.old.txt";
        Duration m_firstCollect = boost::posix_time::minutes(10);
        Duration m_collectInterval = boost::posix_time::hours(1);
        Duration m_submitInterval = boost::posix_time::hours(720);
        TimePoint m_lastSubmit;
    };

    class OperatingSystem {
    public:
        explicit OperatingSystem(std::shared_ptr<Detail> detail);
        boost::logic::tribool windows_network_throttling_disabled() const { return m_throttlingDisabled; }
        // No such operating-system setting exists on this platform: nothing changes.
        void windows_network_throttling_disabled(bool value, bool& reboot);

    private:
        void load() {}
        std::shared_ptr<Detail> m_detail;
        boost::logic::tribool m_throttlingDisabled = boost::logic::indeterminate;
    };

    class AutoUpdates {
    public:
        explicit AutoUpdates(std::shared_ptr<Detail> detail);

        bool disabled() const { return m_disabled.load(); }
        void disabled(bool value);
        TimePoint last_check() const { return m_lastCheck; }
        void last_check_now();
        Duration check_interval() const { return m_checkInterval; }
        bool silent_download() const { return true; }
        const CAptConfig& apt() const { return m_apt; }

    private:
        void load();

        std::shared_ptr<Detail> m_detail;
        std::atomic<bool> m_disabled{false};
        TimePoint m_lastCheck;
        Duration m_checkInterval = boost::posix_time::hours(720);
        CAptConfig m_apt;
    };

    class SupportDocument {
    public:
        explicit SupportDocument(std::shared_ptr<Detail> detail);
        const std::string& html_filename() const { return m_html; }
        const std::string& zip_filename() const { return m_zip; }
        std::string submit_url() const;

    private:
        void load();
        std::shared_ptr<Detail> m_detail;
        std::string m_host;
        std::string m_html = "support.html";
        std::string m_zip = "support.zip";
    };

    class Logfile {
    public:
        Logfile(std::shared_ptr<Detail> detail, bool enabledByDefault);
        bool enabled() const { return m_enabled; }
        const std::string& curr() const { return m_curr; }
        const std::string& prev() const { return m_prev; }

    private:
        void load();
        std::shared_ptr<Detail> m_detail;
        bool m_enabled;
        std::string m_curr = "vorlixnetsvc.log";
        std::string m_prev = "vorlixnetsvc.old.log";
    };

    explicit CConfig(bool loggingEnabledByDefault);

    // Applies a "Config" message; sets reboot when a change needs a restart of the machine.
    void update(const CConfigChange& change, bool& reboot);
    // The "Config" message describing the current configuration.
    operator CXmlMessage() const;

private:
    std::shared_ptr<Detail> m_detail;

public:
    DataCollection dataCollection;
    OperatingSystem operatingSystem;
    AutoUpdates autoUpdates;
    SupportDocument supportDocument;
    Logfile logfile;
};
