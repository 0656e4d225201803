#include "update/CReleaseParser.h"

#include <sstream>

CReleaseParser::CReleaseParser(std::istream& in) {
    scan(in);
}

std::string CReleaseParser::getCheckSum(const std::string& name) const {
    auto it = m_checkSums.find(name);
    return it == m_checkSums.end() ? std::string() : it->second;
}

void CReleaseParser::addCheckSum(const std::string& line) {
    std::istringstream words(line);
    std::string md5;
    std::string size;
    std::string name;
    words >> md5 >> size >> name;
    if (!name.empty() && !md5.empty())
        m_checkSums[name] = md5;
}

int CReleaseParser::dataBlock(const Stanza& stanza) {
    auto it = stanza.find("MD5Sum");
    if (it == stanza.end())
        return -1;
    for (const auto& line : it->second)
        addCheckSum(line);
    return 0;
}
