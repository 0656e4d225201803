#include "monitor/MonitorLog.h"

#include "util/TextEscape.h"

namespace KwelMonitorDetail {

std::string LogText(const std::string& text) {
    if (text.size() <= cMaxLogText)
        return util::EscapeForLog(text);
    return util::EscapeForLog(text.substr(0, cMaxLogText)) + "...";
}

} // namespace KwelMonitorDetail
