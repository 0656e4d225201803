#pragma once

#include "update/CAptConfig.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <string>

// What the updater reads of the configuration, and the one value it writes: the update
// settings and, for the user agent, the data-collection consent and installation id. The
// configuration itself lives above this layer; TAutoUpdateSettings serves its sections.
class IAutoUpdateSettings {
public:
    using TimePoint = boost::posix_time::ptime;
    using Duration = boost::posix_time::time_duration;

    virtual ~IAutoUpdateSettings() = default;

    virtual bool disabled() const = 0;
    virtual TimePoint last_check() const = 0;
    // Stores the current UTC time as the last check and saves the configuration.
    virtual void last_check_now() = 0;
    virtual Duration check_interval() const = 0;
    virtual bool silent_download() const = 0;
    virtual const CAptConfig& apt() const = 0;
    // True only when the user allowed data collection (false while undecided).
    virtual bool allowed() const = 0;
    virtual std::string uuid() const = 0;
};

// Serves two configuration sections of the hub (the update settings and the data
// collection settings) that have the members named above. Both outlive this object.
template <class AutoUpdates, class DataCollection>
class TAutoUpdateSettings final : public IAutoUpdateSettings {
public:
    TAutoUpdateSettings(AutoUpdates& updates, DataCollection& collection)
        : m_updates(updates), m_collection(collection) {}

    bool disabled() const override { return m_updates.disabled(); }
    TimePoint last_check() const override { return m_updates.last_check(); }
    void last_check_now() override { m_updates.last_check_now(); }
    Duration check_interval() const override { return m_updates.check_interval(); }
    bool silent_download() const override { return m_updates.silent_download(); }
    const CAptConfig& apt() const override { return m_updates.apt(); }
    bool allowed() const override { return m_collection.allowed(); }
    std::string uuid() const override { return m_collection.uuid(); }

private:
    AutoUpdates& m_updates;
    DataCollection& m_collection;
};
