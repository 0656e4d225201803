#pragma once

#include <cstddef>
#include <ctime>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>

// Reads adapter history files and writes, as rows of the support page's history table,
// which adapters appeared ("new") and which vanished ("gone") from one block to the next.
// Only the presence of a MAC counts. The last block read is never compared: a change in
// the newest block gives no row yet. Several files may be read one after another (the
// previous file, then the current one); the blocks carry over.
//
// The file is read line by line, so a line whose MT value and name are empty never takes
// words from the next line. Text from the file is escaped for HTML.
class CKwelHtmlHistory {
public:
    struct DeviceInfo {
        std::string mt;
        std::string name;
    };
    typedef std::map<std::string, DeviceInfo> DeviceMap; // by MAC text

    // Lines longer than this are not history lines and are skipped.
    static constexpr size_t cMaxLine = 4096;
    // Adapters kept per block; further ones are dropped (a home network has far fewer).
    static constexpr size_t cMaxDevices = 4096;

    explicit CKwelHtmlHistory(std::ostream& out);
    CKwelHtmlHistory(const CKwelHtmlHistory&) = delete;
    CKwelHtmlHistory& operator=(const CKwelHtmlHistory&) = delete;

    // Reads one history file to its end, or up to a header whose time cannot be read.
    void parseHistoryStream(std::istream& in);

private:
    // One line read, at most cMaxLine bytes; false at the end of the stream.
    static bool ReadLine(std::istream& in, std::string& line, bool& tooLong);
    // False when the header's time cannot be read.
    bool Header(const std::string& rest);
    void DeviceLine(const std::string& line, size_t macStart);

    void itemNew(const DeviceMap::value_type& entry);
    void itemDel(const DeviceMap::value_type& entry);
    void PrintHTMLLine(const DeviceMap::value_type& entry, const char* action);

    std::ostream& m_out;
    DeviceMap m_previous;
    DeviceMap m_current;
    std::optional<std::time_t> m_time; // of the current block
};
