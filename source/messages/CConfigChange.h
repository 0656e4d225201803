#pragma once

#include "messages/CXmlMessageData.h"

#include <boost/logic/tribool.hpp>
#include <map>
#include <string>

// "Config": the part of the configuration the GUI reads and changes, as a map of keys to
// "1" or "0". Sent by the service to each new client and by a client to change it.
class CConfigChange : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    using ConfigMap = std::map<std::string, std::string>;

    // The operating-system flag is present only when decided; an undecided allow flag
    // reads as "0".
    explicit CConfigChange(
        boost::logic::tribool allowDataCollection = boost::logic::indeterminate, bool ignoreUpdates = false,
        boost::logic::tribool windowsNetworkThrottlingDisabled = boost::logic::indeterminate);

    bool getAllowDataCollection() const { return getConfigValue("allow_data_collection") == "1"; }
    bool getIgnoreUpdates() const { return getConfigValue("ignore_updates") == "1"; }
    bool getWindowsNetworkThrottlingDisabled() const {
        return getConfigValue("windows_network_throttling_disabled") == "1";
    }
    // The value of a key, empty when absent.
    std::string getConfigValue(const std::string& key) const;
    const ConfigMap& getConfig() const { return m_config; }

private:
    ConfigMap m_config;
};
