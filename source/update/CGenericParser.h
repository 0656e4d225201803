#pragma once

#include "util/md5.h"

#include <istream>
#include <map>
#include <string>
#include <vector>

// Scanner of Debian control-file style texts (Release, Packages): hands every stanza to
// dataBlock and digests the scanned bytes exactly.
class CGenericParser {
public:
    // Field name -> value lines: the value on the field's own line, then every
    // continuation line whole (with its leading blank).
    using Stanza = std::map<std::string, std::vector<std::string>>;

    virtual ~CGenericParser() = default;

    // Reads the whole stream; always 0. A stream that is not good at the start is left
    // alone and the previous digest kept.
    int scan(std::istream& in);

    // All value lines of a field joined without separator; empty when absent.
    static std::string getEntryString(const Stanza& stanza, const std::string& field);

    // MD5 of the last scanned text, 32 lower-case hexadecimal digits.
    std::string getMD5Sum() const { return m_md5.to_string(); }

protected:
    virtual int dataBlock(const Stanza& stanza) = 0;

private:
    util::md5 m_md5;
};
