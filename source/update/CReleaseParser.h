#pragma once

#include "update/CGenericParser.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <map>
#include <optional>
#include <string>

// The MD5 list of a repository's Release file and the time until which the file is valid.
class CReleaseParser : public CGenericParser {
public:
    explicit CReleaseParser(std::istream& in);

    // The MD5 text listed for exactly this name, or "".
    std::string getCheckSum(const std::string& name) const;

    // "md5 size name": records md5 for name when both are non-empty.
    void addCheckSum(const std::string& line);

    // The text of the Valid-Until field, when the file has one.
    const std::optional<std::string>& getValidUntil() const { return m_validUntil; }

    // Reads a date as apt writes it, "Sat, 01 Jan 2000 00:00:00 UTC" (the weekday may be
    // missing; the zone is UTC, GMT, Z or a numeric offset such as +0000) into UTC; false
    // for anything else.
    static bool parseDate(const std::string& text, boost::posix_time::ptime& time);

protected:
    int dataBlock(const Stanza& stanza) override;

private:
    std::map<std::string, std::string> m_checkSums;
    std::optional<std::string> m_validUntil;
};
