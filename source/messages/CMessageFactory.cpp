#include "messages/CMessageFactory.h"

CMessageFactory::FactoryMap& CMessageFactory::getFactoryMap() {
    // Created once, filled before anyone can look a name up, and never destroyed so that
    // objects torn down at exit may still use it.
    static FactoryMap* mapMesageMap = [] {
        auto* map = new FactoryMap();
        RegisterAllMessages(*map);
        return map;
    }();
    return *mapMesageMap;
}

void CMessageFactory::setMessage(const std::string& type, Creator creator) {
    getFactoryMap()[type] = creator;
}

bool CMessageFactory::createMessage(const std::string& type, boost::shared_ptr<CXmlMessageData>& message) {
    const FactoryMap& map = getFactoryMap();
    auto found = map.find(type);
    if (found == map.end() || found->second == nullptr)
        return false;
    message = found->second();
    return true;
}
