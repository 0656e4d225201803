#pragma once

#include "update/CGenericParser.h"

#include <map>
#include <string>

// The MD5 list of a repository's Release file.
class CReleaseParser : public CGenericParser {
public:
    explicit CReleaseParser(std::istream& in);

    // The MD5 text listed for exactly this name, or "".
    std::string getCheckSum(const std::string& name) const;

    // "md5 size name": records md5 for name when both are non-empty.
    void addCheckSum(const std::string& line);

protected:
    int dataBlock(const Stanza& stanza) override;

private:
    std::map<std::string, std::string> m_checkSums;
};
