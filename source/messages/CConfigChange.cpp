/*
 * Keeps the settings as a map of text flags and serialises that map whole as "Config". A key that
 * is absent reads as an empty string, which the boolean getters take as false.
 */
#include "messages/CConfigChange.h"

#include "messages/XmlArchive.h"

CConfigChange::CConfigChange(boost::logic::tribool allowDataCollection, bool ignoreUpdates,
                             boost::logic::tribool windowsNetworkThrottlingDisabled) {
    // An indeterminate tribool counts as false in a condition, so an undecided flag becomes "0"
    // here.
    m_config["allow_data_collection"] = allowDataCollection ? "1" : "0";
    m_config["ignore_updates"] = ignoreUpdates ? "1" : "0";
    // Tested explicitly because the conditional alone would store "0" for an undecided flag;
    // leaving the key out keeps the two apart in the map.
    if (!boost::logic::indeterminate(windowsNetworkThrottlingDisabled))
        m_config["windows_network_throttling_disabled"] = windowsNetworkThrottlingDisabled ? "1" : "0";
}

std::string CConfigChange::getConfigValue(const std::string& key) const {
    auto found = m_config.find(key);
    return found == m_config.end() ? std::string() : found->second;
}

template <class Archive>
void CConfigChange::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "Config", m_config);
}

VX_XML_MESSAGE_DEFINE(CConfigChange, "Config")
