/*
 * Escapes device text and limits its length for log lines.
 */
#include "monitor/MonitorLog.h"

#include "util/TextEscape.h"

namespace KwelMonitorDetail {

std::string LogText(const std::string& text) {
    return util::EscapeForLog(text, cMaxLogText);
}

} // namespace KwelMonitorDetail
