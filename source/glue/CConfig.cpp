/*
 * Loads the service's settings from an XML file, serves them by section and writes them back on
 * change. Detail holds the parsed tree and is shared by the sections, so a save from one of them
 * writes the stored values of all. Each section's load runs in its constructor and copies values
 * into members; setters change the member, then the tree, then the file. A missing identifier or
 * time is replaced and saved at once, so a first start already writes the file. The Config message
 * is applied through update and built from the same sections.
 */
#include "glue/CConfig.h"

#include "log/debug.h"
#include "glue/CFileAccess.h"
#include "messages/CConfigChange.h"
#include "messages/CXmlMessage.h"
#include "util/CSettings.h"
#include "util/TextEscape.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>

namespace pt = boost::posix_time;

namespace {

// The relative name is resolved at each load and save, so the working directory must stay the same
// between them.
const char* const kFilename = "config.xml";
// The file is ours and small; anything bigger or deeper is not a configuration file
// and would only make the XML reader work hard or run out of stack.
const size_t kMaxFileSize = 1024 * 1024;
const int kMaxDepth = 32;

// Host names are settings so that deployments and tests can point elsewhere.
std::string StatisticsHost() {
    return util::CSettings::Get().StatisticsHost();
}
std::string SupportHost() {
    return util::CSettings::Get().SupportHost();
}
std::string UpdateHost() {
    return util::CSettings::Get().UpdateHost();
}

// Deepest element nesting of an XML text, counted roughly from its tags.
int NestingDepth(const std::string& text) {
    // For "<a><b/></a>" the first tag makes depth 1, the self-closing one is not counted and the
    // closing tag returns to 0, giving 1.
    int depth = 0, deepest = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '<')
            continue;
        char next = text[i + 1];
        if (next == '/') {
            --depth;
        } else if (next != '?' && next != '!') {
            size_t end = text.find('>', i);
            if (end == std::string::npos)
                break;
            if (text[end - 1] != '/')
                deepest = std::max(deepest, ++depth);
        }
    }
    return deepest;
}

// A file that exists but cannot be used is moved out of the way before the defaults
// are written over it, so that the user's settings can still be recovered.
void KeepAside(const std::string& filename, const std::string& problem) {
    const std::string aside = filename + ".bad";
    // Must come before the sections load: without a uuid DataCollection saves at once, and that
    // would replace the unusable file. An older .bad file is overwritten by rename, so only the
    // latest one is kept.
    if (std::rename(filename.c_str(), aside.c_str()) == 0)
        debug("[glue] %s cannot be read (%s), kept as %s; using the defaults\n", filename.c_str(),
              problem.c_str(), aside.c_str());
    else
        debug("[glue] %s cannot be read (%s) nor kept as %s (%s); using the defaults\n", filename.c_str(),
              problem.c_str(), aside.c_str(), std::strerror(errno));
}

boost::property_tree::ptree ReadTree(const std::string& filename) {
    boost::property_tree::ptree tree;
    std::string text;
    std::string problem;
    // A failed read must leave its cause in errno, since a missing file and an unreadable one are
    // told apart by it.
    if (!CFileAccess::ReadWhole(filename, kMaxFileSize, text)) {
        if (errno == ENOENT)
            return tree; // the first start
        problem = std::strerror(errno);
    } else if (NestingDepth(text) > kMaxDepth) {
        // A depth of 32 still goes to the parser and 33 does not; the test comes first because
        // read_xml recurses into nested elements.
        problem = "nested too deeply";
    } else {
        try {
            std::istringstream in(text);
            boost::property_tree::read_xml(in, tree);
            // Every file the service writes holds elements; one without is cut short.
            if (tree.empty())
                problem = "no elements";
        } catch (const std::exception& e) {
            tree.clear();
            problem = util::EscapeForLog(e.what());
        }
    }
    if (!problem.empty())
        KeepAside(filename, problem);
    return tree;
}

pt::ptime NowUtcSeconds() {
    // Whole seconds only: to_simple_string adds a fraction when there is one, and the pattern that
    // reads times back accepts none.
    pt::ptime now = pt::second_clock::universal_time();
    return now;
}

} // namespace

// --- text forms of values ----------------------------------------------------------

template <>
std::string CConfig::Detail::get<std::string>(const std::string& path) const {
    // Throws when the path is absent; the sections catch that to make a first value.
    return m_tree.get<std::string>(path);
}

template <>
bool CConfig::Detail::get<bool>(const std::string& path) const {
    // A number (0 or 1), else the words true or false.
    return m_tree.get<bool>(path);
}

template <>
boost::logic::tribool CConfig::Detail::get<boost::logic::tribool>(const std::string& path) const {
    // The file holds 0 for no, 1 for yes and 2 for undecided; 3 or a word throws.
    int value = m_tree.get<int>(path);
    switch (value) {
    case 0:
        return false;
    case 1:
        return true;
    case 2:
        return boost::logic::indeterminate;
    default:
        throw std::invalid_argument("three-state flag out of range");
    }
}

