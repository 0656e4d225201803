#include "tasks/CThunderModuleOperationWrite.h"

#include "mme/HomePlugTools.h"

namespace HomePlugAvTasks {

CThunderModuleOperationWrite::Module::operator HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::
    ModData() const {
    const uint32_t checksum = data.empty() ? 0 : HomePlugTools::Checksum(data.data(), data.size() / 4);
    return HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::ModData(
        moduleId, moduleSubId, static_cast<uint32_t>(data.size()), checksum);
}

} // namespace HomePlugAvTasks
