#include "glue/CNotify.h"

#include "glue/CFileAccess.h"
#include "util/CSettings.h"

#include <unistd.h>

CNotify::InteractiveUser::InteractiveUser(const std::string& triggerfile) : m_detail{triggerfile} {
    // A file left by an earlier run would call the user for nothing.
    unlink(m_detail.triggerfile.c_str());
}

CNotify::InteractiveUser::~InteractiveUser() {
    unlink(m_detail.triggerfile.c_str());
}

void CNotify::InteractiveUser::Show(const std::string& word) {
    // The session's notifier deletes the file, so its folder is writable by a user: the
    // word goes into a new file that replaces whatever is at the path.
    CFileAccess::ReplaceWhole(m_detail.triggerfile, word);
}

CNotify::CNotify() : CNotify(util::CSettings::Get().TriggerFile()) {}

CNotify::CNotify(const std::string& triggerfile) : m_user(triggerfile) {}