template <>
pt::time_duration CConfig::Detail::get<pt::time_duration>(const std::string& path) const {
    // Checked before parsing, since the library's parser is more lenient: "01:30:00" and
    // "100:00:00.5" pass, "1:30:00" and "-01:00:00" do not.
    static const std::regex form(R"(\d{2,}:[0-5]\d:[0-5]\d(\.\d{1,9})?)");
    std::string text = m_tree.get<std::string>(path);
    if (!std::regex_match(text, form))
        throw std::invalid_argument("not a duration");
    return pt::duration_from_string(text);
}

template <>
pt::ptime CConfig::Detail::get<pt::ptime>(const std::string& path) const {
    // Takes year, three-letter month and day, then the time in whole seconds, which is how
    // to_simple_string writes a ptime. Fractions and "not-a-date-time" fail here; an unknown month
    // name passes and is left to the parser to reject.
    static const std::regex form(R"(\d{4}-[A-Z][a-z]{2}-\d{2} \d{2}:\d{2}:\d{2})");
    std::string text = m_tree.get<std::string>(path);
    if (!std::regex_match(text, form))
        throw std::invalid_argument("not a time");
    pt::ptime value = pt::time_from_string(text);
    if (value.is_special())
        throw std::invalid_argument("not a time");
    return value;
}

template <>
void CConfig::Detail::put<std::string>(const std::string& path, const std::string& value) {
    try {
        m_tree.put(path, value);
    } catch (const std::exception&) {
    }
}

template <>
void CConfig::Detail::put<bool>(const std::string& path, const bool& value) {
    put<std::string>(path, value ? "true" : "false");
}

template <>
void CConfig::Detail::put<boost::logic::tribool>(const std::string& path,
                                                 const boost::logic::tribool& value) {
    // An undecided tribool is false in both tests, value and !value, so it falls through to 2.
    put<std::string>(path, value ? "1" : !value ? "0" : "2");
}

template <>
void CConfig::Detail::put<pt::ptime>(const std::string& path, const pt::ptime& value) {
    put<std::string>(path, pt::to_simple_string(value));
}

template <>
void CConfig::Detail::put<pt::time_duration>(const std::string& path, const pt::time_duration& value) {
    // Hours at least two digits wide, then minutes and seconds.
    put<std::string>(path, pt::to_simple_string(value));
}

CConfig::Detail::Detail(const std::string& filename) : m_filename(filename), m_tree(ReadTree(filename)) {}

void CConfig::Detail::save() const {
    try {
        std::ostringstream out;
        // An indent of 0 adds no white space between elements. read_xml runs without trimming, so
        // such space would be read back as text and grow with each cycle of load and save.
        boost::property_tree::write_xml(
            out, m_tree, boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
        // A failed write is not reported; the tree keeps the change, so the next save tries it
        // again.
        CFileAccess::ReplaceWhole(m_filename, out.str());
    } catch (const std::exception&) {
    }
}

// --- sections ------------------------------------------------------------------------

CConfig::DataCollection::DataCollection(std::shared_ptr<Detail> detail)
    : m_detail(std::move(detail)), m_submitHost(StatisticsHost()) {
    load();
}

void CConfig::DataCollection::load() {
    try {
        m_uuid = m_detail->get<std::string>("data_collection.uuid");
    } catch (const std::exception&) {
        // Saved at once so that the next start finds the same identifier instead of making
        // another.
        m_uuid = uuid_random();
        m_detail->put<std::string>("data_collection.uuid", m_uuid);
        m_detail->save();
    }
    boost::logic::tribool allowed =
        m_detail->get<boost::logic::tribool>("data_collection.allowed", allowedState());
    m_allowed = allowed ? 1 : !allowed ? 0 : 2;
    // From here each member's present value goes in as the second argument, which is why the
    // constructor sets m_submitHost before it calls load.
    m_debug = m_detail->get<bool>("data_collection.debug", m_debug);
    m_vendor = m_detail->get<std::string>("data_collection.vendor", m_vendor);
    m_submitHost = m_detail->get<std::string>("data_collection.submit_host", m_submitHost);
    m_submitUri = m_detail->get<std::string>("data_collection.submit_uri", m_submitUri);
    m_firstCollect = m_detail->get<Duration>("data_collection.first_collect", m_firstCollect);
    m_collectInterval = m_detail->get<Duration>("data_collection.collect_interval", m_collectInterval);
    // An interval of nothing would make the collection cycle spin.
    if (m_collectInterval <= pt::time_duration(0, 0, 0))
        m_collectInterval = pt::hours(1);
    m_submitInterval = m_detail->get<Duration>("data_collection.submit_interval", m_submitInterval);
    try {
        m_lastSubmit = m_detail->get<TimePoint>("data_collection.last_submit");
    } catch (const std::exception&) {
        last_submit_now();
    }
}

std::string CConfig::DataCollection::uuid_random() {
    boost::uuids::random_generator generate;
    return "{" + boost::uuids::to_string(generate()) + "}";
}

boost::logic::tribool CConfig::DataCollection::allowedState() const {
    int value = state();
    if (value == 2)
        return boost::logic::indeterminate;
    return value == 1;
}

void CConfig::DataCollection::allowed(bool value) {
    m_allowed = value ? 1 : 0;
    // The bool converts to a tribool, so the file gets 1 or 0 and the undecided state cannot come
    // back this way.
    m_detail->put<boost::logic::tribool>("data_collection.allowed", value);
    m_detail->save();
}

std::string CConfig::DataCollection::submit_url() const {
    // The slash is added here, so the URI is stored without one; "/a" would give two in a row.
    return "http://" + m_submitHost + "/" + m_submitUri;
}

void CConfig::DataCollection::last_submit_now() {
    m_lastSubmit = NowUtcSeconds();
    m_detail->put<TimePoint>("data_collection.last_submit", m_lastSubmit);
    m_detail->save();
}

CConfig::OperatingSystem::OperatingSystem(std::shared_ptr<Detail> detail) : m_detail(std::move(detail)) {
    load();
}

// Changes nothing and leaves reboot as the caller set it.
void CConfig::OperatingSystem::windows_network_throttling_disabled(bool, bool&) {}

CConfig::AutoUpdates::AutoUpdates(std::shared_ptr<Detail> detail) : m_detail(std::move(detail)) {
    m_apt.baseUrl = "http://" + UpdateHost() + "/" + "osx" + "/apt";
    m_apt.distribution = "stable";
    m_apt.component = "main";
    m_apt.architecture = "i386";
    m_apt.cacheDirectory = "updates";
    load();
}

void CConfig::AutoUpdates::load() {
    m_disabled = m_detail->get<bool>("auto_updates.disabled", false);
    try {
        m_lastCheck = m_detail->get<TimePoint>("auto_updates.last_check");
    } catch (const std::exception&) {
        last_check_now();
    }
}

void CConfig::AutoUpdates::disabled(bool value) {
    m_disabled = value;
    m_detail->put<bool>("auto_updates.disabled", value);
    m_detail->save();
}

void CConfig::AutoUpdates::last_check_now() {
    m_lastCheck = NowUtcSeconds();
    m_detail->put<TimePoint>("auto_updates.last_check", m_lastCheck);
    m_detail->save();
}

CConfig::SupportDocument::SupportDocument(std::shared_ptr<Detail> detail)
    : m_detail(std::move(detail)), m_host(SupportHost()) {
    load();
}

void CConfig::SupportDocument::load() {
    try {
        // Made absolute at start, so a later change of working directory does not move the
        // documents. If the second call throws, m_html is already absolute and m_zip keeps its
        // value.
        m_html = boost::filesystem::absolute(m_html).string();
        m_zip = boost::filesystem::absolute(m_zip).string();
    } catch (const std::exception&) {
    }
}

std::string CConfig::SupportDocument::submit_url() const {
    return "http://" + m_host + "/" + "supportmail.php";
}

CConfig::Logfile::Logfile(std::shared_ptr<Detail> detail, bool enabledByDefault)
    : m_detail(std::move(detail)), m_enabled(enabledByDefault) {
    // m_enabled already holds the caller's default, which load passes on as the second argument.
    load();
}

void CConfig::Logfile::load() {
    m_enabled = m_detail->get<bool>("logging_enabled", m_enabled);
}

// --- the whole ------------------------------------------------------------------------

CConfig::CConfig(bool loggingEnabledByDefault)
    : m_detail(std::make_shared<Detail>(kFilename)), dataCollection(m_detail), operatingSystem(m_detail),
      autoUpdates(m_detail), supportDocument(m_detail), logfile(m_detail, loggingEnabledByDefault) {}

// --- the "Config" message -----------------------------------------------------------------

void CConfig::update(const CConfigChange& change, bool& reboot) {
    // The first two calls each save the whole file, so one message causes two writes. Afterwards
    // the data collection state is no longer undecided.
    dataCollection.allowed(change.getAllowDataCollection());
    autoUpdates.disabled(change.getIgnoreUpdates());
    operatingSystem.windows_network_throttling_disabled(change.getWindowsNetworkThrottlingDisabled(), reboot);
}

// Sends the three-state value rather than a bool, so that a refusal can be told from a question
// not yet answered.
CConfig::operator CXmlMessage() const {
    return CXmlMessage(
        boost::make_shared<CConfigChange>(dataCollection.allowedState(), autoUpdates.disabled(),
                                          operatingSystem.windows_network_throttling_disabled()));
}
